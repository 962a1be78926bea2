// Life trades: fishing and herb picking (farming has its own file). Each trade works its daily
// quest first when wanted, then gathers at the chosen level until energy, points or the bag end it.
import { foldText, isFn, isObj, numOf, safeGet } from '../../services/util.js';
import { endAnswer } from '../../services/job_end.js';
import { qidOf, qnameOf } from '../quests/quest_rules.js';

const range = (a, b) => { const out = []; const step = a <= b ? 1 : -1; for (let i = a; i !== b + step; i += step) out.push(i); return out; };

export const LIFE_DEFS = {
  fishing: {
    kind: 'fishing', label: '🎣 [Câu Cá]', npcType: 21, pointName: (n) => `Đàn Cá Cấp ${n}`, liveName: null,
    skillIds: range(4931, 4940), skillName: 'Câu Cá', toolName: 'Cần Câu', dailyIds: range(5011, 5016),
    dailyNpcId: 280, dailyNpcName: 'Tiệm Pet Tôn Lệ (Hồ Đông Huyền)', dailyLevel: (id) => id - 5010,
  },
  herb: {
    kind: 'herb', label: '🌿 [Hái Thuốc]', npcType: 23, pointName: (n) => `Dược Thảo Cấp ${n}`, liveName: 'Dược Thảo',
    skillIds: range(4975, 4966), skillName: 'Hái Thuốc', toolName: 'Găng Tay Thu Thập', dailyIds: range(5226, 5235),
    dailyNpcId: 412, dailyNpcName: 'Tiệm Thuốc Bác Sĩ Vương (Đông Huyền Thành)', dailyLevel: (id) => Math.min(10, id - 5225),
  },
  plant: {
    kind: 'plant', label: '🌱 [Trồng Trọt]', npcType: 22, pointName: () => '', liveName: null,
    skillIds: range(4965, 4956), skillName: 'Trồng Trọt', toolName: '', dailyIds: range(5216, 5221),
    dailyNpcId: 1263, dailyNpcName: 'Lão nông phu (Nông Trường Số 1)', dailyLevel: () => 1,
  },
};

export const HERB_MAPS = {
  1: [2, 15], 2: [41, 17], 3: [34, 27], 4: [5, 8], 5: [42, 16], 6: [7, 35],
  7: [18, 28, 22, 2, 15], 8: [21, 19, 23, 2, 15], 9: [29, 24, 61, 2, 15], 10: [36, 20, 43, 2, 15],
};
const ROD_PRIORITY = [2275, 1700, 1698, 1632, 1697, 1631, 1438, 1437];
const BAITS = [[2391, 'Bột Mì'], [2392, 'Tôm'], [2393, 'Giun Đất'], [2394, 'Tôm Viên Dinh Dưỡng']];
const PATROL = [[700, 600], [1600, 700], [2100, 1200], [1100, 1400], [600, 1100]];
const CLICK_GAP_MS = 2500;
const PATROL_SWITCH_MS = 16000;
const NOTHING_LEFT_MS = 35000;
const TABLE_POINT_WAIT_MS = 16000;
const CLICKS_WITHOUT_GATHER_MAX = 5;
const ROD_CHECK_MS = 15000;
const ROD_TRIES_MAX = 2;
const BAIT_GAP_MS = 9 * 60_000;
const DAILY_SKIP_MS = 10 * 60_000;
const DAILY_TRY_GAP_MS = 2500;
const NEAR = 200;

const rodWorn = (row) => row.equipped === true || row.isEquip === true ||
  [row.containerType, row.bagType, row.place, row.packType].some((v) => numOf(v) === 1) ||
  /equip|body/i.test(String(row.container ?? row.containerName ?? ''));

export function freshLifeState() {
  return {
    stopped: {}, gatheringUntil: 0, lastClickAt: 0, clicks: 0, dailyDone: {}, baitAt: -1e15, rodCheckedAt: -1e15,
    patrolMapId: 0, patrolMapSince: 0, dailySkip: {}, dailyTakeAttempts: {},
    clicksSinceGather: 0, lastGatherAt: 0, visitedMaps: [], tablePointSince: 0, tablePointKey: '',
    rodTries: 0, skipCounts: {}, dailyLog: {}, bareMaps: {}, finished: {}, harvests: 0, plantings: 0,
  };
}

