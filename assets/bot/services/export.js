// Game-data export: reads the client's static tables (never player data, never a game message)
// into packed {cols, rows} tables for the worker to write to a file.
import { errText, isFn, isObj, numOf, safeGet } from './util.js';
import { isPlainObject, packedOf } from './table_shapes.js';
import { candidateTemplates } from './engine.js';

export const EXPORT_KNOWN_TABLE_NAMES = [
  'achievement', 'achievement_require', 'answer', 'artifact', 'carve', 'carve_award', 'carve_master',
  'creature_handbook', 'explorer_medal', 'pet_contract', 'prs_chip', 'prs_show', 'prs_tree',
  'sceneitem_instance', 'sceneitem_template', 'stars_template', 'war_map', 'awakening', 'awakening_skill',
  'battle_buff', 'building', 'class', 'creature', 'creature_skill', 'creatureh_combine', 'creatureh_contain',
  'creatureh_heart', 'creatureh_point', 'credit', 'deco_hole', 'deco_rune', 'deco_show', 'diary', 'dress',
  'equipt_suit', 'equipt_template', 'fairy_tempalte', 'feast', 'item_template', 'link_color', 'map',
  'map_creature', 'map_creature_tip', 'maze_buff', 'medal', 'mevent_map', 'mevent_type', 'mineral_template',
  'mount', 'mount_dress', 'mystre', 'mystre_recipe', 'mytc_detail', 'mytc_suit', 'name_lib', 'npc',
  'pet_evolution', 'pet_guard', 'pet_handbook', 'pet_soul', 'pet_stone', 'pet_talent', 'plan', 'pm_right',
  'quest', 'quest_award', 'quest_loop', 'quest_pre', 'quest_require', 'recipe', 'recycling', 'rune_chip',
  'sceneitem', 'skill', 'skill_buff', 'soul', 'star', 'sublimation', 'sublimation_pet', 'sys_names', 'title',
  'title_buff', 'war_sprite',
];

export const EXPORT_STATIC_JSON_FILES = {
  item_template: 'items', equipt_template: 'equips', npc: 'npcs', quest: 'quests', quest_loop: 'questloops',
  creature: 'creatures', map_creature: 'creaturemaps', item_drop: 'itemdrops', map: 'maps', portal: 'portals',
  skill: 'skills', skill_tree: 'skilltree', class: 'classes', battle_buff: 'buffs', title: 'titles', shop: 'shops',
  achievement: 'achievements', star: 'stars', mount: 'mounts', activity_intro: 'activityintro',
  boss_daily: 'bossdaily', boss_list: 'bosslist', diary: 'diary', login_award: 'loginaward',
  credit_overlay: 'credit_overlay', pm_right: 'pmrights', lang: 'lang',
};

const SECRET_COLUMN = /token|password|passwd|secret|account|email|session/i;
const PLAYER_COLUMN = /playerid|charid|accountid|playername|charname|bagitems|inventory|chattext/i;
const DISCOVERED_NAME = /^[a-z][a-z0-9_]*$/;
const DISCOVERED_REFUSED = /account|password|token|secret|session|chat/;
const LOAD_MS = 20_000;
const IN_FLIGHT = 5;
const ITEM = '📦 [Xuất Item]';
const ALL = '🗂️ [Xuất Dữ Liệu]';

export function exportSanitizeValue(v) {
  if (v === null || v === undefined) return null;
  if (typeof v === 'string' || typeof v === 'boolean') return v;
  if (typeof v === 'number') return Number.isFinite(v) ? v : null;
  try {
    const s = JSON.stringify(v);
    return s === undefined ? String(v) : s;
  } catch {
    return String(v);
  }
}

// Records to a packed table over their columns as the game named them; the caller drops the
// secret columns after the player-data check has seen them.
function recordsToRaw(records) {
  const cols = [];
  const seen = new Set();
  for (const r of records) for (const k of Object.keys(r)) if (!seen.has(k)) { seen.add(k); cols.push(k); }
  if (!cols.length) return null;
  return { cols, rows: records.map((r) => cols.map((c) => exportSanitizeValue(r[c]))) };
}

