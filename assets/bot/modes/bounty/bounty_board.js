// Bounty board access shared by both bounty variants: the daily redraw counter, opening the
// board (remote read with its fallback to the NPC), finish pacing and the remote turn-in.
import { errText, numOf, safeGet } from '../../services/util.js';

export const QUEST_TYPE_CALLBOARD = 9;
export const MAX_QUEST_NUM = 25;
export const ITEM_CALLBOARD = [731, 1330, 1331, 1332, 1333, 1335];
export const CALLBOARD_NPC_ID = 568;
export const CALLBOARD_DAILY_REFRESH_LIMIT = 1000;
export const BOARD_READ_GAP_MS = 560;
export const RATE_RETRY_MS = 600;
export const FINISH_GAP_MS = 1050;
export const REMOTE_BLOCK_MS = 120_000;
export const LIMIT_SUSPECT_WAIT_MS = 60_000;
export const LIMIT_SUSPECT_BELOW = 950;
// The bot's usual bound for a game read; a lost answer must not hang the step.
export const BOARD_CALL_WAIT_MS = 8_000;
const RATE_TEXT = /(within|500\s*ms|rate|busy|timeout)/i;
const NEAR_LIMIT_LEFT = [100, 50, 10];

export function callboardDayKey(t) {
  const d = new Date(t);
  return `${d.getFullYear()}-${d.getMonth() + 1}-${d.getDate()}`;
}

// What a board shows, to tell whether a redraw whose answer was lost took place.
export function boardKeyOf(data) {
  try {
    return JSON.stringify(Object.entries(data || {}).sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)));
  } catch {
    return '';
  }
}

export const freshBountyFilterState = () => ({
  refreshes: 0, logKey: '', boardLogKey: '', pendingBoard: null, lostRedraw: null, refreshDay: '', dailyRefreshes: 0,
  dailyLimitHitDay: '', dailyWarnedAt: 0, limitSuspectAt: 0, limitRetriedDay: '', limitLoggedKey: '',
  suspectLoggedDay: '', turninBatch: null,
});