export function install(bot) {
  bot.LIFE_DEFS = LIFE_DEFS;
  bot.lifeState = freshLifeState();
  bot.resetLifeFlag = () => { bot.lifeState = freshLifeState(); };
  const now = () => bot.clock.now();
  const st = () => bot.lifeState;
  const net = (ws) => safeGet(safeGet(ws, 'game'), 'net') || safeGet(ws, 'net');

  // `done`: the trade did all there was for it today (energy spent, points gathered dry, the daily
  // quests over); else it could not go on.
  bot.lifeStop = (kind, label, reason, logs, done = false) => {
    const s = st();
    if (!s.stopped[kind]) {
      s.stopped[kind] = reason;
      s.finished[kind] = !!done;
      logs.push(done ? `${label} ✅ Đã xong: ${reason}` : `${label} ⛔ Đã dừng: ${reason}`);
    }
    return { phase: bot.lifeEndPhase(kind, label) };
  };
  // Without the stop mark when done, so the worker tells it as done; its words still end the job.
  bot.lifeEndPhase = (kind, label) => {
    const s = st();
    return s.finished[kind] ? `${label} ✅ Đã dừng vì đã xong: ${s.stopped[kind]}` : `${label} ⛔ Đã dừng: ${s.stopped[kind]}`;
  };
  // The counters a long run shows its progress by, per trade.
  bot.collectLifeStats = (ws) => {
    const s = st();
    const out = { clicks: s.clicks, harvests: s.harvests, plantings: s.plantings, stopped: { ...s.stopped } };
    // A crop that ripens is a farm getting on while it waits: its growth in tenths.
    const mem = isFn(bot.loadPlantMemory) && ws ? bot.loadPlantMemory(ws) : null;
    const span = mem ? numOf(mem.readyAt) - numOf(mem.plantedAt) : 0;
    if (span > 0) out.cropGrowth = Math.max(0, Math.min(100, Math.floor(((now() - numOf(mem.plantedAt)) / span) * 10) * 10));
    return out;
  };

  bot.lifeEnergy = (ws) => {
    const p = safeGet(safeGet(ws, 'game'), 'player') || safeGet(ws, 'player');
    for (const k of ['energy', 'vigour', 'vigor', 'stamina', 'movePnt', 'actPoint']) {
      const v = safeGet(p, k);
      if (v !== undefined && v !== null && v !== '' && Number.isFinite(Number(v))) return Number(v);
    }
    if (isFn(safeGet(p, 'field'))) {
      try { const v = p.field('movePnt'); if (Number.isFinite(Number(v))) return Number(v); } catch { /* unknown */ }
    }
    return null;
  };

  bot.lifeSkillLevel = (ws, skillIds) => {
    const ids = new Set(skillIds.map(Number));
    let best = 0;
    const visit = (v, depth) => {
      if (!isObj(v) || depth > 3) return;
      const id = numOf(v.id ?? v.sid ?? v.skillId ?? v.tid);
      if (ids.has(id)) best = Math.max(best, numOf(v.level) || 1);
      const kids = v instanceof Map ? [...v.values()] : Array.isArray(v) ? v : Object.values(v);
      for (const k of kids) if (isObj(k)) visit(k, depth + 1);
    };
    const game = safeGet(ws, 'game');
    visit(safeGet(safeGet(game, 'player'), 'skills'), 0);
    visit(safeGet(game, 'skills'), 0);
    visit(safeGet(safeGet(safeGet(game, 'player'), 'data'), 'skills'), 0);
    return best;
  };

  bot.clickLiveNpc = (ws, row) => {
    const n = net(ws);
    if (isFn(safeGet(n, 'notify'))) return n.notify('clickNpc', [row.instance]);
    return ws.game.clickNpc(row.nid);
  };
  const useBagRow = (ws, row) => {
    const game = safeGet(ws, 'game');
    if (isFn(safeGet(game, 'useItem'))) return game.useItem(row, 1, -1, false);
    return net(ws).notify('useItem', [1, -1, numOf(row.id ?? row.sid), false]);
  };
  const pos = (ws) => { const p = safeGet(ws, 'player') || safeGet(safeGet(ws, 'game'), 'player') || {}; return { x: numOf(p.posX ?? p.x), y: numOf(p.posY ?? p.y) }; };
  const curMap = (ws) => numOf(safeGet(ws, 'templateId'));
  const rowName = (ws, row) => {
    const tid = bot.bagRowTemplateId(ws, row);
    const tpl = safeGet(safeGet(safeGet(ws, 'game'), 'data'), 'templates');
    const t = tpl && isFn(safeGet(safeGet(tpl, 'item'), 'get')) ? tpl.item.get(tid) : null;
    return { tid, name: String(safeGet(row, 'name') || safeGet(t, 'name') || ''), tpl: t };
  };

  bot.ensureFishingRodEquipped = async (ws, logs) => {
    const s = st();
    if (now() - s.rodCheckedAt < ROD_CHECK_MS) return;
    s.rodCheckedAt = now();
    const rods = [];
    for (const row of bot.merchantBagRows(ws)) {
      const { tid, name, tpl } = rowName(ws, row);
      const f = foldText(name);
      if (f.includes('tui dung') || f.includes('hop')) continue;
      const sub = numOf(safeGet(tpl, 'subType') ?? safeGet(tpl, 'type') ?? safeGet(tpl, 'kind'));
      if (!ROD_PRIORITY.includes(tid) && sub !== 1201 && !f.includes('can cau')) continue;
      if (rodWorn(row)) { s.rodTries = 0; return; }
      rods.push({ row, tid, name });
    }
    if (!rods.length || s.rodTries >= ROD_TRIES_MAX) return;
    const rank = (r) => { const i = ROD_PRIORITY.indexOf(r.tid); return i < 0 ? ROD_PRIORITY.length : i; };
    const best = rods.slice().sort((a, b) => rank(a) - rank(b))[0];
    const label = best.name || `Cần Câu #${best.tid}`;
    s.rodTries++;
    try {
      await useBagRow(ws, best.row);
      await bot.sleep(600);
      const rowId = numOf(best.row.id ?? best.row.sid);
      const worn = bot.merchantBagRows(ws).some((r) => rodWorn(r) && (numOf(r.id ?? r.sid) === rowId || bot.bagRowTemplateId(ws, r) === best.tid));
      if (worn) { s.rodTries = 0; logs.push(`🎣 [Câu Cá] Đã tự động đeo cần câu "${label}" từ túi đồ!`); }
      else logs.push(`⚠️ [Câu Cá] Tự đeo cần câu "${label}" lỗi: game chưa đeo (lần ${s.rodTries}/${ROD_TRIES_MAX})`);
    } catch (err) {
      logs.push(`⚠️ [Câu Cá] Tự đeo cần câu "${label}" lỗi: ${err && err.message ? err.message : err}`);
    }
  };

  bot.fishBait = async (ws, cfg, logs) => {
    const mode = String(cfg.fishBaitMode || 'cheap');
    const s = st();
    if (mode === 'none' || now() - s.baitAt < BAIT_GAP_MS) return;
    s.baitAt = now();
    const order = mode === 'strong' ? BAITS.slice().reverse() : BAITS;
    const rows = bot.merchantBagRows(ws);
    const bound = (r) => r.bind === true || r.isBind === true || numOf(r.bind) > 0;
    for (const [tid, name] of order) {
      const found = rows.filter((r) => bot.bagRowTemplateId(ws, r) === tid).sort((a, b) => Number(bound(b)) - Number(bound(a)))[0];
      if (!found) continue;
      try { await useBagRow(ws, found); } catch { /* the next check is 9 minutes on either way */ }
      logs.push(`🎣 [Câu Cá] Dùng mồi ${name}${bound(found) ? ' (khóa)' : ''} trong túi, hiệu lực mồi tính từ bây giờ.`);
      return;
    }
    logs.push('🎣 [Câu Cá] Hết mồi trong túi: cần mua 10 Bột Mì ở cửa hàng NPC bằng bạc (không dùng vàng); nếu chưa mua được/không đủ bạc thì câu tiếp không mồi.');
  };

  const mapLabel = (ws, id) => bot.mapNameOf(ws, id);

  bot.lifeGatherAt = async (ws, cfg, logs, def, level, mapIds = []) => {
    const s = st();
    const { label } = def;
    const left = s.gatheringUntil - now();
    if (left > 0) return { phase: `${label} Đang thu thập, còn ${Math.ceil(left / 1000)} giây...` };
    const energy = bot.lifeEnergy(ws);
    if (energy !== null && energy <= 0) return bot.lifeStop(def.kind, label, `hết sức lực (${energy}), đã thu thập ${s.clicks} lượt trong phiên.`, logs, true);
    await bot.ensureTables(ws);
    const want = foldText(def.pointName(level));
    const isPointRow = (r) => r && numOf(r.type) === def.npcType && foldText(r.name).includes(want);
    const tablePoints = bot.npcTableRows().filter(isPointRow);
    const maps = [];
    const add = (m) => { const id = numOf(m); if (id > 0 && id !== 200 && !maps.includes(id)) maps.push(id); };
    mapIds.forEach(add);
    tablePoints.forEach((r) => add(r.posMapId ?? r.mapId));
    if (def.kind === 'herb') (HERB_MAPS[level] || [2, 15]).forEach(add);
    if (!maps.length) return bot.lifeStop(def.kind, label, `không tra được map điểm thu thập cấp ${level}; gửi tên map/ảnh điểm thu thập để bổ sung.`, logs);
    const here = curMap(ws);
    const hop = (to) => bot.silentTeleport(ws, to, logs);
    const allTried = () => maps.every((m) => s.visitedMaps.includes(m));
    if (!maps.includes(here)) {
      const gate = bot.teleportGate(ws, maps[0], logs);
      if (gate.failed) return bot.lifeStop(def.kind, label, `không dịch chuyển tới [${mapLabel(ws, maps[0])}] được.`, logs);
      hop(maps[0]);
      return { phase: `${label} Đang tới [${mapLabel(ws, maps[0])}] thu thập cấp ${level}...` };
    }
    if (!s.visitedMaps.includes(here)) s.visitedMaps.push(here);
    const me = pos(ws);
    const liveWant = def.liveName ? foldText(def.liveName) : '';
    const live = bot.liveNpcRows(ws).filter((n) => {
      const row = bot.npcTableRow(n.nid);
      if (isPointRow(row)) return true;
      const f = foldText(n.name);
      return f.includes(want) || (liveWant && f.includes(liveWant) && f.includes(String(level)));
    });
    if (!live.length) {
      if (s.patrolMapId !== here) { s.patrolMapId = here; s.patrolMapSince = now(); }
      const onMap = tablePoints.find((r) => numOf(r.posMapId ?? r.mapId) === here && (numOf(r.posX ?? r.x) > 0 || numOf(r.posY ?? r.y) > 0));
      if (onMap) {
        const tx = numOf(onMap.posX ?? onMap.x);
        const ty = numOf(onMap.posY ?? onMap.y);
        const key = `${here}:${onMap.id}`;
        const far = Math.hypot(tx - me.x, ty - me.y) > NEAR;
        if (s.tablePointKey !== key) { s.tablePointKey = key; s.tablePointSince = 0; }
        if (far) s.tablePointSince = 0; else if (!s.tablePointSince) s.tablePointSince = now();
        // Standing at the known spot for a while with nothing there: the patrol rules take over.
        if (far || now() - s.tablePointSince < TABLE_POINT_WAIT_MS) {
          if (far) ws.move.closeTo(tx, ty);
          return { phase: `${label} Đang tới điểm thu thập cấp ${level} trên [${mapLabel(ws, here)}]...` };
        }
      }
      if (s.clicks > 0 && now() - s.lastClickAt > NOTHING_LEFT_MS) {
        return bot.lifeStop(def.kind, label, `không còn điểm thu thập cấp ${level} trên map (hết bụi/đàn hoặc đầy túi), đã thu thập ${s.clicks} lượt.`, logs, true);
      }
      if (now() - s.patrolMapSince >= PATROL_SWITCH_MS) {
        if (s.clicks === 0 && allTried()) {
          return bot.lifeStop(def.kind, label, `không thấy điểm thu thập cấp ${level} trên ${maps.length} map đã thử`, logs);
        }
        // A map this session left bare shortly before has nothing new: points that come
        // back within the stop's own wait are not expected, so no hop is spent on it.
        s.bareMaps[here] = now();
        const at = maps.indexOf(here);
        const next = maps.map((_, i) => maps[(at + 1 + i) % maps.length])
          .find((m) => m !== here && (s.bareMaps[m] === undefined || now() - s.bareMaps[m] >= NOTHING_LEFT_MS));
        if (next !== undefined) {
          logs.push(`🔀 ${label} Tuần tra [${mapLabel(ws, here)}] chưa thấy điểm cấp ${level} -> tự chuyển sang [${mapLabel(ws, next)}]!`);
          s.patrolMapId = next;
          s.patrolMapSince = now();
          hop(next);
          return { phase: `${label} Đang chuyển sang [${mapLabel(ws, next)}] tìm điểm cấp ${level}...` };
        }
      }
      const [px, py] = PATROL[Math.floor(now() / 5000) % PATROL.length];
      ws.move.closeTo(px, py);
      return { phase: `${label} Đang tuần tra tìm điểm thu thập cấp ${level} trên [${mapLabel(ws, here)}]...` };
    }
    s.patrolMapId = 0;
    s.visitedMaps = [here];
    delete s.bareMaps[here];
    const target = live.map((n) => ({ n, d: Math.hypot(n.x - me.x, n.y - me.y) })).sort((a, b) => a.d - b.d)[0];
    const name = target.n.name || 'điểm thu thập';
    if (target.d > NEAR) {
      ws.move.closeTo(target.n.x, target.n.y);
      return { phase: `${label} Đang bay tới ${name} (cách ${Math.round(target.d)})...` };
    }
    if (now() - s.lastClickAt < CLICK_GAP_MS) return { phase: `${label} Đang thu thập tại ${name}...` };
    if (s.clicksSinceGather >= CLICKS_WITHOUT_GATHER_MAX) {
      const tool = def.toolName || 'dụng cụ';
      return bot.lifeStop(def.kind, label, `click ${s.clicksSinceGather} lần tại ${name} nhưng game không bắt đầu thu thập (túi đầy / chưa đeo ${tool} / kỹ năng chưa đủ)`, logs);
    }
    // A walk still under way would cut the animation short: stand still first.
    const mv = safeGet(ws, 'move');
    if (safeGet(mv, 'target') && isFn(safeGet(mv, 'stop'))) { try { mv.stop(); } catch { /* clicked anyway */ } }
    s.lastClickAt = now();
    s.clicks++;
    s.clicksSinceGather++;
    try { bot.clickLiveNpc(ws, target.n); } catch { /* counted: the next steps see whether it started */ }
    logs.push(`${label} Click thu thập lượt ${s.clicks} tại ${name} cấp ${level}${energy !== null ? `, sức lực còn ${energy}` : ''}.`);
    return { phase: `${label} Đang thu thập lượt ${s.clicks}...` };
  };

  const heldDaily = (ws, def) => bot.bookQuests(ws).filter((q) => def.dailyIds.includes(qidOf(q)));
  const today = () => { const d = new Date(now()); return `${d.getFullYear()}-${d.getMonth() + 1}-${d.getDate()}`; };
  const skipped = (id) => {
    const v = st().dailySkip[id];
    if (!v) return false;
    if (typeof v === 'string') return v === today();
    return numOf(v) > now();
  };
  const skipDaily = (id) => {
    const s = st();
    s.skipCounts[id] = (s.skipCounts[id] || 0) + 1;
    // A second skip of the same quest means the server's own daily limit: leave it for today.
    s.dailySkip[id] = s.skipCounts[id] >= 2 ? today() : now() + DAILY_SKIP_MS;
  };

  bot.lifeDailyQuest = async (ws, cfg, logs, def) => {
    const s = st();
    const { label } = def;
    const short = label.slice(label.indexOf('[')); // "[Câu Cá]"
    const held = heldDaily(ws, def).filter((q) => !bot.itemFarmBlockedInfo(q));
    if (held.length) {
      const q = held[0];
      const name = qnameOf(q);
      const prog = bot.getQuestProgress(q, ws);
      const done = prog && (prog.finished || (prog.rows || []).every((r) => r.done));
      if (done) {
        if (cfg.lifeAutoTurnIn === false) {
          if (!s.dailyLog[`keep:${qidOf(q)}`]) { s.dailyLog[`keep:${qidOf(q)}`] = 1; logs.push(`${label} Nhiệm vụ hằng ngày "${name}" đã xong (tùy chọn Tự trả đang tắt -> giữ trong sổ để bạn tự trả, chuyển sang thu thập liên tục).`); }
          return null;
        }
        if (!s.dailyLog[`turn:${qidOf(q)}`]) { s.dailyLog[`turn:${qidOf(q)}`] = 1; logs.push(`${label} Nhiệm vụ hằng ngày "${name}" đã đủ, tự động về trả tại ${def.dailyNpcName}.`); }
        const r = await bot.finishOtherQuest(ws, cfg, logs, q, short.slice(1, -1));
        if (r && r.stopped) return bot.lifeStop(def.kind, label, r.phase, logs);
        return { phase: (r && r.phase) || `${label} Đang trả nhiệm vụ hằng ngày "${name}"...` };
      }
      if (def.kind === 'plant') return bot.stepSmartPlant(ws, cfg, logs);
      const row = (prog && (prog.rows || []).find((r) => !r.done)) || null;
      const level = def.dailyLevel(qidOf(q));
      const key = `work:${qidOf(q)}:${row ? row.have : ''}`;
      if (!s.dailyLog[key]) { s.dailyLog[key] = 1; logs.push(`${label} Làm nhiệm vụ hằng ngày "${name}": ${row ? row.name : 'vật phẩm'} ${row ? row.have : 0}/${row ? row.need : 0} ở điểm cấp ${level}.`); }
      const maps = def.kind === 'herb' ? (HERB_MAPS[level] || [2, 15]) : [];
      return bot.lifeGatherAt(ws, cfg, logs, def, level, maps);
    }
    const list = bot.canTakeQuestsOfType(ws, 6).filter((q) => def.dailyIds.includes(qidOf(q)) && !skipped(qidOf(q)));
    if (!list.length) return null;
    const q = list[0];
    const id = qidOf(q);
    const name = qnameOf(q);
    const go = await bot.goNearNpc(ws, def.dailyNpcId, logs, { purpose: 'take', questName: name, npcName: def.dailyNpcName });
    if (!go.ready) return { phase: go.status ? `${label} ${go.status}` : `${label} Đang tới NPC nhận nhiệm vụ hằng ngày...` };
    const tries = s.dailyTakeAttempts[id] || (s.dailyTakeAttempts[id] = { count: 0, lastAt: 0 });
    if (now() - tries.lastAt < DAILY_TRY_GAP_MS) return { phase: `${label} Đang chờ nhận nhiệm vụ hằng ngày "${name}"...` };
    if (tries.count >= 2) {
      skipDaily(id);
      tries.count = 0;
      logs.push(`⚠️ ${label} Không nhận được nhiệm vụ hằng ngày "${name}" sau 2 lần thử (có thể đã hết lượt hôm nay, chưa đủ điều kiện hoặc đầy sổ) -> tạm bỏ qua 10 phút, chuyển sang thu thập tự do!`);
      return null;
    }
    tries.count++;
    tries.lastAt = now();
    logs.push(`${label} Nhận nhiệm vụ hằng ngày "${name}" tại ${def.dailyNpcName} (lần ${tries.count}/2).`);
    let error = '';
    try {
      const res = await bot.raceTimeout(Promise.resolve(ws.game.quests.take(q, def.dailyNpcId)), 5000);
      if (isObj(res) && res.f === false) error = String(res.msg || '');
    } catch (err) {
      error = String((err && err.message) || 'lỗi nhận nhiệm vụ');
    }
    await bot.sleep(500);
    try { await bot.raceTimeout(Promise.resolve(ws.game.quests.init()), 5000); } catch { /* the book is read below */ }
    if (bot.isQuestHeld(ws, id)) {
      tries.count = 0;
      return { phase: `${label} Đã nhận nhiệm vụ hằng ngày "${name}"` };
    }
    logs.push(`⚠️ ${label} Lỗi khi nhận "${name}": ${error || 'server không cấp nhiệm vụ'}.`);
    if (tries.count >= 2) {
      skipDaily(id);
      tries.count = 0;
      logs.push(`⚠️ ${label} Không thể nhận "${name}" (${error || 'server không cấp nhiệm vụ'}) -> tạm bỏ qua 10 phút, chuyển sang thu thập tự do!`);
      return null;
    }
    return { phase: `${label} Đang thử nhận lại "${name}"...` };
  };

  bot.stepLifeSkill = async (ws, cfg, logs, kind) => {
    const def = LIFE_DEFS[kind];
    if (!def) return { phase: `⛔ Không rõ nghề "${kind}"` };
    const r = await lifeStepBody(ws, cfg, logs, kind, def);
    const s = st();
    if (!s.stopped[kind]) return r;
    return { ...r, ...endAnswer(bot.lifeEndPhase(kind, def.label), !!s.finished[kind], s.stopped[kind]) };
  };

  async function lifeStepBody(ws, cfg, logs, kind, def) {
    const s = st();
    bot.lifeHook(ws);
    const { label } = def;
    if (s.stopped[kind]) return { phase: bot.lifeEndPhase(kind, label) };
    if (safeGet(ws, 'inBattle')) {
      bot.ensureAutoCombat(ws, logs, `⚔️ ${label} Bật Auto đánh quái chen ngang, hết trận thu thập tiếp.`);
      return { phase: `${label} ⚔️ Đang đánh quái chen ngang...` };
    }
    if (kind === 'fishing') {
      await bot.ensureFishingRodEquipped(ws, logs);
      await bot.fishBait(ws, cfg, logs);
    }
    const skill = bot.lifeSkillLevel(ws, def.skillIds);
    const conf = numOf(kind === 'fishing' ? (cfg.fishLevel || cfg.lifeGatherLevel) : kind === 'herb' ? (cfg.herbLevel || cfg.lifeGatherLevel) : cfg.lifeGatherLevel);
    const level = Math.max(1, Math.min(10, conf || skill || 1));
    if (cfg.fishDailyFirst !== false) {
      const r = await bot.lifeDailyQuest(ws, cfg, logs, def);
      if (r) return r;
      if (cfg.fishDailyOnly) return bot.lifeStop(kind, label, 'đã hết lượt nhiệm vụ hằng ngày hôm nay; chọn Chỉ làm nhiệm vụ hằng ngày nên dừng, chạy mục tiếp theo trong hàng đợi.', logs, true);
      if (!s.dailyDone[kind]) {
        s.dailyDone[kind] = true;
        const tool = def.toolName ? `, cần đeo ${def.toolName}` : '';
        logs.push(`${label} Đã hết lượt nhiệm vụ hằng ngày, chuyển sang thu thập liên tục cấp ${level} (kỹ năng ${def.skillName} cấp ${skill || 'chưa đọc được'}${tool}).`);
      }
    }
    if (kind === 'plant') return bot.stepSmartPlant(ws, cfg, logs);
    return bot.lifeGatherAt(ws, cfg, logs, def, level);
  }

  // Farming's own step (plant.js) runs under this trade frame, so all three jobs start here.
  for (const kind of Object.keys(LIFE_DEFS)) {
    bot.registerTask(`${kind}_only`, { step: (ws, cfg, logs) => bot.stepLifeSkill(ws, cfg, logs, kind) });
  }
}
