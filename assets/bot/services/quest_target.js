// Where a quest's target stands: the map, the coordinates and the target's name, read from the
// quest's position objects first and its texts after. Coordinates come back in true map units;
// the game shows them divided by 10 (display units).
import { foldText, isObj, numOf, safeGet } from './util.js';
import { tableEntries } from './table_shapes.js';

export const QUEST_MAP_NAME_FALLBACKS = { 8: 'Tháp Khắc Nguyên', 28: 'Vân Lộc Sơn', 30: 'Quyến Cố Thành', 9: 'Đông Huyền Thành', 88: 'Thiên Không Thành' };

const TEXT_SOURCES = [
  ['data', 'posInfo'], ['q', 'posInfo'], ['data', 'info'], ['data', 'startText'], ['data', 'completeText'], ['data', 'description'],
  ['data', 'desc'], ['q', 'info'], ['q', 'trackText'], ['q', 'guideText'], ['q', 'description'], ['q', 'targetText'], ['data', 'targetText'],
];

/** The quest's non-empty, distinct texts with the name of their source. */
export function questTargetTexts(q) {
  const data = safeGet(q, 'data') || {};
  const out = [];
  for (const [who, key] of TEXT_SOURCES) {
    const v = safeGet(who === 'data' ? data : q, key);
    if (typeof v !== 'string' || !v.trim() || out.some((t) => t.text === v)) continue;
    out.push({ source: `${who === 'data' ? 'data' : 'q'}.${key}`, text: v });
  }
  return out;
}

const firstPos = (...vals) => {
  for (const v of vals) {
    const n = typeof v === 'string' ? numOf((/\d+/u.exec(v) || [])[0]) : numOf(v);
    if (n > 0) return n;
  }
  return 0;
};
const parseJson = (v) => {
  if (typeof v === 'string' && v.trim().startsWith('{')) { try { return JSON.parse(v); } catch { return null; } }
  return v;
};
// A pair from a text ("253,157"), an array ([map, x, y] or [x, y]) or an object.
const pairOf = (v) => {
  if (typeof v === 'string') v = v.split(/[,;| ]+/u).map(Number).filter((n) => Number.isFinite(n));
  if (Array.isArray(v)) {
    const nums = v.map(Number);
    if (nums.length === 3 && nums.every((n) => n > 0)) return { map: nums[0], x: nums[1], y: nums[2] };
    if (nums.length === 2) return { x: nums[0], y: nums[1] };
    return null;
  }
  if (isObj(v)) return { x: numOf(v.x ?? v.posX ?? v.px), y: numOf(v.y ?? v.posY ?? v.py) };
  return null;
};
const stripTags = (s) => String(s).replace(/<br\s*\/?>/giu, '\n').replace(/<[^>]*>/gu, '').replace(/&nbsp;/gu, ' ').replace(/&amp;/gu, '&');
const displayish = (x, y) => x <= 350 && y <= 250;

