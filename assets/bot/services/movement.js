// Movement: choosing a reachable map, teleporting with the best means in the bag under a
// per-map attempt limit, flight on NPC journeys and while hunting, walking up to NPCs,
// patrolling for encounters and the auto-combat switch. Every call does one bounded piece of
// work and answers a status; the caller calls again next step.
import { foldText, isFn, isObj, numOf, safeGet } from './util.js';
import { TBL_ITEM_TEMPLATE } from './tables.js';
import { GOLD_PASSWORD_BOX } from './gold.js';

/** Opening mark of a technical log line: the launcher's logs tab shows it only on request. */
export const TECH_MARK = '🔧 ';

export const NO_DIRECT_TELEPORT_MAPS = [[0, 'Mật Đạo 1'], [0, 'Mật Đạo 2'], [0, 'Mật Đạo 3']];
export const FLYING_MONSTER_MAPS = [[55, 'Điêu Linh Thôn'], [71, 'Thiên Đường Thần Thánh'], [88, 'Thiên Không Thành']];
export const TRU_MA_FLYING_BOSS_MAPS = [
  { id: 27, name: 'Trầm Thụy Lâm', aliases: ['Trầm Thuỵ Lâm'] },
  { id: 10, name: 'Tinh Linh Thành', aliases: [] },
];
export const FLYING_BOSS_MAPS = [{ id: 88, name: 'Thiên Không Thành', aliases: [] }];
export const TRU_MA_CREATURE_MAP_FALLBACKS = [
  { creatureId: 1875, name: 'Viễn Cổ Cự Ma', mapId: 27 },
  { creatureId: 1876, name: 'Viễn Cổ Cự Thú', mapId: 27 },
  { creatureId: 837, name: 'Phi Ma Thủ Lĩnh', mapId: 10 },
];
export const QUEST_CREATURE_MAP_FALLBACKS = [{ creatureId: 166, name: 'Thủ Lĩnh Khổng Lồ', mapId: 40 }];

export const TIMED_PASSES = [1515, 2946, 1363, 2948, 2949, 2950, 3722, 4942, 4941];
export const ITEM_TRANSPORT = 1036;
export const ITEM_TRANSPORT_SENIOR = 2947;
export const FLY_STATE = { GROUND: 0, TAKING_OFF: 1, AIR: 2, PRE_LANDING: 3, LANDING: 4 };

export const TELEPORT_MAX_ATTEMPTS = 3;
export const TELEPORT_FAIL_AFTER_MS = 12_000;
export const TELEPORT_FIRST_SEND_TIMEOUT_MS = 15_000;
export const UNREACHABLE_MAP_SKIP_MS = 600_000;
export const FLIGHT_COMMAND_GAP_MS = 3_500;
export const NPC_INTERACT_DISTANCE = 210;
export const NPC_FLIGHT_MAX_ATTEMPTS = 3;
export const TELEPORT_GAP_MS = 2_800;
export const SKIPPED_MAP_LOG_GAP_MS = 300_000;
/** Shortest time between two technical lines naming the ids of the same route. */
export const MAP_IDS_LOG_GAP_MS = 600_000;
export const TELEPORT_LOG_GAP_MS = 15_000;
// The spacing wait and the bare auto-combat switch happen at every teleport or battle: each is
// told once per situation (its key) within these gaps, never at every step.
export const TELEPORT_WAIT_LOG_GAP_MS = 60_000;
export const AUTO_COMBAT_LOG_GAP_MS = 300_000;
export const TRANSPORT_CONFIRM_MS = 30_000;
export const HUNT_FLIGHT_MAX_COMMANDS = 5;
export const HUNT_FLIGHT_PAUSE_MS = 60_000;
export const PATROL_GAP_MS = 4_500;
export const PATROL_EDGE = 160;
export const NPC_ARRIVAL_WAIT_MS = 3_500;

const MAT_DAO = new Set(['mat dao 1', 'mat dao 2', 'mat dao 3']);

function call(host, name, ...args) {
  const f = safeGet(host, name);
  if (!isFn(f)) return undefined;
  return f.apply(host, args);
}

// The fixed map lists with their names folded once: the reachability checks of every hunt step
// read them.
function foldedRows(rows) {
  return rows.map((r) => (Array.isArray(r)
    ? { id: numOf(r[0]), names: [foldText(r[1])] }
    : { id: numOf(r.id), names: [r.name, ...(r.aliases || [])].map(foldText) }));
}
const NO_DIRECT_TELEPORT_FOLDED = foldedRows(NO_DIRECT_TELEPORT_MAPS);
const FLYING_MONSTER_FOLDED = foldedRows(FLYING_MONSTER_MAPS);
const TRU_MA_FLYING_BOSS_FOLDED = TRU_MA_FLYING_BOSS_MAPS.map((row) => ({ row, folded: foldedRows([row]) }));
const FLYING_BOSS_FOLDED = FLYING_BOSS_MAPS.map((row) => ({ row, folded: foldedRows([row]) }));

function tableHas(folded, ws, bot, mapId) {
  const id = numOf(mapId);
  if (folded.some((r) => r.id > 0 && r.id === id)) return true;
  const name = foldText(bot.mapNameOf(ws, id));
  return folded.some((r) => r.names.includes(name));
}

