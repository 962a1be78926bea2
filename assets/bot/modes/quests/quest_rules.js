// The quest lines' shared rules: their state block, the command gate, stops and set-asides,
// listings of held and takeable quests, the skip rules, item chains, diagnostics and stats.
import CHAINS from '../../data/quest_chains.json' with { type: 'json' };
import { foldText, isFn, isObj, numOf, safeGet } from '../../services/util.js';
import { collectionValues, tableEntries } from '../../services/table_shapes.js';
import { foldedTokens } from '../../services/quest_maps.js';
import { TECH_MARK } from '../../services/movement.js';

export const QUEST_TYPE_NEWHAND = 1;
export const QUEST_TYPE_MAIN = 2;
export const QUEST_TYPE_WORLD = 4;
export const QUEST_TYPE_LOOP = 7;
export const QUEST_TYPE_GROWUP = 10;
export const QUEST_TYPE_CALLBOARD = 9;
export const QUEST_EMPTY_RESCAN_MAX = 3;
export const QUEST_EMPTY_RESCAN_GAP_MS = 4000;
export const QUEST_CMD_WAIT_MS = 6000;
export const QUEST_CMD_MAX_ATTEMPTS = 3;
export const ITEM_FARM_MAX_MS = 30 * 60_000;
export const ITEM_FARM_MAX_BATTLES = 200;
export const ITEM_FARM_BLOCK_MS = 30 * 60_000;
export const ITEM_FARM_BUY_SILVER_MAX = 200000;
export const HUNT_GROUND_NO_ENCOUNTER_MS = 45000;
export const HUNT_FLY_NO_ENCOUNTER_MS = 90000;
export const HUNT_ALTITUDE_SWITCH_MAX = 6;
export const ST_CAN_FINISH = 104;
export const BOOK_MAX = 25;
// The statistics' counts of takeable quests are scanned afresh at least this often, and at once
// when the level or the book changes.
export const STATS_TAKEABLE_MAX_AGE_MS = 3000;
// How long an unreadable quest table is waited for before the line stops (without ending the job).
export const QUEST_TABLE_WAIT_MS = 3 * 60_000;
export const QUEST_ITEM_CHAIN_FALLBACKS = CHAINS.QUEST_ITEM_CHAIN_FALLBACKS;
export const QUEST_CHAIN_DELIVERY_ITEMS = CHAINS.QUEST_CHAIN_DELIVERY_ITEMS;
export const QUEST_TYPE_NAMES = {
  1: 'Tân Thủ', 2: 'Chính', 3: 'Gia Tộc', 4: 'Phụ', 5: 'Kinh Doanh', 6: 'Hàng Ngày', 7: 'Vòng', 8: 'Khiêu Chiến',
  9: 'Treo Thưởng', 10: 'Trưởng Thành', 11: 'Bang Hội', 12: 'Kỳ Ngộ',
};
export const questTypeNameVi = (t) => QUEST_TYPE_NAMES[numOf(t)] || `type ${t}`;

// An array is taken as given (the frame passes the line's list); a number maps to its line.
export function questModeTypes(type) {
  if (Array.isArray(type)) return type.map(numOf).filter((t) => t > 0);
  const t = numOf(type);
  if (t === QUEST_TYPE_MAIN) return [2, 1];
  if (t === QUEST_TYPE_WORLD) return [4, 10];
  return [t];
}

// The run modes of the loop quests: only they are told about the Trừ Ma loop.
const LOOP_RUN_MODES = new Set(['tru_ma_only', 'than_tu_only']);
export const isLoopLabel = (label) => /Trừ Ma|Thần Tu/u.test(String(label ?? ''));
export const isLineLabel = (label) => label === 'Nhiệm Vụ Chính' || label === 'Nhiệm Vụ Phụ';
export const qidOf = (q) => numOf(safeGet(safeGet(q, 'data'), 'id') ?? safeGet(q, 'id'));
export const qnameOf = (q) => String(safeGet(safeGet(q, 'data'), 'name') ?? safeGet(q, 'name') ?? `#${qidOf(q)}`);
export const qtypeOf = (q) => numOf(safeGet(safeGet(q, 'data'), 'type') ?? safeGet(q, 'type'));
export const dataOf = (q) => safeGet(q, 'data') || {};
export const stopPhase = (reason) => (String(reason).startsWith('⛔') ? String(reason) : `⛔ ${reason}`);