/** Reads a target position from position objects and texts (`maps`: [{ id, name }]). */
export function readTargetPosition(objects, texts, maps) {
  let mapId = 0, mapName = '', name = '', x = 0, y = 0, display = false, source = '';
  for (const raw of objects) {
    const o = parseJson(raw);
    if (!isObj(o)) continue;
    if (!mapId) mapId = firstPos(o.map, o.mapId, o.mid, o.posMapId, o.map_id);
    if (!mapName) mapName = String(o.mapName ?? o.map_name ?? '');
    if (!name) name = String(o.name ?? o.targetName ?? o.creatureName ?? o.bossName ?? '');
    if (x > 0 && y > 0) continue;
    let p = { x: firstPos(o.x, o.posX, o.px, o.coordX, o.xPos), y: firstPos(o.y, o.posY, o.py, o.coordY, o.yPos) };
    for (const k of ['coord', 'coords', 'position', 'pos']) {
      if (p.x > 0 && p.y > 0) break;
      const inner = pairOf(parseJson(o[k]));
      if (inner) { p = inner; if (inner.map && !mapId) mapId = inner.map; }
    }
    if (!(p.x > 0 && p.y > 0) && Array.isArray(o)) p = pairOf(o) || p;
    if (p.x > 0 && p.y > 0) { x = p.x; y = p.y; display = displayish(x, y); source = 'q.pos/target'; }
  }
  for (const { text: rawText, source: src } of texts) {
    const text = stripTags(rawText);
    if (!mapId) {
      const m = /(?:L_MA|\[@MA)\|(\d+)\|([^|\]]*)/u.exec(text);
      if (m) { mapId = numOf(m[1]); if (!mapName) mapName = m[2]; }
    }
    if (!name) {
      const m = /(?:Tên mục tiêu|Ten muc tieu)\s*[:：]\s*([^\n,.;]+)/iu.exec(text);
      if (m) name = m[1].trim();
    }
    if (x > 0 && y > 0) continue;
    const link = /(?:L_POS|\[@POS)\|(\d+)\|(\d{1,4})[, ](\d{1,4})/u.exec(text);
    if (link) {
      if (!mapId) mapId = numOf(link[1]);
      x = numOf(link[2]); y = numOf(link[3]); display = true; source = src;
      continue;
    }
    const word = /(?:tọa độ|toạ độ|toa do)\s*[:：]?\s*[[(【]?\s*(\d+(?:\.\d+)?)\s*(?:,|，|\s)\s*(\d+(?:\.\d+)?)/iu.exec(text);
    const bracket = word || /[[【(]\s*(\d+(?:\.\d+)?)\s*(?:,|，)\s*(\d+(?:\.\d+)?)\s*[\]】)]/u.exec(text);
    if (bracket) { x = Number(bracket[1]); y = Number(bracket[2]); display = displayish(x, y); source = src; }
  }
  if (!mapId) {
    const all = foldText(texts.map((t) => stripTags(t.text)).join(' '));
    let best = null;
    for (const m of maps) {
      const n = foldText(m.name);
      if (n.length >= 4 && all.includes(n) && (!best || n.length > foldText(best.name).length)) best = m;
    }
    if (best) { mapId = numOf(best.id); mapName = String(best.name); }
  }
  if (!mapId && !(x > 0 && y > 0)) return null;
  if (!mapName) mapName = String((maps.find((m) => numOf(m.id) === mapId) || {}).name || '');
  if (!(x > 0 && y > 0)) return { mapId, mapName, x: 0, y: 0, displayX: 0, displayY: 0, name, source: source || 'map nhiệm vụ' };
  const tx = Math.round(display ? x * 10 : x);
  const ty = Math.round(display ? y * 10 : y);
  return { mapId, mapName, x: tx, y: ty, displayX: Math.round(tx / 10), displayY: Math.round(ty / 10), name, source };
}

export function install(bot) {
  bot.QUEST_MAP_NAME_FALLBACKS = QUEST_MAP_NAME_FALLBACKS;
  bot.questTargetTexts = questTargetTexts;
  const knownMaps = (ws) => {
    const out = [];
    const add = (id, row) => { const n = isObj(row) ? row.name : row; if (numOf(id) > 0 && n) out.push({ id: numOf(id), name: String(n) }); };
    const maps = safeGet(safeGet(ws, 'ui'), 'maps');
    if (Array.isArray(maps)) for (const m of maps) add(safeGet(m, 'id'), m);
    else if (isObj(maps)) for (const [k, m] of tableEntries(maps)) add(safeGet(m, 'id') ?? k, m);
    const byId = safeGet(maps, 'byId');
    if (isObj(byId)) for (const [k, m] of tableEntries(byId)) add(safeGet(m, 'id') ?? k, m);
    for (const [id, n] of Object.entries(QUEST_MAP_NAME_FALLBACKS)) if (!out.some((m) => m.id === Number(id))) add(id, n);
    return out;
  };
  bot.questTargetPosition = (ws, q, row) => {
    const data = safeGet(q, 'data') || {};
    const objects = [safeGet(q, 'pos'), data.pos, safeGet(q, 'target'), data.target, safeGet(safeGet(q, 'd'), 'pos'), safeGet(row, 'pos'), safeGet(row, 'target')];
    return readTargetPosition(objects.filter((o) => o !== undefined && o !== null), questTargetTexts(q), knownMaps(ws));
  };
}