export function install(bot) {
  bot.teleportTrack = null;
  bot.unreachableMaps = {};
  bot.skippedMapLogAt = {};
  bot.lastTransportTs = 0;
  // `goldPrice`: what the game's teleport box last asked in gold (0 until one was seen).
  bot.transportState = { confirmUntil: 0, targetMapId: 0, logKey: '', logAt: 0, goldPrice: 0 };
  bot.lastFlightActionTs = 0;
  bot.lastFlightLogKey = '';
  bot.flightAttemptKey = '';
  bot.flightAttemptCount = 0;
  bot.nextFlightRetryAt = 0;
  bot.npcTravelFlight = null;
  bot.lastPatrolTs = 0;
  bot._npcPosArriveKey = '';
  bot._npcPosArriveAt = 0;
  bot._onceLogAt = {};
  bot.goldLockedSkips = {};

  const now = () => bot.clock.now();
  const curMap = (ws) => numOf(safeGet(ws, 'templateId'));
  const mapName = (ws, id) => bot.mapNameOf(ws, id);
  // Logs at most once per gap per key.
  const once = (key, gap, message, logs) => {
    const t = now();
    const at = bot._onceLogAt[key];
    if (at !== undefined && t - at < gap) return false;
    bot._onceLogAt[key] = t;
    if (logs) logs.push(message);
    return true;
  };

  bot.isNoTeleportMap = (ws, mapId) => {
    const id = numOf(mapId);
    if (id <= 0) return false;
    if (MAT_DAO.has(foldText(mapName(ws, id)))) return true;
    const row = bot.mapInfoOf(ws, id);
    if (row && row.noTeleport === true) return true;
    return tableHas(NO_DIRECT_TELEPORT_FOLDED, ws, bot, id);
  };
  bot.isSkippedMap = (ws, mapId) => {
    const id = numOf(mapId);
    if (id <= 0 || id === curMap(ws)) return false;
    if (bot.isNoTeleportMap(ws, id)) return true;
    if (!(numOf(bot.unreachableMaps[id]) > now())) return false;
    // A map skipped only for the locked gold or an empty wallet opens again as soon as a way is
    // back (the password entered, the lock opened, gold or a charm in the bag).
    if (bot.goldLockedSkips[id] && !bot.teleportBlockedByGoldLock(ws) && !bot.teleportBlockedByWallet(ws)) {
      delete bot.goldLockedSkips[id];
      delete bot.unreachableMaps[id];
      return false;
    }
    return true;
  };
  // The map ids stay out of the player's lines; a technical line carries them for a report,
  // once in a while per route: the ids do not change.
  const tellMapIds = (logs, ...pairs) => once(`ids:${pairs.map((p) => p[1]).join('>')}`, MAP_IDS_LOG_GAP_MS,
    `${TECH_MARK}[Chuyển Map] Mã bản đồ: ${pairs.map(([name, id]) => `[${name}] = ${id}`).join(', ')}.`, logs);
  bot.logSkippedMapOnce = (key, message, logs) => once(`skip:${key}`, SKIPPED_MAP_LOG_GAP_MS, message, logs);

  bot.chooseReachableMap = (ws, ids) => {
    const list = (Array.isArray(ids) ? ids : []).map(numOf).filter((m) => m > 0);
    const here = curMap(ws);
    if (list.includes(here)) return here;
    return list.find((m) => m <= 200 && !bot.isSkippedMap(ws, m)) || list.find((m) => !bot.isSkippedMap(ws, m)) || 0;
  };
  bot.chooseOrderedCandidateMap = (ws, candidates) => {
    const runs = [];
    for (const c of Array.isArray(candidates) ? candidates : []) {
      const last = runs[runs.length - 1];
      if (last && last.source === c.source) last.ids.push(c.mapId);
      else runs.push({ source: c.source, ids: [c.mapId] });
    }
    for (const r of runs) {
      const m = bot.chooseReachableMap(ws, r.ids);
      if (m) return m;
    }
    return 0;
  };

  bot.isFlyingMonsterMap = (ws, mapId) => tableHas(FLYING_MONSTER_FOLDED, ws, bot, mapId);
  bot.truMaFlyingBossMap = (ws, mapId) => TRU_MA_FLYING_BOSS_FOLDED.find((e) => tableHas(e.folded, ws, bot, mapId))?.row || null;
  bot.flyingBossMap = (ws, mapId) => FLYING_BOSS_FOLDED.find((e) => tableHas(e.folded, ws, bot, mapId))?.row || null;
  const fallbackMaps = (rows, row) => {
    const cid = numOf(safeGet(row, 'creatureId') ?? safeGet(row, 'itemId'));
    const name = foldText(safeGet(row, 'name'));
    return rows.filter((r) => r.creatureId === cid || (name && name.includes(foldText(r.name)))).map((r) => r.mapId);
  };
  bot.truMaCreatureFallbackMaps = (row) => fallbackMaps(TRU_MA_CREATURE_MAP_FALLBACKS, row);
  bot.questCreatureFallbackMaps = (row) => fallbackMaps(QUEST_CREATURE_MAP_FALLBACKS, row);

  // Teleport gate: the per-map attempt limit that turns an unreachable map into a skipped one.
  bot.teleportGate = (ws, mapId, logs) => {
    const id = numOf(mapId);
    const name = mapName(ws, id);
    if (id === curMap(ws)) {
      if (bot.teleportTrack && bot.teleportTrack.mapId === id) bot.teleportTrack = null;
      return { failed: false, arrived: true, skipped: false, attempts: 0, mapName: name };
    }
    if (bot.isSkippedMap(ws, id)) return { failed: true, arrived: false, skipped: true, attempts: 0, mapName: name };
    const t = now();
    // No charm, no pass and the gold locked without its password: every paid way would only
    // end at the game's password prompt, so the map fails at once instead of after three tries.
    if (bot.teleportBlockedByGoldLock(ws)) {
      bot.unreachableMaps[id] = t + UNREACHABLE_MAP_SKIP_MS;
      bot.goldLockedSkips[id] = true;
      if (bot.teleportTrack && bot.teleportTrack.mapId === id) bot.teleportTrack = null;
      if (isFn(bot.noteGoldPasswordWait)) bot.noteGoldPasswordWait('teleport');
      once(`tplock:${id}`, SKIPPED_MAP_LOG_GAP_MS,
        `⛔ [Chuyển Map] Không dịch chuyển được tới [${name}]: đã hết phù dịch chuyển/vé tháng, vàng đang khóa mà chưa có mật khẩu khóa vàng nên không dịch chuyển bằng vàng được. Hãy nhập mật khẩu vào ô ${GOLD_PASSWORD_BOX} rồi bật lại Auto.`, logs);
      tellMapIds(logs, [name, id]);
      return { failed: true, arrived: false, skipped: true, attempts: 0, mapName: name, goldLocked: true };
    }
    // Likewise with gold the only way left and too little of it: each try would confirm the
    // game's boxes for a purchase it then refuses. A teleport already bought towards this map
    // (the wallet just paid for it) is given its time to land.
    const sentHere = !!bot.teleportTrack && bot.teleportTrack.mapId === id && bot.teleportTrack.attempts > 0;
    if (!sentHere && bot.teleportBlockedByWallet(ws)) {
      bot.unreachableMaps[id] = t + UNREACHABLE_MAP_SKIP_MS;
      bot.goldLockedSkips[id] = true;
      if (bot.teleportTrack && bot.teleportTrack.mapId === id) bot.teleportTrack = null;
      const { total } = bot.getAvailableGold(ws);
      const price = numOf(bot.transportState.goldPrice);
      once(`tppoor:${id}`, SKIPPED_MAP_LOG_GAP_MS,
        `⛔ [Chuyển Map] Không dịch chuyển được tới [${name}]: đã hết phù dịch chuyển/vé tháng, mà vàng còn ${total}${price > 0 ? `, không đủ ${price} vàng mua phù` : ''}. Hãy mua Phù Dịch Chuyển hoặc thêm vàng rồi bật lại Auto.`, logs);
      tellMapIds(logs, [name, id]);
      return { failed: true, arrived: false, skipped: true, attempts: 0, mapName: name, goldShort: true };
    }
    if (!bot.teleportTrack || bot.teleportTrack.mapId !== id) bot.teleportTrack = { mapId: id, attempts: 0, firstAt: t };
    const tr = bot.teleportTrack;
    if ((tr.attempts >= TELEPORT_MAX_ATTEMPTS && t - tr.firstAt >= TELEPORT_FAIL_AFTER_MS) ||
        (tr.attempts === 0 && t - tr.firstAt >= TELEPORT_FIRST_SEND_TIMEOUT_MS)) {
      bot.unreachableMaps[id] = t + UNREACHABLE_MAP_SKIP_MS;
      delete bot.goldLockedSkips[id];
      once(`tpfail:${id}`, SKIPPED_MAP_LOG_GAP_MS,
        `⛔ Dịch chuyển tới [${name}] ${tr.attempts} lần vẫn chưa tới được -> bỏ qua map này 10 phút, chọn đích/lượt khác thay vì thử lặp lại.`, logs);
      tellMapIds(logs, [name, id]);
      bot.teleportTrack = null;
      return { failed: true, arrived: false, skipped: true, attempts: tr.attempts, mapName: name };
    }
    return { failed: false, arrived: false, skipped: false, attempts: tr.attempts, mapName: name };
  };

  // Counts of teleport items: the game's own count, raised by a direct scan of the bag rows,
  // which also sees rows the game has not loaded yet.
  bot.transportItemCounts = (ws) => {
    const game = safeGet(ws, 'game');
    const out = {};
    const ids = [...TIMED_PASSES, ITEM_TRANSPORT, ITEM_TRANSPORT_SENIOR];
    for (const id of ids) {
      let n = 0;
      try { n = numOf(call(game, 'itemNum', TBL_ITEM_TEMPLATE, id)); } catch { n = 0; }
      out[id] = n;
    }
    for (const row of bot.merchantBagRows(ws)) {
      const tid = bot.bagRowTemplateId(ws, row);
      if (tid in out) out[tid] = Math.max(out[tid], bot.bagRowStack(row));
    }
    return out;
  };

  // True when no teleport means is left but gold, and gold cannot be spent: the lock is on and
  // no gold password is known.
  bot.teleportBlockedByGoldLock = (ws) => {
    if (safeGet(safeGet(safeGet(ws, 'game'), 'locks'), 'gold') !== true) return false;
    if (String(safeGet(bot.__goldCfg, 'goldPassword') || '')) return false;
    const counts = bot.transportItemCounts(ws);
    return ![...TIMED_PASSES, ITEM_TRANSPORT, ITEM_TRANSPORT_SENIOR].some((p) => counts[p] > 0);
  };

  // A teleport sent towards another map that has not landed yet (nor timed out).
  bot.teleportPending = (ws) => {
    const tr = bot.teleportTrack;
    return !!tr && tr.mapId !== curMap(ws) && tr.attempts > 0 && now() - bot.lastTransportTs < TELEPORT_FAIL_AFTER_MS;
  };

  // True when no teleport means is left but gold, gold may be spent, and the wallet (when it
  // can be read) holds less than a teleport costs (the price the game last asked; any gold at
  // all before a price was seen).
  bot.teleportBlockedByWallet = (ws) => {
    const player = safeGet(safeGet(ws, 'game'), 'player');
    if (!isObj(player) || (player.gold === undefined && player.goldBind === undefined)) return false;
    if (!bot.goldSpendAllowed(bot.__goldCfg)) return false;
    const counts = bot.transportItemCounts(ws);
    if ([...TIMED_PASSES, ITEM_TRANSPORT, ITEM_TRANSPORT_SENIOR].some((p) => counts[p] > 0)) return false;
    return bot.getAvailableGold(ws).total < Math.max(1, numOf(bot.transportState.goldPrice));
  };

  const noteSend = (id) => {
    bot.lastTransportTs = now();
    if (bot.teleportTrack && bot.teleportTrack.mapId === id) bot.teleportTrack.attempts += 1;
  };

  bot.silentTeleport = (ws, mapId, logs) => {
    const id = numOf(mapId);
    const from = curMap(ws);
    const fromName = mapName(ws, from);
    const toName = mapName(ws, id);
    const tpOnce = (key, msg) => once(`tp:${key}:${id}`, TELEPORT_LOG_GAP_MS, msg, logs);
    if (bot.isSkippedMap(ws, id)) {
      // The gold-lock skip has told its own reason.
      if (bot.goldLockedSkips[id]) return false;
      bot.logSkippedMapOnce(`tp:${id}`, `⏭️ Bỏ qua map [${toName}]: không dịch chuyển trực tiếp tới được, không thử dịch chuyển.`, logs);
      return false;
    }
    const gate = bot.teleportGate(ws, id, logs);
    if (gate.failed || gate.arrived) return false;
    // Three sends per map; then the gate decides once its time has run.
    if (gate.attempts >= TELEPORT_MAX_ATTEMPTS) return false;
    if (now() - bot.lastTransportTs < TELEPORT_GAP_MS) {
      // Right after our own send towards this map the teleport is on its way: nothing to tell.
      const inFlight = bot.teleportTrack && bot.teleportTrack.mapId === id && bot.teleportTrack.attempts > 0;
      if (!inFlight) {
        once(`tpgap:${from}:${id}`, TELEPORT_WAIT_LOG_GAP_MS,
          `⏳ [Chuyển Map] Chờ giãn cách lệnh dịch chuyển rồi chuyển [${fromName}] -> [${toName}]...`, logs);
      }
      return false;
    }
    if (safeGet(ws, 'inBattle')) {
      tpOnce('battle', `⚔️ [Chuyển Map] Đang trong trận, hết trận mới chuyển [${fromName}] -> [${toName}].`);
      return false;
    }
    const game = safeGet(ws, 'game');
    const counts = bot.transportItemCounts(ws);
    const pass = TIMED_PASSES.find((p) => counts[p] > 0);
    if (pass && isFn(safeGet(game, 'useTransport'))) {
      noteSend(id);
      try { game.useTransport(id, false); } catch { return false; }
      logs.push(`🚀 [Chuyển Map] Dịch chuyển (vé tháng/VIP item ${pass} x${counts[pass]}) [${fromName}] -> [${toName}].`);
      tellMapIds(logs, [fromName, from], [toName, id]);
      return true;
    }
    const charm = [ITEM_TRANSPORT, ITEM_TRANSPORT_SENIOR].find((c) => counts[c] > 0);
    if (charm && isFn(safeGet(game, 'useTransport'))) {
      noteSend(id);
      try { game.useTransport(id, true); } catch { return false; }
      logs.push(`🚀 [Chuyển Map] Dịch chuyển (phù item ${charm} x${counts[charm]}) [${fromName}] -> [${toName}].`);
      tellMapIds(logs, [fromName, from], [toName, id]);
      return true;
    }
    // Without a charm the remaining means cost gold: they go out only when gold may be spent.
    const goldAllowed = bot.goldSpendAllowed(bot.__goldCfg);
    const links = safeGet(ws, 'links');
    if (goldAllowed && isFn(safeGet(links, 'transToMap'))) {
      noteSend(id);
      bot.transportState.confirmUntil = now() + TRANSPORT_CONFIRM_MS;
      bot.transportState.targetMapId = id;
      bot.setGoldSpendContext(`dịch chuyển tới ${toName}`, TRANSPORT_CONFIRM_MS);
      logs.push(`🚀 [Chuyển Map] Không thấy vé tháng/phù trong túi (quét thẳng túi), gọi chuyển map [${fromName}] -> [${toName}]; hộp xác nhận phù/vàng hiện lên sẽ tự xác nhận.`);
      tellMapIds(logs, [fromName, from], [toName, id]);
      try {
        links.transToMap(id);
        return true;
      } catch (err) {
        bot.transportState.confirmUntil = 0;
        tpOnce('links', `⚠️ [Chuyển Map] Gọi links.transToMap(${id}) lỗi: ${err && err.message ? err.message : err}. Bước tiếp: thử mua phù bằng vàng trực tiếp.`);
        return false;
      }
    }
    if (goldAllowed && isFn(safeGet(game, 'useItemGold'))) {
      noteSend(id);
      bot.setGoldSpendContext(`mua phù dịch chuyển tới ${toName}`, TRANSPORT_CONFIRM_MS);
      logs.push(`🚀 [Chuyển Map] Không có vé/phù và không có links.transToMap, mua phù bằng vàng chuyển [${fromName}] -> [${toName}].`);
      tellMapIds(logs, [fromName, from], [toName, id]);
      try { game.useItemGold(ITEM_TRANSPORT, id); } catch { return false; }
      return true;
    }
    const goldWays = isFn(safeGet(links, 'transToMap')) || isFn(safeGet(game, 'useItemGold'));
    if (!goldAllowed && goldWays) {
      const why = safeGet(bot.__goldCfg, 'autoSpendGold') === false
        ? 'cấu hình Tự động tiêu vàng đang tắt nên tool không dịch chuyển/mua phù bằng vàng'
        : 'sổ vàng chung của profile đã chạm giới hạn nên tool không dịch chuyển/mua phù bằng vàng';
      tpOnce('nogold', `⛔ [Chuyển Map] Không chuyển được [${fromName}] -> [${toName}]: không thấy vé tháng/phù trong túi, mà ${why}. Hãy mua Phù Dịch Chuyển (hoặc bật Tự động tiêu vàng) rồi bật lại Auto.`);
      return false;
    }
    tpOnce('none', `⛔ [Chuyển Map] Không chuyển được [${fromName}] -> [${toName}]: không thấy vé tháng/phù, không có links.transToMap/useItemGold. Hãy mua Phù Dịch Chuyển hoặc chuyển map tay một lần rồi bật lại Auto.`);
    return false;
  };

  bot.flightSnapshot = (ws) => {
    const flight = safeGet(ws, 'flight');
    const pid = safeGet(safeGet(ws, 'player'), 'id') ?? safeGet(safeGet(safeGet(ws, 'game'), 'player'), 'id');
    let pf = null;
    try { pf = safeGet(flight, 'flights')?.get?.(pid) || null; } catch { pf = null; }
    const ctrl = safeGet(flight, 'ctrl') || null;
    const f = safeGet(pf, 'flight');
    const raw = safeGet(f, 'state');
    const state = raw === undefined || raw === null || raw === '' ? NaN : Number(raw);
    const airborne = safeGet(f, 'airborne') === true || state === 1 || state === 2;
    return {
      pf, ctrl, state, airborne,
      onGround: state === 0 && !airborne, takingOff: state === 1, inAir: state === 2, preLanding: state === 3, landing: state === 4,
    };
  };

  const mapRow = (ws, id) => bot.mapInfoOf(ws, id) || {};
  const flyText = (v) => (v === undefined || v === null ? '?' : String(v));

  bot.ensureNpcTravelFlight = (ws, logs, opts = {}) => {
    const key = opts.key || 'npc';
    const npc = opts.npcName || 'NPC';
    const purpose = opts.purposeText || `gặp ${npc}`;
    const here = curMap(ws);
    let j = bot.npcTravelFlight;
    if (!j || j.key !== key) {
      j = bot.npcTravelFlight = {
        key, lastMapId: here, takeoffAttempts: 0, landAttempts: 0, gaveUpTakeoff: false, gaveUpLanding: false,
        takeoffGiveUpAt: 0, landGiveUpAt: 0, loggedAirborneKey: '', loggedNoFlyKey: '', loggedNoFlightData: false, loggedMetKey: '',
      };
    } else if (j.lastMapId !== here) {
      j.lastMapId = here;
      j.takeoffAttempts = 0;
      j.gaveUpTakeoff = false;
      j.takeoffGiveUpAt = 0;
      j.loggedNoFlyKey = '';
    }
    const snap = bot.flightSnapshot(ws);
    if (!snap.pf || !snap.ctrl) {
      if (!j.loggedNoFlightData) {
        j.loggedNoFlightData = true;
        logs.push(`⚠️ [Bay NPC] Không đọc được trạng thái bay của nhân vật nên đi mặt đất ${purpose} như cũ.`);
      }
      return { proceed: true, grounded: true, status: '' };
    }
    const t = now();
    const canSend = t - bot.lastFlightActionTs >= FLIGHT_COMMAND_GAP_MS;
    const wait = (status) => ({ proceed: false, status });
    if (opts.metNpc) {
      if (!snap.airborne && !snap.preLanding && !snap.landing) return { proceed: true, grounded: true, status: '' };
      if (j.gaveUpLanding) return { proceed: true, airborne: true, status: '' };
      if (snap.preLanding || snap.landing) return wait(`Đã gặp ${npc}, đang hạ cánh xuống mới tương tác...`);
      if (snap.takingOff) return wait(`Đã gặp ${npc}, chờ cất cánh xong rồi hạ cánh xuống...`);
      if (j.landAttempts >= NPC_FLIGHT_MAX_ATTEMPTS) {
        if (t >= j.landGiveUpAt) {
          j.gaveUpLanding = true;
          logs.push(`⚠️ [Bay NPC] Đã gặp ${npc} nhưng hạ cánh 3 lần vẫn chưa xuống đất; thử tương tác luôn để không kẹt (nếu game không nhận, hãy hạ cánh tay rồi bật lại Auto).`);
          return { proceed: true, airborne: true, status: '' };
        }
        return wait(`Đã gặp ${npc}, đang chờ hạ cánh (lần ${j.landAttempts}/3)...`);
      }
      if (!canSend) return wait(`Đã gặp ${npc}, chờ hạ cánh xuống mới tương tác...`);
      if (!isFn(safeGet(snap.ctrl, 'stopFlying'))) {
        j.gaveUpLanding = true;
        logs.push(`⚠️ [Bay NPC] Đã gặp ${npc} nhưng không có lệnh hạ cánh (stopFlying); thử tương tác luôn để không kẹt.`);
        return { proceed: true, airborne: true, status: '' };
      }
      bot.lastFlightActionTs = t;
      j.landAttempts += 1;
      if (j.landAttempts >= NPC_FLIGHT_MAX_ATTEMPTS) j.landGiveUpAt = t + FLIGHT_COMMAND_GAP_MS;
      try { snap.ctrl.stopFlying(snap.pf); } catch { /* counted as an attempt all the same */ }
      logs.push(`🛬 [Bay NPC] Đã gặp ${npc} -> hạ cánh xuống mới tương tác (${purpose}, lần hạ ${j.landAttempts}/3).`);
      if (bot.flightSnapshot(ws).onGround) return { proceed: true, grounded: true, status: '' };
      return wait(`Đã gặp ${npc}, đang hạ cánh xuống mới tương tác...`);
    }
    if (snap.airborne) {
      const k = `${key}:${here}`;
      if (j.loggedAirborneKey !== k) {
        j.loggedAirborneKey = k;
        logs.push(`🛫 [Bay NPC] Giữ trạng thái bay ${purpose} tại [${mapName(ws, here)}], gặp ${npc} mới hạ cánh.`);
      }
      return { proceed: true, airborne: true, status: '' };
    }
    if (snap.preLanding || snap.landing) return wait(`Đang hạ cánh/chạm đất giữa đường ${purpose}, chờ xong sẽ bay lên lại...`);
    const row = mapRow(ws, here);
    if (row.flyable === false) {
      const k = `${key}:${here}`;
      if (j.loggedNoFlyKey !== k) {
        j.loggedNoFlyKey = k;
        logs.push(`⚠️ [Bay NPC] [${mapName(ws, here)}] là map không bay được (flyable=false) nên đi mặt đất ${purpose} như cũ.`);
      }
      return { proceed: true, grounded: true, noFly: true, status: '' };
    }
    if (j.gaveUpTakeoff) return { proceed: true, grounded: true, status: '' };
    if (j.takeoffAttempts >= NPC_FLIGHT_MAX_ATTEMPTS) {
      if (t >= j.takeoffGiveUpAt) {
        j.gaveUpTakeoff = true;
        logs.push(`⚠️ [Bay NPC] Cất cánh 3 lần ở [${mapName(ws, here)}] chưa được (kiểm tra vật phẩm bay/trạng thái đội), đi mặt đất ${purpose} như cũ, không kẹt.`);
        return { proceed: true, grounded: true, status: '' };
      }
      return wait(`Đang thử cất cánh bay ${purpose} (lần ${j.takeoffAttempts}/3)...`);
    }
    if (!canSend) return wait(`Chờ cất cánh bay ${purpose}...`);
    if (!isFn(safeGet(snap.ctrl, 'beginFlying'))) {
      j.gaveUpTakeoff = true;
      logs.push(`⚠️ [Bay NPC] Không có lệnh cất cánh (beginFlying) nên đi mặt đất ${purpose} như cũ.`);
      return { proceed: true, grounded: true, status: '' };
    }
    bot.lastFlightActionTs = t;
    j.takeoffAttempts += 1;
    if (j.takeoffAttempts >= NPC_FLIGHT_MAX_ATTEMPTS) j.takeoffGiveUpAt = t + FLIGHT_COMMAND_GAP_MS;
    try { snap.ctrl.beginFlying(snap.pf); } catch { /* counted as an attempt all the same */ }
    logs.push(`🛫 [Bay NPC] Bay lên ${purpose} (gặp ${npc} mới hạ cánh; map [${mapName(ws, here)}] flyable=${flyText(row.flyable)}, airSafe=${flyText(row.airSafe)}, lần cất cánh ${j.takeoffAttempts}/3).`);
    if (bot.flightSnapshot(ws).airborne) return { proceed: true, airborne: true, status: '' };
    return wait(`Đang cất cánh bay ${purpose}...`);
  };

  const countFlightCommand = (key, logs) => {
    if (bot.flightAttemptKey !== key) {
      bot.flightAttemptKey = key;
      bot.flightAttemptCount = 0;
    }
    bot.flightAttemptCount += 1;
    if (bot.flightAttemptCount >= HUNT_FLIGHT_MAX_COMMANDS) {
      bot.flightAttemptCount = 0;
      bot.nextFlightRetryAt = now() + HUNT_FLIGHT_PAUSE_MS;
      logs.push('⚠️ Lệnh bay/hạ cánh chưa được game chấp nhận sau 5 lần thử, tạm dừng 60 giây rồi thử lại (kiểm tra vật phẩm bay/trạng thái đội).');
    }
  };

  bot.ensureFlightForHunting = (ws, mapId, logs, opts = {}) => {
    const id = numOf(mapId) || curMap(ws);
    const want = !!opts.forceFly || bot.isFlyingMonsterMap(ws, id);
    const reason = opts.flyReason || 'map quái trên không';
    const t = now();
    const canSend = t - bot.lastFlightActionTs >= FLIGHT_COMMAND_GAP_MS && t >= bot.nextFlightRetryAt;
    const snap = bot.flightSnapshot(ws);
    const name = mapName(ws, id);
    const row = mapRow(ws, id);
    const tag = `(flyable=${flyText(row.flyable)}, airSafe=${flyText(row.airSafe)})`;
    if (!safeGet(ws, 'inBattle') && snap.pf && snap.ctrl) {
      if (want) {
        if (row.flyable === false) {
          once(`huntnofly:${id}`, Infinity, `⚠️ [${name}] cần bay săn (${reason}) nhưng dữ liệu game báo flyable=false, không gọi lệnh bay.`, logs);
        } else if (snap.airborne || snap.preLanding) {
          bot.flightAttemptCount = 0;
          if (bot.lastFlightLogKey !== `air:${id}`) {
            bot.lastFlightLogKey = `air:${id}`;
            logs.push(`🛫 [${name}] ${reason} -> giữ trạng thái bay để gặp quái/boss ${tag}.`);
          }
        } else if (snap.onGround && canSend && isFn(safeGet(snap.ctrl, 'beginFlying'))) {
          bot.lastFlightActionTs = t;
          try { snap.ctrl.beginFlying(snap.pf); } catch { /* counted below */ }
          countFlightCommand(`takeoff:${id}`, logs);
          logs.push(`🛫 [${name}] ${reason} -> tự động cất cánh bay lên để gặp quái/boss ${tag}.`);
        }
      } else if (snap.airborne && canSend && (snap.inAir || Number.isNaN(snap.state)) && isFn(safeGet(snap.ctrl, 'stopFlying'))) {
        bot.lastFlightActionTs = t;
        try { snap.ctrl.stopFlying(snap.pf); } catch { /* counted below */ }
        countFlightCommand(`land:${id}`, logs);
        logs.push('🛬 Tự động hạ cánh xuống đất để gặp quái.');
      } else if (snap.onGround) {
        bot.flightAttemptCount = 0;
      }
    }
    if (opts.autoCombat !== false) bot.ensureAutoCombat(ws, logs);
    return want;
  };
  bot.ensureOnGroundAndAuto = (ws, logs) => bot.ensureFlightForHunting(ws, curMap(ws), logs, {});

  bot.goNearNpc = async (ws, npcId, logs, opts = {}) => {
    await bot.ensureTables(ws);
    const id = numOf(npcId);
    const row = bot.npcTableRow(id);
    const npc = (row && row.name) || opts.npcName || `NPC #${id}`;
    let target = numOf(safeGet(row, 'posMapId') ?? safeGet(row, 'mapId'));
    if (target === 0 || target === 200) target = numOf(opts.fallbackMapId) || bot.npcMapId(id) || 0;
    const quest = opts.questName ? ` "${opts.questName}"` : '';
    const purpose = opts.purposeText ||
      (opts.purpose === 'finish' ? `đi trả nhiệm vụ${quest} cho ${npc}`
        : opts.purpose === 'take' ? `đi nhận nhiệm vụ${quest} tại ${npc}` : `đi gặp ${npc}`);
    const key = opts.journeyKey || [opts.purpose || 'npc', id, opts.questName || ''].join(':');
    const notReady = (status, extra = {}) => ({ ready: false, status, npcName: npc, ...extra });
    if (safeGet(ws, 'inBattle')) {
      bot.ensureAutoCombat(ws, logs, `⚔️ [Bay NPC] Đang trong trận, bật Auto kết thúc trận trước khi bay ${purpose}.`);
      return notReady(`Đang trong trận đấu, chờ xong trận để bay ${purpose}...`);
    }
    bot.ensureAutoCombatOff(ws, logs, `🛑 [Bay NPC] Tắt Auto chiến đấu để bay ${purpose} (tránh đánh quái dọc đường).`);
    const here = curMap(ws);
    const player = safeGet(ws, 'player') || safeGet(safeGet(ws, 'game'), 'player') || {};
    const px = numOf(player.posX ?? player.x);
    const py = numOf(player.posY ?? player.y);
    let live = null;
    if (target === 0 || target === here) {
      try { live = safeGet(ws, 'npcs')?.get?.(id) || null; } catch { live = null; }
    }
    const dist = (x, y) => Math.hypot(numOf(x) - px, numOf(y) - py);
    const met = !!live && dist(live.x, live.y) <= NPC_INTERACT_DISTANCE;
    const flight = bot.ensureNpcTravelFlight(ws, logs, { key, npcName: npc, purposeText: purpose, metNpc: met });
    if (met) return flight.proceed ? { ready: true, liveNpc: live, npcName: npc } : notReady(flight.status);
    if (!flight.proceed) return notReady(flight.status);
    const flying = !!flight.airborne;
    if (target > 0 && target !== here) {
      const tname = mapName(ws, target);
      if (bot.isSkippedMap(ws, target)) {
        bot.logSkippedMapOnce(`npc:${id}:${target}`, `⏭️ [Bay NPC] Bỏ qua ${purpose}: NPC ở [${tname}] không dịch chuyển tới được.`, logs);
        return notReady(`Bỏ qua [${tname}] vì không dịch chuyển tới được`, { skippedMap: true, mapId: target });
      }
      if (bot.teleportGate(ws, target, logs).failed) {
        return notReady(`Bỏ qua [${tname}] vì dịch chuyển thất bại`, { skippedMap: true, mapId: target });
      }
      if (bot.silentTeleport(ws, target, logs)) {
        return notReady(`Đang ${flying ? 'bay/dịch chuyển' : 'dịch chuyển'} [${mapName(ws, here)}] -> [${tname}] ${purpose}...`);
      }
      return notReady(`Chưa gửi được lệnh chuyển map tới [${tname}] ${purpose}, xem log [Chuyển Map] phía trên, bước sau thử lại...`);
    }
    const move = safeGet(ws, 'move');
    if (!live) {
      const tx = numOf(safeGet(row, 'posX') ?? safeGet(row, 'x'));
      const ty = numOf(safeGet(row, 'posY') ?? safeGet(row, 'y'));
      if (row && Number.isFinite(tx) && Number.isFinite(ty) && (tx !== 0 || ty !== 0)) {
        const d = Math.round(dist(tx, ty));
        const coords = `${Math.round(tx / 10)},${Math.round(ty / 10)}`;
        if (d > NPC_INTERACT_DISTANCE) {
          try { call(move, 'closeTo', tx, ty); } catch { /* next step tries again */ }
          bot._npcPosArriveKey = '';
          return notReady(`Đang ${flying ? 'bay' : 'đi'} tới tọa độ của ${npc} (${coords}), cách ${d}...`);
        }
        if (bot._npcPosArriveKey !== key) {
          bot._npcPosArriveKey = key;
          bot._npcPosArriveAt = now();
        }
        if (now() - bot._npcPosArriveAt >= NPC_ARRIVAL_WAIT_MS) {
          const land = bot.ensureNpcTravelFlight(ws, logs, { key, npcName: npc, purposeText: purpose, metNpc: true });
          if (!land.proceed) return notReady(land.status);
          return { ready: true, liveNpc: { id, x: tx, y: ty, name: npc }, npcName: npc, fallbackPos: true };
        }
        return notReady(`Đã tới vị trí ${npc} (${coords}), chờ tải NPC...`);
      }
      if (target === 0) {
        const note = row ? `có dòng nhưng posMapId=${safeGet(row, 'posMapId')}` : 'không có dòng';
        once(`npcmap:${id}`, 30_000, `⚠️ [Bay NPC] Không đọc được map của ${npc} (NPC ${id}): bảng NPC ${note}, nhiệm vụ không ghi fMid/sMid. Đang ở [${mapName(ws, here)}], chờ NPC xuất hiện tại đây; nếu NPC ở map khác hãy chuyển map tay tới map NPC rồi bật lại Auto.`, logs);
      }
      return notReady(`Đang ${flying ? 'bay chờ' : 'chờ'} tải ${npc} trên bản đồ, gặp NPC mới hạ cánh...`);
    }
    try { call(move, 'closeTo', live.x, live.y); } catch { /* next step tries again */ }
    return notReady(`Đang ${flying ? 'bay' : 'đi'} tới ${npc} (cách ${Math.round(dist(live.x, live.y))}), gặp NPC mới hạ cánh...`);
  };

  bot.npcBattleWait = (ws, logs, label, actionText) => {
    if (!safeGet(ws, 'inBattle')) return null;
    bot.ensureAutoCombat(ws, logs, `⚔️ [${label}] Gặp trận đánh chen ngang khi ${actionText} -> bật Auto đánh hết trận, hết trận tiếp tục đúng bước dở.`);
    return { doneAll: false, phase: `[${label}] ⚔️ Đang đánh quái chen ngang, hết trận tiếp tục ${actionText}...` };
  };

  bot.patrolForEncounter = (ws) => {
    if (safeGet(ws, 'inBattle')) return false;
    const move = safeGet(ws, 'move');
    if (!isObj(move) || !isFn(move.closeTo)) return false;
    const t = now();
    if (t - bot.lastPatrolTs < PATROL_GAP_MS) return false;
    bot.lastPatrolTs = t;
    const info = safeGet(safeGet(ws, 'stage'), 'mapInfo') || mapRow(ws, curMap(ws));
    const w = numOf(safeGet(info, 'width')) || 2000;
    const h = numOf(safeGet(info, 'height')) || 1400;
    const p = safeGet(ws, 'player') || {};
    const x0 = numOf(p.posX ?? p.x) || 500;
    const y0 = numOf(p.posY ?? p.y) || 500;
    const rnd = bot.random || Math.random;
    const a = rnd() * Math.PI * 2;
    const d = 180 + rnd() * 100;
    const clamp = (v, hi) => Math.round(Math.max(PATROL_EDGE, Math.min(hi - PATROL_EDGE, v)));
    const x = clamp(x0 + Math.cos(a) * d, w);
    const y = clamp(y0 + Math.sin(a) * d, h);
    try { move.closeTo(x, y); } catch { /* the next patrol tries again */ }
    return { x, y };
  };

  // Accepts the older (ws, on, logs) form some callers still use.
  bot.ensureAutoCombat = (ws, logs, reason) => {
    if (typeof logs === 'boolean') {
      const on = logs;
      return on ? bot.ensureAutoCombat(ws, reason) : bot.ensureAutoCombatOff(ws, reason);
    }
    const auto = safeGet(safeGet(ws, 'game'), 'auto');
    if (!isObj(auto) || auto.auto !== false || !isFn(auto.startAuto)) return false;
    try {
      auto.startAuto();
      if (isFn(auto.hidePanel)) auto.hidePanel();
    } catch {
      return false;
    }
    if (Array.isArray(logs)) {
      if (reason) logs.push(reason);
      else once('auto:on', AUTO_COMBAT_LOG_GAP_MS, '⚔️ Đã tự động BẬT Auto chiến đấu.', logs);
    }
    return true;
  };
  bot.ensureAutoCombatOff = (ws, logs, reason) => {
    const auto = safeGet(safeGet(ws, 'game'), 'auto');
    if (!isObj(auto) || auto.auto !== true || !isFn(auto.stopAuto)) return false;
    try { auto.stopAuto(); } catch { return false; }
    if (Array.isArray(logs)) {
      if (reason) logs.push(reason);
      else once('auto:off', AUTO_COMBAT_LOG_GAP_MS, '🛑 Đã TẮT Auto chiến đấu.', logs);
    }
    return true;
  };
}