/** Shortest time between two quest discovery pictures of the same mode. */
export const QUEST_DISCOVERY_LOG_GAP_MS = 20_000;

export function freshOtherQuestState() {
  return {
    discoveryKey: '', discoveryAt: 0, discoveryLoop: false, stoppedKey: '', stopReason: '', stopLabel: '', pendingKey: '', pendingAttempts: 0, pendingAt: 0,
    repairKey: '', repairAt: 0, loopStatusKey: '', lastLabel: '', emptyKey: '', emptyAttempts: 0, emptyNextAt: 0,
    mainRescanAttempts: 0, mainRescanNextAt: 0, mainPrioLogKey: '', availScanLogKey: '',
    huntKey: '', huntMode: '', huntSince: 0, huntHave: -1, huntSwitches: 0, huntLoggedKey: '', truMaBossSearch: null,
    itemFarm: null, itemFarmBlocked: {}, itemChainCache: {}, itemChainLogKey: '', questClassLogKey: '', fallbackMapLogKey: '',
    friendSkipLogKeys: {}, keyFormulaSkipLogKeys: {}, sideWindowUntil: 0,
    // The main-and-side switch: main's last stop key and what main work looked like then.
    mainStoppedKey: '', mainStopWorkKey: '',
    // Hunt auto-combat switches already told (switch kind → hunt key).
    autoToldKeys: {},
    // Stops already logged (once per key, apart from the last stop the frame may clear).
    stopLogged: {}, onceKeys: {}, hunts: {}, triedMaps: {}, journeys: {}, tableWaitSince: 0, petCatch: null,
    // When the last quest command went out: the merchant starts no cycle right after one.
    lastCommandAt: 0,
  };
}