function cleanPacked(raw) {
  if (!raw) return null;
  const keep = raw.cols.map((c, i) => [c, i]).filter(([c]) => !SECRET_COLUMN.test(String(c)));
  if (!keep.length || !raw.rows.length) return null;
  return { cols: keep.map(([c]) => c), rows: raw.rows.map((row) => keep.map(([, i]) => row[i])) };
}

export function exportRecordsToPacked(records, cleanCols = true) {
  const raw = recordsToRaw((records || []).filter(isObj));
  return cleanCols ? cleanPacked(raw) : raw;
}

// The table in packed form with the columns the game gave it, or null when no record is read.
function normalizeRaw(tbl) {
  if (!isObj(tbl)) return null;
  const packed = packedOf(tbl);
  if (packed) {
    // An empty packed table has no records; it is not read again as an object of fields.
    if (!packed.rows.length) return null;
    const rows = packed.rows.map((row) => packed.cols.map((_, i) => exportSanitizeValue(Array.isArray(row) ? row[i] : undefined)));
    return { cols: packed.cols.map(String), rows };
  }
  const get = safeGet(tbl, 'get');
  const ids = safeGet(tbl, 'ids');
  const byId = safeGet(tbl, 'byId');
  const keysOf = isFn(ids) ? () => ids.call(tbl) : isFn(safeGet(byId, 'keys')) ? () => byId.keys() : null;
  if (isFn(get) && keysOf && !Array.isArray(tbl)) {
    const records = [];
    for (const id of Array.from(keysOf() || [])) {
      const r = get.call(tbl, id);
      if (isObj(r) && !Array.isArray(r)) records.push(r);
    }
    return recordsToRaw(records);
  }
  if (Array.isArray(tbl)) {
    if (!tbl.length) return null;
    if (tbl.every(Array.isArray)) {
      const width = Math.max(...tbl.map((r) => r.length));
      return { cols: Array.from({ length: width }, (_, i) => `c${i}`), rows: tbl.map((r) => Array.from({ length: width }, (_, i) => exportSanitizeValue(r[i]))) };
    }
    const objects = tbl.filter((r) => isObj(r) && !Array.isArray(r));
    if (objects.length) return recordsToRaw(objects);
    return { cols: ['value'], rows: tbl.map((v) => [exportSanitizeValue(v)]) };
  }
  if (isPlainObject(tbl)) {
    const records = [];
    for (const [key, v] of Object.entries(tbl)) {
      const one = (x) => (isObj(x) && !Array.isArray(x) ? { _key: key, ...x } : { _key: key, value: x });
      if (Array.isArray(v)) v.forEach((x) => records.push(one(x)));
      else records.push(one(v));
    }
    return records.length ? recordsToRaw(records) : null;
  }
  return null;
}

export function exportNormalizeTable(tbl) {
  try {
    return cleanPacked(normalizeRaw(tbl));
  } catch {
    return null;
  }
}

// Runs fns with at most `limit` of them in flight.
async function inBatches(items, limit, fn) {
  const out = new Array(items.length);
  let next = 0;
  const worker = async () => {
    while (next < items.length) {
      const i = next++;
      out[i] = await fn(items[i]);
    }
  };
  await Promise.all(Array.from({ length: Math.min(limit, items.length) }, worker));
  return out;
}