export function install(bot) {
  bot.bountyFilterState = freshBountyFilterState();
  bot.callboardRemoteState = { blocked: false, blockedAt: 0, failCount: 0, lastInitAt: 0, logKey: '' };
  bot.bountyDiagState = { logKey: '', huntKey: '', stuckKey: '' };
  bot.remoteFinishState = { blocked: {}, lastFinishAt: 0 };
  bot._fillingBoard = false;
  const now = () => bot.clock.now();
  const fs = () => bot.bountyFilterState;

  bot.callboardDayKey = () => callboardDayKey(now());
  bot.callboardRefreshSyncDay = () => {
    const day = bot.callboardDayKey();
    if (fs().refreshDay !== day) {
      fs().refreshDay = day;
      fs().dailyRefreshes = 0;
      fs().dailyWarnedAt = 0;
      if (fs().dailyLimitHitDay && fs().dailyLimitHitDay !== day) fs().dailyLimitHitDay = '';
    }
  };
  const limitLine = (label) =>
    `⛔ [${label}] Đã chạm trần làm mới bảng treo thưởng 1000 lần/ngày của server (tool đếm ${fs().dailyRefreshes} lần hôm nay). Giới hạn này server giữ theo nhân vật, không phải cache trình duyệt: xóa cache, đăng nhập lại, đổi kênh hay đổi màu Lệnh Kỳ đều không reset, chỉ qua ngày mới mới có lượt. Tool dừng refresh, chờ qua ngày; nhân vật khác vẫn còn lượt riêng.`;
  const suspectLine = (label) =>
    `⏳ [${label}] Server báo vượt giới hạn làm mới nhưng tool mới đếm ${fs().dailyRefreshes} lần hôm nay, nghi báo oan do phiên chưa đồng bộ/refresh dồn dập. Tool chờ 60 giây rồi thử lại một lần nhịp chậm, không spam lệnh.`;

  bot.callboardRefreshBlocked = (logs, label) => {
    bot.callboardRefreshSyncDay();
    const day = fs().refreshDay;
    const over = fs().dailyLimitHitDay === day || fs().dailyRefreshes >= CALLBOARD_DAILY_REFRESH_LIMIT;
    if (over && fs().limitLoggedKey !== `${day}|${label}`) {
      fs().limitLoggedKey = `${day}|${label}`;
      logs.push(limitLine(label));
    }
    return over;
  };
  bot.callboardNoteRefresh = (logs, label) => {
    bot.callboardRefreshSyncDay();
    fs().dailyRefreshes += 1;
    const left = CALLBOARD_DAILY_REFRESH_LIMIT - fs().dailyRefreshes;
    if (NEAR_LIMIT_LEFT.includes(left) && fs().dailyWarnedAt !== fs().dailyRefreshes) {
      fs().dailyWarnedAt = fs().dailyRefreshes;
      logs.push(`⚠️ [${label}] Đã làm mới bảng treo thưởng ${fs().dailyRefreshes}/1000 lần hôm nay, còn ${left} lượt trước trần server.`);
    }
  };
  bot.callboardNoteRefreshLimit = (logs, label) => {
    bot.callboardRefreshSyncDay();
    fs().dailyLimitHitDay = fs().refreshDay;
    fs().dailyRefreshes = Math.max(fs().dailyRefreshes, CALLBOARD_DAILY_REFRESH_LIMIT);
    fs().limitLoggedKey = `${fs().refreshDay}|${label}`;
    logs.push(limitLine(label));
  };
  bot.callboardRefreshResult = (res, logs, label) => {
    bot.callboardRefreshSyncDay();
    if (res && res.f === true) {
      bot.callboardNoteRefresh(logs, label);
      const n = res.n;
      if (typeof n === 'number' && n > fs().dailyRefreshes && n <= CALLBOARD_DAILY_REFRESH_LIMIT) fs().dailyRefreshes = n;
      fs().limitSuspectAt = 0;
      return 'ok';
    }
    if (res && numOf(res.t) === 1) {
      if (fs().dailyRefreshes < LIMIT_SUSPECT_BELOW && fs().limitRetriedDay !== fs().refreshDay) {
        fs().limitSuspectAt = now();
        fs().suspectLoggedDay = fs().refreshDay;
        logs.push(suspectLine(label));
        return 'suspect';
      }
      bot.callboardNoteRefreshLimit(logs, label);
      return 'limit';
    }
    return 'fail';
  };
  bot.callboardRefreshGate = (logs, label) => {
    bot.callboardRefreshSyncDay();
    if (fs().limitSuspectAt) {
      const left = LIMIT_SUSPECT_WAIT_MS - (now() - fs().limitSuspectAt);
      if (left > 0) {
        if (fs().suspectLoggedDay !== fs().refreshDay) {
          fs().suspectLoggedDay = fs().refreshDay;
          logs.push(suspectLine(label));
        }
        return `Chờ đồng bộ giới hạn làm mới bảng (${Math.ceil(left / 1000)} giây)`;
      }
      fs().limitSuspectAt = 0;
      fs().limitRetriedDay = fs().refreshDay;
      logs.push(`🔄 [${label}] Đã chờ đồng bộ xong, thử làm mới lại một lần nhịp chậm để kiểm tra giới hạn.`);
      return '';
    }
    if (bot.callboardRefreshBlocked(logs, label)) return 'Đã chạm trần làm mới bảng 1000 lần/ngày, chờ qua ngày';
    return '';
  };

  bot.callboardRemoteFallback = (logs, what) => {
    const rs = bot.callboardRemoteState;
    rs.blocked = true;
    rs.blockedAt = 0;
    logs.push(`⚠️ [Treo Thưởng] ${what} từ xa chưa được server chấp nhận, chuyển sang bay tới NPC bảng 568 như cũ trong phiên này.`);
    return 'Đang chuyển sang nhận nhiệm vụ tại NPC bảng Treo Thưởng...';
  };

  // Keeps the game's 500 ms board-read rule with a margin.
  const spaceBoardRead = async () => {
    const rs = bot.callboardRemoteState;
    const wait = rs.lastInitAt + BOARD_READ_GAP_MS - now();
    if (wait > 0) await bot.sleep(wait);
    rs.lastInitAt = now();
  };
  // One board call; errors answer null with their text, an answer that never comes answers
  // null with `lost` (its text is not a rate-limit one: a retry at the same pace will not help).
  bot.callboardCall = async (ws, name, args) => {
    await spaceBoardRead();
    let call;
    try {
      call = Promise.resolve(ws.net.call(name, args)).then(
        (res) => ({ res, err: '' }),
        (err) => ({ res: null, err: errText(err) }),
      );
    } catch (err) {
      return { res: null, err: errText(err) };
    }
    const out = await bot.raceTimeout(call, BOARD_CALL_WAIT_MS);
    return out || { res: null, err: `no answer to ${name} after ${BOARD_CALL_WAIT_MS} ms`, lost: true };
  };

  // Takes one board quest; a refusal or a lost answer answers `f` false (`lost` for the latter:
  // the game may still have taken it, the book tells).
  bot.callboardTake = async (ws, key) => {
    let call;
    try {
      call = Promise.resolve(ws.net.call('takeCBQuest', [key])).then(
        (r) => r,
        (err) => ({ f: false, msg: errText(err) }),
      );
    } catch (err) {
      return { f: false, msg: errText(err) };
    }
    const r = await bot.raceTimeout(call, BOARD_CALL_WAIT_MS);
    return r === undefined ? { f: false, msg: `no answer to takeCBQuest after ${BOARD_CALL_WAIT_MS} ms`, lost: true } : r;
  };

  // A flag redraw whose answer was lost may or may not have happened: remember the board and
  // the flags it was made from, and let the next board read tell (it runs before any redraw).
  bot.callboardNoteLostRedraw = (board, flagItem, flags, logs, label) => {
    fs().lostRedraw = { board: boardKeyOf(board && board.data), flagItem, flags, label };
    logs.push(`⚠️ [${label}] Làm mới bảng bằng Lệnh Kỳ không nhận được trả lời của server sau ${BOARD_CALL_WAIT_MS / 1000} giây; đọc lại bảng để biết cờ đã dùng chưa trước khi làm mới tiếp.`);
  };
  // Settles a lost redraw against a board just read: true when it took place (counted here, once).
  const settleLostRedraw = (ws, res, logs) => {
    const lost = fs().lostRedraw;
    if (!lost) return undefined;
    fs().lostRedraw = null;
    let flagsNow = lost.flags;
    try { flagsNow = bot.bountyFlagCount(ws, lost.flagItem); } catch { /* the board tells */ }
    const spent = boardKeyOf(res.data) !== lost.board || flagsNow < lost.flags;
    if (spent) {
      bot.callboardRefreshResult({ f: true, n: res.n }, logs, lost.label);
      logs.push(`🔄 [${lost.label}] Bảng đã đổi sau lần làm mới mất trả lời: Lệnh Kỳ đã dùng, tính 1 lần refresh (hôm nay ${fs().dailyRefreshes}/1000).`);
    } else {
      logs.push(`🔄 [${lost.label}] Bảng chưa đổi sau lần làm mới mất trả lời: Lệnh Kỳ chưa dùng, không tính lần refresh đó.`);
    }
    return spent;
  };

  bot.openCallBoard = async (ws, cfg, logs, cbNpcId, label) => {
    const rs = bot.callboardRemoteState;
    const npcId = numOf(cbNpcId) || CALLBOARD_NPC_ID;
    if (rs.blocked && rs.blockedAt > 0 && now() - rs.blockedAt > REMOTE_BLOCK_MS) {
      rs.blocked = false;
      rs.failCount = 0;
      rs.blockedAt = 0;
    }
    if (fs().pendingBoard) {
      const res = fs().pendingBoard;
      fs().pendingBoard = null;
      return { res, remote: !rs.blocked };
    }
    if (safeGet(cfg, 'bountyRemoteBoard') !== false && !rs.blocked) {
      const battle = bot.npcBattleWait(ws, logs, 'Treo Thưởng', `mở ${label} từ xa`);
      if (battle) return { phase: battle.phase };
      let { res, err } = await bot.callboardCall(ws, 'initCB', []);
      if ((!res || !res.f) && err && RATE_TEXT.test(err)) {
        await bot.sleep(RATE_RETRY_MS);
        ({ res, err } = await bot.callboardCall(ws, 'initCB', []));
        if ((!res || !res.f) && err && RATE_TEXT.test(err)) return { phase: 'Đang chờ nhịp mở bảng treo thưởng từ xa...' };
      }
      if (res && res.f && res.data) {
        rs.failCount = 0;
        const lostSpent = settleLostRedraw(ws, res, logs);
        const map = numOf(safeGet(ws, 'templateId'));
        if (rs.logKey !== `open:${map}`) {
          rs.logKey = `open:${map}`;
          logs.push(`📜 [Treo Thưởng] Mở ${label} từ xa tại [${bot.mapNameOf(ws, map)}] (map ID ${map}), không cần click NPC bảng ${npcId}.`);
        }
        return { res, remote: true, lostSpent };
      }
      rs.failCount += 1;
      if (rs.failCount < 2) return { phase: `Đang thử mở lại ${label} từ xa (lần 2/2)...` };
      rs.blocked = true;
      rs.blockedAt = now();
      logs.push(`⚠️ [Treo Thưởng] Mở ${label} từ xa chưa được server chấp nhận 2 lần liên tiếp (initCB không trả dữ liệu), tạm chuyển sang bay tới NPC bảng ${npcId} (sẽ tự thử lại sau 2 phút).`);
    }
    const go = await bot.goNearNpc(ws, npcId, logs, { purpose: 'take', questName: label });
    if (!go.ready) return { status: go.status };
    try { ws.net.notify('clickNpc', [npcId]); } catch { /* the read below tells */ }
    await bot.sleep(580);
    const battle = bot.npcBattleWait(ws, logs, 'Treo Thưởng', `nhận nhiệm vụ ở ${label}`);
    if (battle) return { phase: battle.phase };
    const { res } = await bot.callboardCall(ws, 'initCB', []);
    const lostSpent = res && res.f && res.data ? settleLostRedraw(ws, res, logs) : undefined;
    return { res, remote: false, lostSpent };
  };

  bot.paceFinishQuest = async () => {
    const st = bot.remoteFinishState;
    const wait = st.lastFinishAt + FINISH_GAP_MS - now();
    if (wait > 0) await bot.sleep(wait);
    st.lastFinishAt = now();
  };

  const questId = (q) => numOf(safeGet(safeGet(q, 'data'), 'id') ?? safeGet(q, 'id'));
  bot.bountyBookHas = (ws, id) => {
    const list = safeGet(safeGet(safeGet(safeGet(ws, 'game'), 'quests'), 'book'), 'questList');
    try {
      return list instanceof Map ? list.has(id) || list.has(String(id)) : !!(list && (list[id] || list[String(id)]));
    } catch {
      return false;
    }
  };

  bot.tryRemoteFinish = async (ws, q, awardSel, finishNpc, logs, label) => {
    const id = questId(q);
    const npc = numOf(finishNpc);
    const st = bot.remoteFinishState;
    if (npc <= 0 || st.blocked[id]) return false;
    const name = String(safeGet(safeGet(q, 'data'), 'name') ?? '');
    if (safeGet(ws, 'inBattle')) {
      bot.npcBattleWait(ws, logs, label, `trả nhiệm vụ từ xa "${name}"`);
      return false;
    }
    const rows = (bot.getQuestProgress(q, ws).rows || []).map((r) => `${r.name} ${r.have}/${r.need}`);
    const map = numOf(safeGet(ws, 'templateId'));
    const npcMap = numOf(safeGet(q, 'fMid') ?? safeGet(safeGet(q, 'data'), 'fMid')) || bot.npcMapId(npc);
    const npcName = String(safeGet(q, 'fName') ?? safeGet(safeGet(q, 'data'), 'fName') ?? '');
    const data = safeGet(q, 'data') || {};
    logs.push(`📜 [${label}] Thử trả nhiệm vụ "${name}" (questId=${id}, state=${numOf(safeGet(q, 'state'))}, at=${numOf(data.at)}, awardSel=${awardSel}, ${rows.length ? rows.join(', ') : 'không require'}) từ xa tại [${bot.mapNameOf(ws, map)}] (map ID ${map}), NPC trả ${npc}${npcName ? ` ${npcName}` : ''} ở map ID ${npcMap || '?'}, không cần click NPC.`);
    await bot.paceFinishQuest();
    const started = now();
    let result, err = '';
    try {
      result = await ws.game.quests.finish(q, awardSel, npc);
    } catch (e) {
      err = errText(e);
    }
    for (let i = 0; i < 25; i++) {
      if (!bot.bountyBookHas(ws, id)) {
        logs.push(`✅ [${label}] Đã trả nhiệm vụ "${name}" từ xa thành công, không cần tới NPC.`);
        return true;
      }
      await bot.sleep(100);
    }
    st.blocked[id] = true;
    let shown;
    try { shown = JSON.stringify(result ?? null); } catch { shown = String(result); }
    logs.push(`⚠️ [${label}] Trả từ xa "${name}" chưa được server xác nhận sau ${now() - started}ms (finish() trả ${shown}${err ? `, lỗi ${err}` : ''}, nhiệm vụ vẫn trong sổ) -> không lặp trả từ xa, chuyển sang chuyển map/bay tới NPC trả ${npc}${npcName ? ` ${npcName}` : ''} ở [${bot.mapNameOf(ws, npcMap)}] (map ID ${npcMap}), sát NPC mới hạ xuống click trả.`);
    return false;
  };

  // The "reset_soul" action's share of the board state.
  bot.resetBountyBoardState = () => {
    fs().refreshes = 0;
    fs().pendingBoard = null;
    fs().lostRedraw = null;
    fs().boardLogKey = '';
    bot.callboardRemoteState.blocked = false;
    bot.callboardRemoteState.blockedAt = 0;
    bot.callboardRemoteState.failCount = 0;
    bot.callboardRemoteState.logKey = '';
    bot.bountyDiagState = { logKey: '', huntKey: '', stuckKey: '' };
  };
  bot.resetBountyFilterState = () => {
    bot.bountyFilterState = freshBountyFilterState();
    bot._fillingBoard = false;
  };
}