export function install(bot) {
  bot.QUEST_ITEM_CHAIN_FALLBACKS = QUEST_ITEM_CHAIN_FALLBACKS;
  bot.QUEST_CHAIN_DELIVERY_ITEMS = QUEST_CHAIN_DELIVERY_ITEMS;
  bot.otherQuestState = freshOtherQuestState();
  bot.resetOtherQuestFlag = () => {
    bot.otherQuestState = freshOtherQuestState();
    if (isFn(bot.resetPetCatchState)) bot.resetPetCatchState();
  };
  const st = () => bot.otherQuestState;
  const now = () => bot.clock.now();
  bot.questOnce = (key, line, logs) => {
    if (st().onceKeys[key]) return false;
    st().onceKeys[key] = 1;
    if (Array.isArray(logs) && line) logs.push(line);
    return true;
  };

  bot.otherQuestStop = (key, reason, logs, label = '') => {
    const s = st();
    s.stoppedKey = key;
    s.stopReason = reason;
    s.stopLabel = label;
    if (!s.stopLogged[key]) {
      s.stopLogged[key] = 1;
      if (Array.isArray(logs)) logs.push(`⛔ ${reason}`);
    }
    // The phase carries the stop mark, so the worker and a wrapping job tell it from work.
    return { doneAll: true, stopped: true, blockedQuest: false, chainQuest: false, finished: false, phase: stopPhase(reason) };
  };
  bot.questResult = (phase, extra = {}) => ({ doneAll: false, stopped: false, blockedQuest: false, chainQuest: false, finished: false, phase, ...extra });

  bot.questCommandGate = (key) => {
    const s = st();
    if (s.pendingKey !== key) { s.pendingKey = key; s.pendingAttempts = 0; s.pendingAt = 0; }
    if (s.pendingAttempts > 0 && now() - s.pendingAt < QUEST_CMD_WAIT_MS) return { waiting: true, attempts: s.pendingAttempts };
    if (s.pendingAttempts >= QUEST_CMD_MAX_ATTEMPTS) return { exhausted: true, attempts: s.pendingAttempts };
    s.pendingAttempts += 1;
    s.pendingAt = now();
    s.lastCommandAt = s.pendingAt;
    return { allowed: true, attempts: s.pendingAttempts };
  };
  bot.clearQuestCommand = (key) => {
    const s = st();
    if (!key || s.pendingKey === key || s.pendingKey.startsWith(key)) { s.pendingKey = ''; s.pendingAttempts = 0; s.pendingAt = 0; }
  };
  bot.giveBackQuestCommand = (key) => {
    const s = st();
    if (s.pendingKey === key && s.pendingAttempts > 0) { s.pendingAttempts -= 1; s.pendingAt = 0; }
  };

  bot.itemFarmBlockedInfo = (q) => {
    const id = qidOf(q);
    const e = st().itemFarmBlocked[id];
    if (!e) return null;
    if (numOf(e.until) > now()) return e;
    delete st().itemFarmBlocked[id];
    return null;
  };
  // Sets a quest aside: it is skipped until the time passes and another quest is worked.
  bot.setQuestAside = (q, ms, reason, logs, line, phase) => {
    st().itemFarmBlocked[qidOf(q)] = { until: now() + ms, reason };
    if (line && Array.isArray(logs)) logs.push(line);
    return bot.questResult(phase || reason, { blockedQuest: true });
  };

  // ---- the book and the tables
  const questsApi = (ws) => safeGet(safeGet(ws, 'game'), 'quests');
  const tablesOf = (ws) => safeGet(questsApi(ws), 'tables');
  bot.bookQuests = (ws) => collectionValues(safeGet(safeGet(questsApi(ws), 'book'), 'questList')).filter(isObj);
  bot.bookCount = (ws) => bot.bookQuests(ws).length;
  bot.isQuestHeld = (ws, id) => bot.bookQuests(ws).some((q) => qidOf(q) === numOf(id));
  const doneQuest = (ws, q) => numOf(safeGet(q, 'state')) === ST_CAN_FINISH || bot.getQuestProgress(q, ws).done;

  bot.questsOfTypes = (ws, types) => {
    const list = bot.bookQuests(ws).filter((q) => types.includes(qtypeOf(q)));
    const rank = (q) => [types.indexOf(qtypeOf(q)), doneQuest(ws, q) ? 0 : 1, qidOf(q)];
    return list.map((q) => [rank(q), q]).sort((a, b) => a[0][0] - b[0][0] || a[0][1] - b[0][1] || a[0][2] - b[0][2]).map((x) => x[1]);
  };
  bot.heldNonCallboardQuests = (ws) => bot.bookQuests(ws).filter((q) => qtypeOf(q) !== QUEST_TYPE_CALLBOARD);

  const callT = (obj, name, ...args) => {
    const f = safeGet(obj, name);
    if (!isFn(f)) return undefined;
    try { return f.apply(obj, args); } catch { return undefined; }
  };
  bot.questFullData = (ws, id) => {
    const t = tablesOf(ws);
    return callT(t, 'fullData', numOf(id)) || null;
  };
  bot.questIdsOfType = (ws, type) => {
    const t = tablesOf(ws);
    if (!isObj(t)) return [];
    const want = numOf(type);
    const direct = callT(t, 'idsOfType', want);
    if (Array.isArray(direct)) return direct.map(numOf).filter((n) => n > 0);
    for (const k of ['allIds', 'ids', 'questIds']) {
      const v = safeGet(t, k);
      const list = isFn(v) ? callT(t, k) : v;
      if (Array.isArray(list)) return list.map(numOf).filter((id) => id > 0 && qtypeOf(bot.questFullData(ws, id)) === want);
    }
    for (const k of ['quests', 'questList', 'questData', 'data', 'list', 'byId']) {
      const v = safeGet(t, k);
      if (!isObj(v)) continue;
      const ids = [];
      for (const [key, row] of tableEntries(v)) {
        const d = safeGet(row, 'data') || row;
        if (numOf(safeGet(d, 'type')) === want) ids.push(numOf(safeGet(d, 'id') ?? key));
      }
      if (ids.length) return ids.filter((n) => n > 0);
    }
    return [];
  };
  bot.questFacts = (ws) => {
    const p = safeGet(safeGet(ws, 'game'), 'player') || {};
    return {
      level: numOf(p.level), levelRe: numOf(p.levelRe ?? p.rebirthLevel), gender: numOf(p.gender), classId: numOf(p.classId ?? p.job),
      haveItem: (type, itemId, num) => numOf(callT(safeGet(ws, 'game'), 'itemNum', numOf(type) || 29, numOf(itemId))) >= (numOf(num) || 1),
    };
  };
  bot.isQuestFinished = (ws, id) => callT(safeGet(questsApi(ws), 'book'), 'isFinished', numOf(id)) === true;
  bot.canTakeRejectReason = (ws, full) => {
    const d = dataOf(full);
    const id = numOf(d.id);
    if (!id) return 'không có dữ liệu bảng quest';
    if (bot.isQuestHeld(ws, id)) return 'đang giữ';
    if (bot.isQuestFinished(ws, id)) return 'đã hoàn thành';
    const f = bot.questFacts(ws);
    const level = numOf(d.isRebirth) > 0 ? f.levelRe : f.level;
    if (level < numOf(d.minLevel)) return `thiếu cấp (cần ${numOf(d.minLevel)}, hiện ${level})`;
    if (numOf(d.maxLevel) > 0 && level > numOf(d.maxLevel)) return `quá cấp (tối đa ${numOf(d.maxLevel)}, hiện ${level})`;
    if (d.gender !== undefined && numOf(d.gender) !== 2 && numOf(d.gender) !== f.gender) return 'không đúng giới tính nhân vật';
    if (d.reqClass && d.reqClass !== 'all' && !String(d.reqClass).includes(`|${f.classId}|`)) return 'không đúng phái nhân vật';
    const pre = bot.questPreRows(ws, full);
    for (const p of pre.filter((r) => numOf(r.kind) === 1)) {
      if (!f.haveItem(p.type, p.itemId, p.num)) return `thiếu vật phẩm tiền lệ #${numOf(p.itemId)} x${numOf(p.num) || 1}`;
    }
    const preQ = pre.filter((r) => numOf(r.kind) === 2).map((r) => numOf(r.itemId));
    if (preQ.length) {
      if (numOf(d.preQuestType) === 2) {
        if (!preQ.some((x) => bot.isQuestFinished(ws, x))) return 'chưa thỏa điều kiện nhiệm vụ tiền lệ (preQuestType=2)';
      } else {
        const miss = preQ.find((x) => !bot.isQuestFinished(ws, x));
        if (miss) return `chưa xong nhiệm vụ tiền lệ #${miss}`;
      }
    }
    return '';
  };
  bot.questPreRows = (ws, full) => {
    const own = safeGet(full, 'pre');
    if (Array.isArray(own)) return own;
    const got = callT(tablesOf(ws), 'pre', qidOf(full));
    return Array.isArray(got) ? got : collectionValues(got);
  };
  bot.canTakeQuestId = (ws, id) => {
    const api = questsApi(ws);
    if (isFn(safeGet(api, 'canTake'))) return callT(api, 'canTake', numOf(id)) === true;
    const book = safeGet(api, 'book');
    if (isFn(safeGet(book, 'canTake'))) return callT(book, 'canTake', numOf(id), bot.questFacts(ws)) === true;
    return bot.canTakeRejectReason(ws, bot.questFullData(ws, id)) === '';
  };
  bot.canTakeQuestsOfType = (ws, type) => {
    const out = [];
    for (const id of bot.questIdsOfType(ws, type)) {
      if (bot.isQuestHeld(ws, id)) continue;
      const full = bot.questFullData(ws, id);
      if (!full || qtypeOf(full) !== numOf(type) || !bot.canTakeQuestId(ws, id)) continue;
      out.push(full);
    }
    return out.sort((a, b) => numOf(dataOf(a).minLevel) - numOf(dataOf(b).minLevel) || qidOf(a) - qidOf(b));
  };
  // `memo` (a Map by type, optional) shares one scan of the quest table between the readers of
  // one moment: the statistics ask for the same types twice in every step.
  const takeableOfType = (ws, t, memo) => {
    if (!memo) return bot.canTakeQuestsOfType(ws, t);
    if (!memo.has(t)) memo.set(t, bot.canTakeQuestsOfType(ws, t));
    return memo.get(t);
  };
  bot.canTakeQuestsOfTypes = (ws, types, memo) => types.flatMap((t) => takeableOfType(ws, t, memo));
  bot.availableQuestTabRows = (ws, memo) => [1, 2, 4, 10].map((t) => {
    const list = takeableOfType(ws, t, memo);
    return { type: t, name: questTypeNameVi(t), count: list.length, first: list.slice(0, 5).map((q) => ({ id: qidOf(q), name: qnameOf(q) })) };
  });

  // ---- skip rules
  bot.isSkippedKeyFormulaQuest = (q) => /^cong thuc chia khoa [1-5]$/u.test(foldedTokens(qnameOf(q)).join(' '));
  bot.isFriendQuest = (q) => /^ket giao \d+ nguoi ban$/u.test(foldedTokens(qnameOf(q)).join(' '));
  bot.firstOpenRow = (ws, q) => bot.getQuestProgress(q, ws).rows.find((r) => !r.done) || null;
  bot.questSkipInfo = (ws, q) => {
    const prog = bot.getQuestProgress(q, ws);
    const row = prog.done ? null : prog.rows.find((r) => !r.done);
    const verdict = (mapId) => ({ skip: mapId > 0, mapId, mapName: mapId > 0 ? bot.mapNameOf(ws, mapId) : '' });
    // An item a quest boss holds is fetched on the boss's map: that map is the target.
    const itemBoss = row && row.kind === 'item' && isFn(bot.questBossItemDef) ? bot.questBossItemDef(ws, q, row, '') : null;
    if (itemBoss && numOf(itemBoss.mapId) > 0 && bot.isSkippedMap(ws, itemBoss.mapId)) return verdict(numOf(itemBoss.mapId));
    // Likewise a boss NPC a line quest's kill is fought at.
    const lineLabel = [2, 1].includes(qtypeOf(q)) ? 'Nhiệm Vụ Chính' : [4, 10].includes(qtypeOf(q)) ? 'Nhiệm Vụ Phụ' : '';
    const killBoss = row && row.kind === 'kill' && lineLabel && isFn(bot.questBossDef) ? bot.questBossDef(ws, q, row, lineLabel) : null;
    if (killBoss && numOf(killBoss.mapId) > 0 && bot.isSkippedMap(ws, killBoss.mapId)) return verdict(numOf(killBoss.mapId));
    if (!row || (row.kind !== 'kill' && row.kind !== 'pet')) {
      const d = dataOf(q);
      const fm = bot.npcMapId(d.finishNpc) || numOf(d.fMid ?? safeGet(q, 'fMid'));
      return verdict(numOf(d.finishNpc) > 0 && bot.isSkippedMap(ws, fm) ? fm : 0);
    }
    let cands;
    if (row.kind === 'kill') cands = bot.killMapCandidates(ws, q, row, '');
    else {
      const maps = bot.findMapsForCreature(row.itemId);
      const pm = numOf(safeGet(safeGet(q, 'pos'), 'map'));
      if (pm > 0 && bot.isFieldMonsterMap(ws, pm)) maps.push(pm);
      cands = maps.map((m) => ({ mapId: m, source: 'pet' }));
    }
    if (!cands.length || bot.chooseOrderedCandidateMap(ws, cands)) return verdict(0);
    return verdict(cands[0].mapId);
  };
  // The start NPC's map as the journey to take it would travel there (the NPC row, else sMid).
  bot.questStartMap = (q) => {
    const d = dataOf(q);
    const row = bot.npcTableRow(d.startNpc);
    let m = numOf(safeGet(row, 'posMapId') ?? safeGet(row, 'mapId'));
    if (m === 0 || m === 200) m = numOf(d.sMid ?? safeGet(q, 'sMid')) || bot.npcMapId(d.startNpc);
    return m;
  };
  // The finish NPC's map, read the same way as the journey to turn the quest in reads it.
  bot.questFinishMap = (q) => {
    const d = dataOf(q);
    const row = bot.npcTableRow(d.finishNpc);
    let m = numOf(safeGet(row, 'posMapId') ?? safeGet(row, 'mapId'));
    if (m === 0 || m === 200) m = numOf(d.fMid ?? safeGet(q, 'fMid')) || bot.npcMapId(d.finishNpc);
    return m;
  };

  // ---- item chains
  const awardItems = (ws, full) => {
    let rows = safeGet(full, 'award') ?? callT(tablesOf(ws), 'awardOf', qidOf(full)) ?? dataOf(full).award;
    if (typeof rows === 'string') { try { rows = JSON.parse(rows); } catch { rows = []; } }
    return collectionValues(rows).filter((r) => isObj(r) && (numOf(r.kind) === 1 || r.kind === undefined)).map((r) => numOf(r.itemId ?? r.id));
  };
  bot.questChainIdsTo = (ws, questId) => {
    const walk = (id, seen) => {
      if (seen.has(id) || seen.size >= 60) return [];
      seen.add(id);
      const full = bot.questFullData(ws, id);
      const pres = bot.questPreRows(ws, full || { id }).filter((r) => numOf(r.kind) === 2).map((r) => numOf(r.itemId));
      if (!pres.length) return [id];
      const branches = pres.map((p) => walk(p, new Set(seen)));
      const live = branches.find((b) => b.some((x) => bot.isQuestHeld(ws, x) || bot.canTakeQuestId(ws, x)));
      return [...(live || branches[0] || []), id];
    };
    return walk(numOf(questId), new Set());
  };
  bot.questChainNextQuest = (ws, chain, onlyId) => {
    const ids = onlyId ? [numOf(onlyId)] : chain.chainIds || [];
    const held = ids.map((id) => bot.bookQuests(ws).find((q) => qidOf(q) === id)).find(Boolean);
    if (held) return { q: held, held: true };
    for (const id of ids) {
      if (bot.isQuestHeld(ws, id) || bot.isQuestFinished(ws, id) || !bot.canTakeQuestId(ws, id)) continue;
      const full = bot.questFullData(ws, id);
      if (full && !bot.isSkippedKeyFormulaQuest(full)) return { q: full, held: false };
    }
    return null;
  };
  bot.questItemChainFor = (ws, q, row) => {
    const item = numOf(row.itemId);
    const fixed = QUEST_ITEM_CHAIN_FALLBACKS[item];
    if (fixed && !fixed.chainIds.includes(qidOf(q))) return { ...fixed, itemId: item, fixed: true };
    const key = `${qidOf(q)}:${item}`;
    const cached = st().itemChainCache[key];
    if (cached && now() - cached.at < 60_000) return cached.chain;
    const chains = [];
    for (const t of [2, 1, 4, 10]) {
      for (const id of bot.questIdsOfType(ws, t)) {
        if (id === qidOf(q)) continue;
        const full = bot.questFullData(ws, id);
        if (!full || !awardItems(ws, full).includes(item)) continue;
        const ids = bot.questChainIdsTo(ws, id);
        if (ids.includes(qidOf(q))) continue;
        const c = { itemId: item, itemName: row.name, awardQuestId: id, awardQuestName: qnameOf(full), chainIds: ids, fixed: false };
        c.hasNext = !!bot.questChainNextQuest(ws, c);
        chains.push(c);
      }
    }
    chains.sort((a, b) => (b.hasNext ? 1 : 0) - (a.hasNext ? 1 : 0) || a.chainIds.length - b.chainIds.length);
    const chain = chains[0] || null;
    st().itemChainCache[key] = { at: now(), chain };
    return chain;
  };
  bot.questItemChainPlan = (ws, quests) => {
    for (const q of quests) {
      if (bot.isFriendQuest(q)) continue;
      const prog = bot.getQuestProgress(q, ws);
      if (prog.done) continue;
      const row = prog.rows.find((r) => !r.done);
      if (!row || row.kind !== 'item') continue;
      const chain = bot.questItemChainFor(ws, q, row);
      if (!chain) continue;
      if (!chain.fixed && (bot.MAIN_QUEST_FALLBACKS.item || {})[`${qidOf(q)}:${row.itemId}`]) continue;
      const next = bot.questChainNextQuest(ws, chain);
      // A next quest that is set aside is no plan: the line goes on with other quests.
      if (next && bot.itemFarmBlockedInfo(next.q)) continue;
      if (next && (bot.isSkippedKeyFormulaQuest(next.q) || bot.isFriendQuest(next.q))) continue;
      if (!next && !chain.fixed) {
        const preItem = chain.chainIds.map((id) => bot.questPreRows(ws, bot.questFullData(ws, id) || { id })).flat()
          .find((r) => numOf(r.kind) === 1);
        if (!preItem) continue;
        return { base: q, row, chain, next: null, preItemId: numOf(preItem.itemId), preItemNum: numOf(preItem.num) || 1 };
      }
      return { base: q, row, chain, next };
    }
    return null;
  };

  // ---- diagnostics
  bot.questDiagText = (q, ws) => {
    const d = dataOf(q);
    const rows = bot.getQuestProgress(q, ws).rows;
    const req = rows.length ? rows.map((r) => `${r.kind}:${r.name} ${r.have}/${r.need}`).join(', ') : 'không require (nói chuyện)';
    return `questId=${qidOf(q)}, tên="${qnameOf(q)}", type=${qtypeOf(q)}, subType=${d.subType || '-'}, state=${numOf(safeGet(q, 'state'))}, at=${numOf(d.at)}, startNpc=${numOf(d.startNpc)}, finishNpc=${numOf(d.finishNpc)}, require=[${req}]`;
  };
  // The ids and states behind a quest's stop or skip, for a report: one technical line per quest,
  // so the player's sentence stays free of them.
  bot.questDiagOnce = (q, ws, logs, label) => {
    const key = `diag:${qidOf(q)}`;
    if (st().onceKeys[key] || !Array.isArray(logs)) return;
    st().onceKeys[key] = 1;
    logs.push(`${TECH_MARK}[${label}] Chi tiết nhiệm vụ "${qnameOf(q)}": ${bot.questDiagText(q, ws)}`);
  };
  bot.questBookDiagText = (ws, types) => {
    const held = bot.heldNonCallboardQuests(ws).map((q) => `#${qidOf(q)} "${qnameOf(q)}"`).join('; ') || 'không';
    const per = types.map((t) => {
      const list = bot.canTakeQuestsOfType(ws, t);
      return `${questTypeNameVi(t)} ${list.length}${list.length ? ` (${list.slice(0, 5).map(qnameOf).join(', ')})` : ''}`;
    }).join('; ');
    const reasons = {};
    const near = [];
    const level = bot.questFacts(ws).level;
    for (const t of types) {
      const cands = [];
      for (const id of bot.questIdsOfType(ws, t)) {
        const full = bot.questFullData(ws, id);
        const why = bot.canTakeRejectReason(ws, full);
        if (why) { const k = why.replace(/\d+/gu, 'n'); reasons[k] = (reasons[k] || 0) + 1; }
        if (full) cands.push(full);
      }
      cands.sort((a, b) => Math.abs(numOf(dataOf(a).minLevel) - level) - Math.abs(numOf(dataOf(b).minLevel) - level));
      near.push(...cands.slice(0, 2).map((c) => `"${qnameOf(c)}" cấp ${numOf(dataOf(c).minLevel)}`));
    }
    const top = Object.entries(reasons).sort((a, b) => b[1] - a[1]).slice(0, 4).map(([k, n]) => `${k} x${n}`).join(', ') || 'không';
    return `đang giữ: ${held}; có thể nhận: ${per}; lý do không nhận: ${top}; gần cấp: ${near.join(', ') || 'không'}; sổ ${bot.bookCount(ws)}/25, cấp ${level}`;
  };

  // Main work for the main-and-side switch: a held main-line quest or a takeable one that is
  // neither skipped nor set aside.
  const mainWorkable = (ws) => {
    const ok = (q) => !bot.isSkippedKeyFormulaQuest(q) && !bot.isFriendQuest(q) && !bot.itemFarmBlockedInfo(q) && !bot.questSkipInfo(ws, q).skip;
    const held = bot.questsOfTypes(ws, [2, 1]).filter(ok);
    const takeable = bot.canTakeQuestsOfTypes(ws, [2, 1]).filter((q) => ok(q) && !bot.isSkippedMap(ws, bot.questStartMap(q)));
    return { held, takeable };
  };
  bot.otherQuestHasMainWork = (ws) => {
    const { held, takeable } = mainWorkable(ws);
    return held.length > 0 || takeable.length > 0;
  };
  // What main work looks like now: '' when there is none, else the held and takeable main ids
  // with their progress, and the maps skipped at this moment. The main-and-side switch retries
  // a main line that just stopped only when this changes: the bare "some main work" answer
  // stays true while main keeps stopping on a target the predicate does not see.
  bot.otherQuestMainWorkKey = (ws) => {
    const { held, takeable } = mainWorkable(ws);
    if (!held.length && !takeable.length) return '';
    const progress = (q) => bot.getQuestProgress(q, ws).rows.map((r) => r.have).join('.');
    const skipped = Object.keys(bot.unreachableMaps || {}).map(numOf).filter((m) => bot.isSkippedMap(ws, m)).sort((a, b) => a - b);
    return JSON.stringify([held.map((q) => `${qidOf(q)}:${numOf(safeGet(q, 'state'))}:${progress(q)}`), takeable.map(qidOf), skipped]);
  };

  bot.maybeLogQuestDiscovery = (ws, cfg, logs) => {
    const out = Array.isArray(logs) ? logs : Array.isArray(cfg) ? cfg : null;
    if (!out) return;
    const held = bot.heldNonCallboardQuests(ws);
    const tab = bot.availableQuestTabRows(ws);
    // The map stays out of the key: travelling alone is no discovery worth two long lines.
    const loopMode = LOOP_RUN_MODES.has(safeGet(cfg, 'runMode'));
    const key = JSON.stringify([held.map((q) => [qidOf(q), qtypeOf(q), numOf(safeGet(q, 'state'))]), tab.map((t) => t.first.map((x) => x.id)), loopMode]);
    const s = st();
    if (s.discoveryKey === key) return;
    // A quest just taken changes state and the tab fills in over the next steps: within one mode
    // the picture is told at most once per gap, then as it stands.
    const t = now();
    if (s.discoveryKey && s.discoveryLoop === loopMode && t - s.discoveryAt < QUEST_DISCOVERY_LOG_GAP_MS) return;
    s.discoveryKey = key;
    s.discoveryAt = t;
    s.discoveryLoop = loopMode;
    if (loopMode) {
      const npc3 = !!bot.npcTableRow(3);
      out.push(`🧭 [Khám phá NV] Trừ Ma: chưa thấy nhiệm vụ vòng; NPC 3 ${npc3 ? 'có trong bảng' : 'không có trong bảng'}${safeGet(ws, 'npcs')?.has?.(3) ? ', có trên map' : ''}; quest con: không.`);
    }
    const total = tab.reduce((n, t) => n + t.count, 0);
    const per = tab.map((t) => `${t.name} ${t.count}${t.first.length ? ` (${t.first.map((x) => x.name).join(', ')})` : ''}`).join('; ');
    const heldText = held.map((q) => `#${qidOf(q)} "${qnameOf(q)}" [${questTypeNameVi(qtypeOf(q))}] state=${numOf(safeGet(q, 'state'))}`).join('; ') || 'không';
    out.push(`🧭 [Khám phá NV] Đang giữ ngoài treo thưởng (${held.length}): ${heldText}. Tab "Nhiệm vụ có thể nhận" tổng ${total}: ${per}. Sổ ${bot.bookCount(ws)}/25, cấp ${bot.questFacts(ws).level}.`);
  };

  const entry = (ws, q) => {
    const d = dataOf(q);
    return {
      id: qidOf(q), name: qnameOf(q), state: numOf(safeGet(q, 'state')),
      reqs: bot.getQuestProgress(q, ws).rows.map((r) => ({ kind: r.kind, name: r.name, have: r.have, need: r.need })),
      finishNpcName: String(d.fName ?? safeGet(q, 'fName') ?? ''), finishNpc: numOf(d.finishNpc),
    };
  };
  // One scan of the quest table serves the statistics of several steps while nothing it depends
  // on moved: the world, the level and the quests held.
  bot.statsTakeable = { ws: null, key: '', at: 0, memo: null };
  const statsMemo = (ws) => {
    const p = safeGet(safeGet(ws, 'game'), 'player') || {};
    const key = `${numOf(p.level)}|${numOf(p.levelRe ?? p.rebirthLevel)}|${bot.bookQuests(ws).map(qidOf).sort((a, b) => a - b).join(',')}`;
    const t = now();
    const s = bot.statsTakeable;
    if (s.ws !== ws || s.key !== key || t < s.at || t - s.at >= STATS_TAKEABLE_MAX_AGE_MS) {
      bot.statsTakeable = { ws, key, at: t, memo: new Map() };
    }
    return bot.statsTakeable.memo;
  };
  bot.collectOtherQuestStats = (ws) => {
    const out = questLineStats(ws);
    try {
      Object.assign(out, bot.loopQuestStats(ws));
    } catch { /* the empty loop records stand */ }
    return out;
  };
  const questLineStats = (ws) => {
    const loop = { loopId: 0, loopName: '', ft: 0, num: 0, finished: false, child: null };
    try {
      const memo = statsMemo(ws);
      const line = (types) => {
        const held = bot.questsOfTypes(ws, types);
        return { held: held.length, canTake: bot.canTakeQuestsOfTypes(ws, types, memo).length, current: held[0] ? entry(ws, held[0]) : null };
      };
      const mainTypes = new Set([1, 2, 4, 10]);
      return {
        truMa: { ...loop }, thanTu: { ...loop }, main: line([2, 1]), side: line([4, 10]),
        heldOther: bot.heldNonCallboardQuests(ws).filter((q) => !mainTypes.has(qtypeOf(q)))
          .map((q) => ({ id: qidOf(q), name: qnameOf(q), type: qtypeOf(q), typeName: questTypeNameVi(qtypeOf(q)), state: numOf(safeGet(q, 'state')) })),
        availableTab: bot.availableQuestTabRows(ws, memo),
        stopReason: st().stopReason, lastLabel: st().lastLabel, petCatch: isFn(bot.petCatchStats) ? bot.petCatchStats(ws) : null,
      };
    } catch {
      const empty = { held: 0, canTake: 0, current: null };
      return { truMa: { ...loop }, thanTu: { ...loop }, main: empty, side: { ...empty }, heldOther: [], availableTab: [], stopReason: '', lastLabel: '', petCatch: null };
    }
  };
}
export { foldText };