export function install(bot) {
  bot.exportEngineWaitMs = 12_000;
  bot.exportEnginePollMs = 500;
  bot.exportKnownTableNames = EXPORT_KNOWN_TABLE_NAMES;
  bot.exportStaticJsonFiles = EXPORT_STATIC_JSON_FILES;
  bot.exportSanitizeValue = exportSanitizeValue;
  bot.exportNormalizeTable = exportNormalizeTable;
  bot.exportRecordsToPacked = exportRecordsToPacked;

  // Settles with {value}, {timeout: true} or {error}; the timer never outlives the wait.
  const bounded = (make, ms) => new Promise((resolve) => {
    let done = false;
    const finish = (r) => { if (!done) { done = true; bot.clock.clearTimeout(h); resolve(r); } };
    const h = bot.clock.setTimeout(() => finish({ timeout: true }), ms);
    try {
      Promise.resolve(make()).then((value) => finish({ value }), (error) => finish({ error }));
    } catch (error) {
      finish({ error });
    }
  });

  bot.exportDiagnosticLog = (prefix, probe) => {
    const p = probe || {};
    const server = p.sourceUrl || p.sourceServer || '(không rõ)';
    const cands = (p.candidates || []).slice(0, 4)
      .map((c) => `${c.label}(${c.score}${c.paths && c.paths.length ? `:${c.paths.join('/')}` : ''})`).join(', ');
    const states = (p.sessionStates || []).join(',');
    return `${prefix} Chẩn đoán: server=${server}, bot JS v${p.botVersion ?? bot.__v} đã tiêm=${p.botInjected ? 'có' : 'không'}, đường engine tốt nhất=${p.bestLabel || '(không thấy)'} (điểm ${p.bestScore || 0}), ứng viên=[${cands || 'không có'}], inWorld=${p.inWorld ? 'có' : 'không'}, session=[${states || 'không rõ'}], đọc thử item=${p.itemRecords || 0} bản ghi, equipt=${p.equiptRecords || 0} bản ghi, bảng đã tải/đọc được khoảng ${p.readableTables || 0}.`;
  };

  bot.exportWaitForEngine = async (logs, prefix) => {
    const wait = Math.max(0, numOf(bot.exportEngineWaitMs));
    const poll = Math.max(50, numOf(bot.exportEnginePollMs));
    const attempts = Math.max(1, Math.ceil(wait / poll) + 1);
    let candidates = [], probe = null;
    for (let n = 0; n < attempts; n++) {
      candidates = bot.exportCollectCandidates();
      probe = bot.exportProbe(candidates);
      const best = candidates[0] || null;
      if ((best && best.score >= 40) || probe.itemRecords > 0 || probe.equiptRecords > 0) {
        if (n > 0) logs.push(`${prefix} Engine/templates đã sẵn sàng sau ${n} lần thử lại.`);
        logs.push(bot.exportDiagnosticLog(prefix, probe));
        return { best, candidates, probe, attempts: n + 1 };
      }
      if (n === 0 && attempts > 1) {
        logs.push(bot.exportDiagnosticLog(prefix, probe));
        logs.push(`${prefix} Chưa thấy engine/templates đọc được, chờ/thử lại tối đa ${Math.round(wait / 1000)} giây (bảng tĩnh có thể đang tải)...`);
      }
      if (n < attempts - 1) await bot.sleep(poll);
    }
    logs.push(bot.exportDiagnosticLog(prefix, probe));
    return { best: candidates[0] || null, candidates, probe, attempts };
  };

  bot.exportFetchStaticJson = async (file) => {
    const path = `/h5/data/${file}.json`;
    const win = bot.win;
    const fetchFn = safeGet(win, 'fetch');
    if (!isFn(fetchFn)) return { ok: false, path, status: 0, error: 'trang không có fetch' };
    const ms = Math.max(1000, numOf(bot.exportStaticFetchTimeoutMs) || LOAD_MS);
    let url = path;
    try {
      url = new URL(path, String(safeGet(safeGet(win, 'location'), 'origin') || '')).href;
    } catch {
      // A page without a readable origin fetches the path as it stands.
    }
    const Ctl = safeGet(win, 'AbortController') || globalThis.AbortController;
    const ctl = isFn(Ctl) ? new Ctl() : null;
    const r = await bounded(async () => {
      const res = await fetchFn.call(win, url, { credentials: 'include', cache: 'no-store', signal: ctl ? ctl.signal : undefined });
      const status = numOf(safeGet(res, 'status'));
      if (!safeGet(res, 'ok') || status >= 400) return { ok: false, path, status, error: `HTTP ${status || 'không rõ'}` };
      const packed = exportNormalizeTable(await res.json());
      if (!packed) return { ok: false, path, status, error: 'JSON rỗng hoặc không chuẩn hóa được' };
      return { ok: true, path, status, packed };
    }, ms);
    if (r.timeout) {
      try { ctl?.abort(); } catch { /* already settled */ }
      return { ok: false, path, status: 0, error: `quá ${Math.round(ms / 1000)} giây` };
    }
    if (r.error) return { ok: false, path, status: 0, error: errText(r.error) };
    return r.value;
  };

  bot.exportFetchStaticTables = async (names, logs, prefix) => {
    const wanted = (names && names.length ? names : Object.keys(EXPORT_STATIC_JSON_FILES)).filter((n) => EXPORT_STATIC_JSON_FILES[n]);
    const results = await inBatches(wanted, IN_FLIGHT, (n) => bot.exportFetchStaticJson(EXPORT_STATIC_JSON_FILES[n]));
    const out = {};
    wanted.forEach((n, i) => {
      const r = results[i];
      out[n] = r;
      logs.push(r.ok
        ? `${prefix} Tải trực tiếp ${r.path}: HTTP ${r.status}, ${r.packed.rows.length} bản ghi, ${r.packed.cols.length} trường.`
        : `${prefix} Tải trực tiếp ${r.path} không được: ${r.error}.`);
    });
    return out;
  };

  const uisOf = (candidates) => {
    const out = [];
    for (const c of candidates) if (isObj(c.ui) && !out.includes(c.ui)) out.push(c.ui);
    return out;
  };
  const stamp = () => new Date(bot.clock.now()).toISOString();

  bot.exportItemTemplates = async () => {
    const logs = [];
    const tried = [];
    const { candidates, probe } = await bot.exportWaitForEngine(logs, ITEM);
    const found = { item: null, equipt: null };
    let source = '';
    const both = () => found.item && found.equipt;
    const merge = (item, equipt, label) => {
      let added = false;
      if (!found.item && item) { found.item = item; added = true; }
      if (!found.equipt && equipt) { found.equipt = equipt; added = true; }
      if (added) source = label;
    };
    const fromTemplates = (tpl, label) => {
      tried.push(label);
      if (isObj(tpl)) merge(exportNormalizeTable(safeGet(tpl, 'item')), exportNormalizeTable(safeGet(tpl, 'equipt')), label);
    };
    for (const c of candidates) {
      if (both()) break;
      const game = c.game, ui = c.ui, ws = c.ws;
      const sources = [
        ['templates', candidateTemplates(c)],
        ['game.data.templates', safeGet(safeGet(game, 'data'), 'templates')],
        ['ui.templatesShared', safeGet(ui, 'templatesShared')],
        ['game.templates', safeGet(game, 'templates')],
        ['ws.templates', safeGet(ws, 'templates')],
      ];
      for (const [k, tpl] of sources) {
        if (both()) break;
        fromTemplates(tpl, `${c.label} ${k}`);
      }
    }
    for (const ui of uisOf(candidates)) {
      if (both()) break;
      if (isFn(safeGet(ui, 'loadTemplates'))) {
        tried.push('ui.loadTemplates()');
        const r = await bounded(() => ui.loadTemplates(), LOAD_MS);
        if (r.timeout) logs.push(`${ITEM} Chờ client tải bảng item quá 20 giây chưa xong.`);
        else if (r.error) logs.push(`${ITEM} ui.loadTemplates() lỗi: ${errText(r.error)}`);
        else if (isObj(r.value)) merge(exportNormalizeTable(safeGet(r.value, 'item')), exportNormalizeTable(safeGet(r.value, 'equipt')), 'ui.loadTemplates()');
      }
      const load = safeGet(ui, 'table') || safeGet(ui, 'loadTable');
      if (!isFn(load)) continue;
      for (const [name, key] of [['item_template', 'item'], ['equipt_template', 'equipt']]) {
        if (found[key]) continue;
        const label = `ui.table("${name}")`;
        tried.push(label);
        const r = await bounded(() => load.call(ui, name), LOAD_MS);
        if (r.timeout || r.error) {
          logs.push(`${ITEM} ${label} lỗi: ${r.timeout ? 'quá 20 giây' : errText(r.error)}`);
          continue;
        }
        const packed = exportNormalizeTable(r.value);
        if (key === 'item') merge(packed, null, label);
        else merge(null, packed, label);
      }
    }
    if (!both()) {
      tried.push('fetch /h5/data/items.json', 'fetch /h5/data/equips.json');
      const got = await bot.exportFetchStaticTables(['item_template', 'equipt_template'], logs, ITEM);
      merge(got.item_template?.ok ? got.item_template.packed : null, got.equipt_template?.ok ? got.equipt_template.packed : null, 'fetch /h5/data/*.json');
    }
    if (!found.item && !found.equipt) {
      logs.push(`${ITEM} Chưa đọc được bảng item_template/equipt_template nào sau khi chờ/thử lại. Nếu chưa đăng nhập thì hãy đăng nhập, vào game, chờ tải xong (mở túi đồ một lần cho chắc) rồi bấm lại; nếu đã vào game mà vẫn lỗi, gửi các dòng [Xuất Item] chẩn đoán ở trên kèm ảnh tool/game. Các đường đã thử: ${tried.join(', ') || '(không có)'}.`);
      return { ok: false, partial: false, logs, tried, probe };
    }
    const partial = !both();
    const part = (name, t) => `${name} ${t ? t.rows.length : 0} bản ghi${t ? ` (${t.cols.length} trường)` : ' (KHÔNG đọc được)'}`;
    logs.push(`${ITEM} Đọc được từ ${source}: ${part('item_template', found.item)}, ${part('equipt_template', found.equipt)}${partial ? '. Xuất một phần, phần thiếu hãy vào game chờ tải xong rồi xuất lại.' : '.'}`);
    return {
      ok: true, partial, logs, tried, probe, ...bot.exportSourceServer(), source, exportedAt: stamp(),
      item: found.item, equipt: found.equipt,
    };
  };

  // Names a client reports as loaded that may join the export: static-looking names only.
  const discoverable = (n) => typeof n === 'string' && DISCOVERED_NAME.test(n) && !DISCOVERED_REFUSED.test(n) && !n.endsWith('_instance');

  const loadOne = async (uis, name) => {
    let lastError = null;
    for (const ui of uis) {
      const loads = safeGet(ui, 'tableLoads');
      const ways = [];
      if (isFn(safeGet(loads, 'get'))) ways.push(['ui.tableLoads', () => loads.get(name), true]);
      if (isFn(safeGet(ui, 'table'))) ways.push(['ui.table()', () => ui.table(name)]);
      else if (isFn(safeGet(ui, 'loadTable'))) ways.push(['ui.loadTable()', () => ui.loadTable(name)]);
      for (const [source, make, pendingOnly] of ways) {
        const r = await bounded(make, LOAD_MS);
        if (r.timeout) { lastError = new Error('quá 20 giây'); continue; }
        if (r.error) { lastError = r.error; continue; }
        if (r.value === null || r.value === undefined || (pendingOnly && r.value === true)) continue;
        return { data: r.value, source };
      }
    }
    return { lastError };
  };

  bot.exportAllGameData = async () => {
    const logs = [];
    const { candidates, probe } = await bot.exportWaitForEngine(logs, ALL);
    const uis = uisOf(candidates);
    const names = [...EXPORT_KNOWN_TABLE_NAMES];
    const discovered = [];
    for (const ui of uis) {
      const reported = [];
      try {
        const gd = safeGet(ui, 'gd');
        if (isFn(safeGet(gd, 'loadedNames'))) reported.push(...Array.from(gd.loadedNames() || []));
      } catch { /* no list */ }
      const loads = safeGet(ui, 'tableLoads');
      try {
        if (loads instanceof Map) reported.push(...loads.keys());
        else if (isObj(loads)) reported.push(...Object.keys(loads));
      } catch { /* no list */ }
      for (const n of reported) if (discoverable(n) && !names.includes(n)) { names.push(n); discovered.push(n); }
    }
    const entries = new Map();
    const tpl = candidates.length ? candidateTemplates(candidates[0]) : null;
    for (const [name, key] of [['item_template', 'item'], ['equipt_template', 'equipt']]) {
      const packed = isObj(tpl) ? exportNormalizeTable(safeGet(tpl, key)) : null;
      if (packed) entries.set(name, { name, status: 'ok', records: packed.rows.length, cols: packed.cols, source: 'templates', packed });
    }
    const todo = names.filter((n) => !entries.has(n)).sort();
    const loaded = await inBatches(todo, IN_FLIGHT, async (name) => {
      try {
        const { data, source, lastError } = await loadOne(uis, name);
        if (data === undefined) {
          return lastError
            ? { name, status: 'error', records: 0, cols: [], source: '', error: errText(lastError) }
            : { name, status: 'missing', records: 0, cols: [], source: '', error: 'client không trả dữ liệu bảng' };
        }
        const raw = normalizeRaw(data);
        if (raw && raw.cols.some((c) => PLAYER_COLUMN.test(String(c)))) {
          return { name, status: 'skipped', records: 0, cols: [], source, error: 'bảng lẫn dữ liệu runtime người chơi, bỏ qua không xuất' };
        }
        const packed = cleanPacked(raw);
        if (!packed) return { name, status: 'missing', records: 0, cols: [], source, error: 'bảng rỗng hoặc không chuẩn hóa được' };
        return { name, status: 'ok', records: packed.rows.length, cols: packed.cols, source, packed };
      } catch (err) {
        return { name, status: 'error', records: 0, cols: [], source: 'ui.table()', error: errText(err) };
      }
    });
    for (const e of loaded) entries.set(e.name, e);
    const refetch = Object.keys(EXPORT_STATIC_JSON_FILES).filter((n) => entries.get(n)?.status !== 'ok');
    if (refetch.length) {
      const got = await bot.exportFetchStaticTables(refetch, logs, ALL);
      for (const [name, r] of Object.entries(got)) {
        const prev = entries.get(name);
        if (r.ok) entries.set(name, { name, status: 'ok', records: r.packed.rows.length, cols: r.packed.cols, source: `fetch ${r.path}`, packed: r.packed });
        else if (!prev || prev.status === 'missing') {
          entries.set(name, { name, status: 'error', records: 0, cols: [], source: `fetch ${r.path}`, error: `${r.error} (HTTP ${r.status || 'không rõ'})` });
        }
      }
    }
    const all = [...entries.values()];
    const tables = {};
    const metadata = [];
    for (const e of all) {
      const { packed, ...meta } = e;
      if (e.status === 'ok') tables[e.name] = packed;
      metadata.push(meta);
    }
    const ok = all.filter((e) => e.status === 'ok');
    if (!ok.length) {
      logs.push(`${ALL} Chưa đọc được bảng dữ liệu tĩnh nào sau khi chờ/thử lại. Nếu chưa đăng nhập thì hãy đăng nhập, vào game, chờ tải xong rồi bấm lại; nếu đã vào game mà vẫn lỗi, gửi các dòng [Xuất Dữ Liệu] chẩn đoán ở trên kèm ảnh tool/game.`);
      return { ok: false, partial: false, logs, tables: {}, metadata, probe };
    }
    const missing = all.filter((e) => e.status !== 'ok');
    const records = ok.reduce((n, e) => n + e.records, 0);
    logs.push(`${ALL} Đọc được ${ok.length}/${all.length} bảng, tổng ${records} bản ghi${discovered.length ? ` (khám phá thêm: ${discovered.join(', ')})` : ''}${missing.length
      ? `. Thiếu/lỗi/bỏ qua ${missing.length} bảng: ${missing.map((e) => `${e.name} (${e.status})`).join(', ')}. Xuất phần đọc được, metadata ghi rõ bảng thiếu.`
      : '.'}`);
    return { ok: true, partial: missing.length > 0, logs, tables, metadata, probe, ...bot.exportSourceServer(), exportedAt: stamp() };
  };
}
