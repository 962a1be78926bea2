// The match-board event "Đại Tiêu Trừ": the event window and the day's rounds, the round board
// kept in step with the server's pushes, one move per step as the solver chooses, the +8 moves
// purchase, closing rounds, and the statistics the overview shows.
import { xcdsSolver, XCDS_CELLS, XCDS_PLAY_FROM, XCDS_COLOR_NAMES } from './xcds_solver.js';
import { isFn, isObj, numOf, safeGet } from '../../services/util.js';

export const XCDS_START_WAIT_MS = 5_000;
export const XCDS_START_MAX_ATTEMPTS = 3;
export const XCDS_START_RETRY_GAP_MS = 2_000;
export const XCDS_START_BACKOFF_MS = 60_000;
export const XCDS_EVENT_RESYNC_MS = 300_000;
export const XCDS_ROUND_PRICE = 100;
export const XCDS_DAY_ROUNDS = 20;
export const XCDS_LOAD_GAP_MS = 1_500;
// Event data that never comes (a server or character without the event) ends the day's board.
export const XCDS_LOAD_GIVE_UP_MS = 30_000;
export const XCDS_MOVE_WAIT_MS = 5_000;
export const XCDS_STALE_MS = 15_000;
export const XCDS_STALE_GAP_MS = 2_000;
export const XCDS_SAME_BOARD_MS = 10_000;
// Awaited calls never hold a step longer than this; a late answer is dropped.
export const XCDS_CALL_TIMEOUT_MS = 8_000;
const SERVER_MSG_WINDOW_MS = 15_000;
const SERVER_MSG_REPEAT_MS = 10_000;
const TAG = '[Đại Tiêu Trừ]';
const EVENT_STOP_PREFIX = 'Sự kiện Đại Tiêu Trừ';
const NO_DATA_REASON = 'Không tải được dữ liệu sự kiện Đại Tiêu Trừ (server không trả onXCDSGetData)';
const LEDGER_REASON = 'Sổ vàng chung đã chạm giới hạn';
const ALREADY_LOGGED_IN = /đã đăng nhập|already logged/i;
const ERROR_MARKER = '__bountyXcdsHooked';
const PANEL_NAME = 'PANEL_XIAOCHUSDASAI_ACTIVITY';
const STAR_STEPS = [800, 1100, 1380];

const pad2 = (n) => String(n).padStart(2, '0');
const localDayKey = (ms) => {
  const d = new Date(ms);
  return `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;
};
const round1 = (v) => Math.round(v * 10) / 10;
const median = (list) => (list.length ? [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)] : 0);

export function normXcdsCell(c, pos) {
  if (!isObj(c)) return null;
  const index = Number.isFinite(Number(c.index)) && c.index !== null && c.index !== '' ? Number(c.index) : pos;
  const type = c.type === undefined || c.type === null || !Number.isFinite(Number(c.type)) ? -1 : Number(c.type);
  const num = numOf(c.num) || 1;
  return { index, type, num, bomb: c.bomb === true };
}

export function normXcdsArray(list) {
  const out = Array.isArray(list) ? list.map((c, i) => normXcdsCell(c, i)) : [];
  while (out.length < XCDS_CELLS) out.push(null);
  return out;
}

// Every play-area cell is a real cell with a colour (or a bomb): only then does "no move" mean
// the board is stuck rather than that it was read badly.
export function playAreaReadable(cells) {
  if (!Array.isArray(cells) || cells.length < XCDS_CELLS) return false;
  for (let i = XCDS_PLAY_FROM; i < XCDS_CELLS; i++) {
    const c = cells[i];
    if (!isObj(c)) return false;
    const colour = Number.isInteger(c.type) && c.type >= 0 && c.type <= 4;
    if (!colour && c.bomb !== true) return false;
  }
  return true;
}

const STAMP_RE = /(?<!\d)(?:(\d{4})[-/](\d{1,2})[-/](\d{1,2})|(\d{1,2})[-/](\d{1,2})[-/](\d{4}))(?!\d)(?:[ T](\d{1,2}):(\d{1,2})(?::(\d{1,2}))?)?/g;

function stampOf(m) {
  const ymd = m[1] !== undefined;
  const y = Number(ymd ? m[1] : m[6]);
  const mo = Number(ymd ? m[2] : m[5]);
  const d = Number(ymd ? m[3] : m[4]);
  const h = m[7] !== undefined ? Number(m[7]) : 0;
  const mi = m[8] !== undefined ? Number(m[8]) : 0;
  const s = m[9] !== undefined ? Number(m[9]) : 0;
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59) return null;
  const t = new Date(y, mo - 1, d, h, mi, s);
  if (t.getFullYear() !== y || t.getMonth() !== mo - 1 || t.getDate() !== d) return null;
  return t.getTime();
}

/** The event period in a text: `{start, end}` (end may be null), or null. */
export function parseXcdsTimeRange(text) {
  const str = String(text ?? '');
  const found = [];
  for (const m of str.matchAll(STAMP_RE)) {
    const t = stampOf(m);
    if (t !== null) found.push(t);
    if (found.length === 2) break;
  }
  if (!found.length) {
    for (const m of str.matchAll(/(?<!\d)\d{10,13}(?!\d)/g)) {
      const n = Number(m[0]);
      found.push(n < 100_000_000_000 ? n * 1000 : n);
      if (found.length === 2) break;
    }
  }
  if (!found.length) return null;
  return { start: found[0], end: found.length > 1 ? found[1] : null };
}

function initialState() {
  return {
    loaded: false, lastReqTs: 0, lastMoveTs: 0, waitingMove: false, waitingStart: false, needEnd: false,
    boughtExtraThisRound: false, extraBuyFailedThisRound: false, roundToday: 0, highestScore: 0, point: 0,
    activeTime: '', awardTime: '', board: null, lastMoveDesc: '', scoreBeforeMove: null, lastMoveEst: 0, moveGains: [],
    finishedAllToday: false, stopReason: '', startAttempts: 0, startSentAt: 0, nextStartRetryAt: 0, startBackoffUntil: 0,
    startFailedAll: false, eventBlockedKey: '', lastEventResyncAt: 0, goldLockWarnKey: '', lastServerError: '',
    lastServerErrorAt: 0, pendingLogs: [], boardStale: false, staleSince: 0, lastMoveBoardKey: '', scoreScaleSamples: [],
    // Beyond the event's own fields: since when a load is awaited, the day the finish belongs
    // to, since when the play area reads badly, the gold held for a start in flight, whether
    // combo's hand-over line was written for this finish, and the free-round lock log key.
    loadWaitSince: 0, finishedDay: '', unreadableSince: 0, startReserved: 0, comboHandoverLogged: false, freeLockLogKey: '',
    lastStaleReqAt: 0,
  };
}

export function install(bot) {
  bot.xcdsState = initialState();
  bot.xcdsHookedNet = null;
  bot.xcdsErrorHookedWs = null;
  bot.xcdsSolver = xcdsSolver;
  const xs = () => bot.xcdsState;
  const now = () => bot.clock.now();
  const queueLog = (line) => xs().pendingLogs.push(line);
  const netOf = (ws) => safeGet(safeGet(ws, 'game'), 'net');
  const notify = (ws, name) => {
    const net = netOf(ws);
    if (!net || !isFn(net.notify)) return;
    try {
      const r = net.notify(name, []);
      if (r && isFn(r.then)) r.then(null, (err) => bot.noteXcdsServerError(String(err?.message ?? err)));
    } catch (err) {
      bot.noteXcdsServerError(String(err?.message ?? err));
    }
  };
  const resync = (ws) => { notify(ws, 'getXCDSData'); notify(ws, 'XCDSGetRank'); };
  const call = (ws, name) => {
    const net = netOf(ws);
    if (!net || !isFn(net.call)) return Promise.resolve(undefined);
    let p;
    try {
      p = net.call(name, []);
    } catch {
      return Promise.resolve(undefined);
    }
    return bot.raceTimeout(p, XCDS_CALL_TIMEOUT_MS);
  };
  const inPlay = () => isObj(xs().board) && numOf(xs().board.state) !== 2;

  bot.parseXcdsTimeRange = parseXcdsTimeRange;
  bot.normXcdsCell = normXcdsCell;
  bot.normXcdsArray = normXcdsArray;

  bot.xcdsEventWindow = (t = now()) => {
    const range = parseXcdsTimeRange(xs().activeTime);
    if (!range) return { status: 'unknown', start: null, end: null };
    let status = 'active';
    if (t < range.start) status = 'before';
    else if (range.end !== null && t > range.end) status = 'after';
    return { status, start: range.start, end: range.end };
  };

  bot.resetXcdsStartRetry = (clearBackoff) => {
    const s = xs();
    s.startAttempts = 0;
    s.waitingStart = false;
    s.startSentAt = 0;
    s.nextStartRetryAt = 0;
    if (clearBackoff) {
      s.startBackoffUntil = 0;
      s.startFailedAll = false;
    }
  };

  const clearStop = () => {
    const s = xs();
    s.finishedAllToday = false;
    s.stopReason = '';
    s.finishedDay = '';
  };
  const finishDay = (reason) => {
    const s = xs();
    const first = !s.finishedAllToday || s.stopReason !== reason;
    s.finishedAllToday = true;
    s.stopReason = reason;
    s.finishedDay = localDayKey(now());
    return first;
  };

  bot.resetXcdsFlag = () => {
    const s = xs();
    clearStop();
    s.loaded = false;
    s.loadWaitSince = 0;
    s.eventBlockedKey = '';
    s.lastEventResyncAt = 0;
    s.goldLockWarnKey = '';
    s.lastServerError = '';
    s.lastServerErrorAt = 0;
    s.comboHandoverLogged = false;
    if (s.startReserved > 0) bot.releaseSharedGold(s.startReserved);
    s.startReserved = 0;
    bot.resetXcdsStartRetry(true);
    return true;
  };

  // A finish of an earlier day no longer holds: the data is asked for again. The event-period
  // block stays, its own recheck reopens it.
  bot.xcdsRollDay = () => {
    const s = xs();
    if (!s.finishedAllToday || !s.finishedDay || s.finishedDay === localDayKey(now())) return false;
    if (s.eventBlockedKey && s.stopReason.startsWith(EVENT_STOP_PREFIX)) return false;
    clearStop();
    s.eventBlockedKey = '';
    s.loaded = false;
    s.loadWaitSince = 0;
    s.comboHandoverLogged = false;
    bot.resetXcdsStartRetry(true);
    return true;
  };

  bot.noteXcdsServerError = (text) => {
    if (typeof text !== 'string' && typeof text !== 'number') return;
    const clean = String(text).replace(/<[^>]*>/g, '').replace(/\s+/g, ' ').trim();
    if (!clean || ALREADY_LOGGED_IN.test(clean)) return;
    const s = xs();
    const t = now();
    if (!(s.waitingStart || (s.startSentAt && t - s.startSentAt < SERVER_MSG_WINDOW_MS))) return;
    if (clean === s.lastServerError && t - s.lastServerErrorAt < SERVER_MSG_REPEAT_MS) return;
    s.lastServerError = clean;
    s.lastServerErrorAt = t;
    queueLog(`⚠️ ${TAG} Server thông báo khi mở ván: "${clean}"`);
  };

  bot.ensureXcdsErrorHooks = (ws) => {
    if (!isObj(ws) || bot.xcdsErrorHookedWs === ws) return;
    const wrap = (host, name) => {
      const original = safeGet(host, name);
      if (!isFn(original) || original[ERROR_MARKER]) return;
      const wrapper = function (...args) {
        try {
          const b = isObj(bot.win?.__bountyBot) ? bot.win.__bountyBot : bot;
          if (isFn(b.noteXcdsServerError)) b.noteXcdsServerError(args[0]);
        } catch {
          // The game's own function runs whatever the bot made of the text.
        }
        return original.apply(this, args);
      };
      wrapper[ERROR_MARKER] = true;
      wrapper.__bountyOriginal = original;
      try {
        host[name] = wrapper;
      } catch {
        // A frozen host keeps its function.
      }
    };
    wrap(safeGet(ws, 'notice'), 'addText');
    wrap(safeGet(ws, 'alert'), 'info');
    wrap(safeGet(ws, 'game'), 'sysMidNoteText');
    bot.xcdsErrorHookedWs = ws;
  };

  const clearRoundFlags = () => {
    const s = xs();
    s.boughtExtraThisRound = false;
    s.extraBuyFailedThisRound = false;
    s.needEnd = false;
  };

  bot.xcdsOnData = (rec) => {
    if (!isObj(rec)) return;
    const s = xs();
    const flag = isObj(rec.flag) ? rec.flag : {};
    const prevRound = s.roundToday;
    const prevActive = s.activeTime;
    if (flag.r !== undefined) s.roundToday = numOf(flag.r);
    if (flag.hs !== undefined) s.highestScore = numOf(flag.hs);
    if (rec.point !== undefined) s.point = numOf(rec.point);
    if (rec.activeTime !== undefined) s.activeTime = String(rec.activeTime ?? '');
    if (rec.awardTime !== undefined) s.awardTime = String(rec.awardTime ?? '');
    if (isObj(rec.data)) {
      const d = rec.data;
      s.board = { state: numOf(d.state), score: numOf(d.score), leftNum: Math.max(0, numOf(d.leftNum)), data: normXcdsArray(d.data) };
      s.boardStale = false;
      s.needEnd = s.board.state !== 2 && s.board.leftNum <= 0;
    } else {
      s.board = null;
    }
    const roundChanged = s.roundToday !== prevRound;
    if (roundChanged || (s.board && s.board.leftNum >= 30)) {
      s.boughtExtraThisRound = false;
      s.extraBuyFailedThisRound = false;
      if (!(s.board && s.board.state !== 2 && s.board.leftNum <= 0)) s.needEnd = false;
    }
    if (inPlay()) {
      // The start went through: the gold held for it is spent.
      s.startReserved = 0;
      bot.resetXcdsStartRetry(true);
      clearStop();
      s.eventBlockedKey = '';
    } else if (roundChanged || (prevActive && prevActive !== s.activeTime)) {
      if (!s.waitingStart) bot.resetXcdsStartRetry(false);
      s.eventBlockedKey = '';
      if (prevActive && prevActive !== s.activeTime && s.stopReason.startsWith(EVENT_STOP_PREFIX)) {
        const w = bot.xcdsEventWindow().status;
        if (w === 'active' || w === 'unknown') {
          clearStop();
          queueLog(`✅ ${TAG} Sự kiện đã mở đợt mới (thời gian SK: ${s.activeTime}), tool tự chơi tiếp...`);
        }
      }
    }
    // Data did come: a give-up for missing data no longer holds.
    if (s.stopReason === NO_DATA_REASON) {
      clearStop();
      s.eventBlockedKey = '';
    }
    s.loaded = true;
    s.loadWaitSince = 0;
    if (inPlay()) s.waitingStart = false;
    s.waitingMove = false;
  };

  bot.xcdsOnMoveBox = (ws, rec) => {
    const s = xs();
    s.waitingMove = false;
    if (!isObj(rec) || rec.flag === undefined) return;
    const steps = Array.isArray(rec.steps) ? rec.steps : [];
    if (!steps.length) {
      if (inPlay()) {
        s.boardStale = true;
        s.staleSince = now();
        notify(ws, 'getXCDSData');
      }
      return;
    }
    if (!s.board) return;
    const last = steps[steps.length - 1];
    if (isObj(last)) {
      if (last.score !== undefined) s.board.score = numOf(last.score);
      if (last.data !== undefined) s.board.data = normXcdsArray(last.data);
    }
    s.board.leftNum = Math.max(0, s.board.leftNum - 1);
    if (s.scoreBeforeMove !== null) {
      const gain = round1(s.board.score - s.scoreBeforeMove);
      if (gain >= 0) {
        s.moveGains.push(gain);
        if (s.moveGains.length > 40) s.moveGains.shift();
      }
      if (gain > 0 && s.lastMoveEst > 0) {
        s.scoreScaleSamples.push(gain / s.lastMoveEst);
        if (s.scoreScaleSamples.length > 30) s.scoreScaleSamples.shift();
      }
      queueLog(`📈 ${TAG} Nước vừa đi được +${gain} điểm thật (dự kiến tương đối ${Math.round(s.lastMoveEst)}; điểm ván ${s.board.score}, còn ${s.board.leftNum} lượt).`);
      s.scoreBeforeMove = null;
    }
    try {
      const panel = isFn(safeGet(ws, 'xcdsPanel')) ? ws.xcdsPanel() : null;
      if (isObj(panel) && safeGet(safeGet(panel, 'win'), 'visible')) {
        panel.board = s.board.data.map((c) => (c ? { ...c } : null));
        panel.playing = false;
        if (isFn(panel.paintBoard)) panel.paintBoard();
      }
    } catch {
      // The panel is a courtesy view.
    }
  };

  bot.ensureXcdsHooks = (ws) => {
    bot.ensureXcdsErrorHooks(ws);
    const net = netOf(ws);
    if (!isObj(net) || !isFn(net.onPush) || net === bot.xcdsHookedNet) return;
    bot.xcdsHookedNet = net;
    const s = xs();
    s.loaded = false;
    s.loadWaitSince = 0;
    s.waitingMove = false;
    bot.resetXcdsStartRetry(true);
    const acting = () => (isObj(bot.win?.__bountyBot) && isFn(bot.win.__bountyBot.xcdsOnData) ? bot.win.__bountyBot : bot);
    const first = (args) => (Array.isArray(args) ? args[0] : args);
    try {
      net.onPush('onXCDSGetData', (args) => acting().xcdsOnData(first(args)));
      net.onPush('onXCDSMoveBox', (args) => acting().xcdsOnMoveBox(ws, first(args)));
      net.onPush('onXCDSRoundEnd', () => {
        const st = acting().xcdsState;
        st.needEnd = true;
        st.waitingMove = false;
      });
    } catch {
      // Without push handlers the board never loads and the give-up below ends the day.
    }
  };

  bot.noteXcdsClosedStage = () => {
    const s = xs();
    s.needEnd = true;
    s.waitingMove = false;
    s.boardStale = true;
    s.staleSince = now();
    queueLog(`💎 ${TAG} Popup "Tầng này đã đóng" đã tự đóng ngay; chốt ván hiện tại rồi mới Chơi Lại ván mới đúng lúc, không gửi nước vào ván đã đóng.`);
  };

  bot.collectXcdsStats = (ws) => {
    const s = xs();
    const wallet = bot.getAvailableGold(ws);
    const b = s.board;
    return {
      loaded: !!s.loaded,
      roundToday: s.roundToday,
      highestScore: s.highestScore,
      point: s.point,
      activeTime: s.activeTime,
      awardTime: s.awardTime,
      inRound: inPlay(),
      boardState: b ? b.state : 2,
      boardScore: b ? b.score : 0,
      leftNum: b ? b.leftNum : 0,
      boughtExtra: !!s.boughtExtraThisRound,
      lastMoveDesc: s.lastMoveDesc,
      finishedAllToday: !!s.finishedAllToday,
      stopReason: s.stopReason,
      startAttempts: s.startAttempts,
      eventStatus: bot.xcdsEventWindow().status,
      lastServerError: s.lastServerError,
      gold: wallet.gold,
      goldBind: wallet.goldBind,
      goldLocked: wallet.locked,
      asciiBoard: xcdsSolver.renderAsciiBoard(inPlay() ? b.data : null),
    };
  };

  bot.stepXcds = (ws, cfg, logs) => stepXcds(bot, ws, cfg || {}, logs, { resync, notify, call, inPlay, finishDay, clearStop, clearRoundFlags });

  bot.xcdsLocalDayKey = localDayKey;
  bot.XCDS_NO_DATA_REASON = NO_DATA_REASON;

  bot.registerTask('xcds_only', { step: (ws, cfg, logs) => bot.stepXcds(ws, cfg, logs) });
  bot.registerTask('combo', { stepNamesTask: true, step: (ws, cfg, logs) => comboRule(bot, ws, cfg, logs) });
}

// "combo": the day's match-board rounds first, then the bounty board; a board the event blocks
// is looked at again every few minutes.
async function comboRule(bot, ws, cfg, logs) {
  const xs = bot.xcdsState;
  // A finish of an earlier day lapses: a combo left running overnight plays the new day's rounds.
  bot.xcdsRollDay();
  const blocked = !!xs.eventBlockedKey;
  const recheckDue = blocked && bot.clock.now() - numOf(xs.lastEventResyncAt) >= XCDS_EVENT_RESYNC_MS;
  if (!xs.finishedAllToday || recheckDue) {
    const r = (await bot.stepXcds(ws, cfg, logs)) || {};
    if (!r.doneAll) {
      xs.comboHandoverLogged = false;
      return { activeTask: 'xcds', phase: r.phase || '' };
    }
    // One hand-over line per finish; a plain wait (gold lock, start back-off) hands over quietly.
    if (!blocked && !r.waiting && !xs.comboHandoverLogged) {
      xs.comboHandoverLogged = true;
      logs.push('🚀 [Kết hợp] Đại Tiêu Trừ hôm nay đã xong -> Tự động chuyển sang làm Nhiệm Vụ Treo Thưởng!');
    }
  }
  return bot.runTaskMode(ws, cfg, logs, 'bounty_only');
}

function showPanel(ws) {
  try {
    const vm = safeGet(ws, 'vm');
    if (!isObj(vm) || !isFn(vm.id) || !isFn(vm.getUI)) return;
    const ui = vm.getUI(vm.id(PANEL_NAME));
    const ctrl = safeGet(ui, 'controller');
    if (isObj(ctrl) && !safeGet(safeGet(ctrl, 'win'), 'visible') && isFn(ctrl.showPanel)) ctrl.showPanel();
  } catch {
    // Showing the panel is only for the user's eyes.
  }
}

function drain(queue, logs) {
  if (queue.length) logs.push(...queue.splice(0, queue.length));
}

async function stepXcds(bot, ws, cfg, logs, h) {
  const s = bot.xcdsState;
  const t = bot.clock.now();
  bot.ensureXcdsHooks(ws);
  drain(s.pendingLogs, logs);
  if (cfg.xcdsShowPanel) showPanel(ws);
  bot.xcdsRollDay();

  const limit = Math.min(XCDS_DAY_ROUNDS, Math.max(1, Math.floor(numOf(cfg.xcdsMaxRounds) || XCDS_DAY_ROUNDS)));
  const goldRounds = cfg.autoSpendGold !== false && !!cfg.xcdsSpendGoldRounds;
  const wallet = bot.getAvailableGold(ws);

  // 2. Not loaded: ask, and give up after a while so that a combo can move on.
  if (!s.loaded) {
    if (!s.loadWaitSince) s.loadWaitSince = t;
    if (t - s.loadWaitSince >= XCDS_LOAD_GIVE_UP_MS) {
      const first = h.finishDay(NO_DATA_REASON);
      if (first || !s.eventBlockedKey) {
        s.eventBlockedKey = 'nodata';
        s.lastEventResyncAt = t;
        logs.push(`⛔ ${TAG} ${NO_DATA_REASON}. Tool sẽ không gửi lệnh mở ván nữa${cfg.runMode === 'combo' ? ', chế độ Kết hợp tự chuyển sang làm Nhiệm Vụ Treo Thưởng' : ''}.`);
      }
      if (t - s.lastEventResyncAt >= XCDS_EVENT_RESYNC_MS) {
        s.lastEventResyncAt = t;
        h.resync(ws);
      }
      return { doneAll: true, phase: `${TAG} ${NO_DATA_REASON}` };
    }
    if (t - s.lastReqTs >= XCDS_LOAD_GAP_MS) {
      s.lastReqTs = t;
      h.resync(ws);
      logs.push(`💎 ${TAG} Đang tải dữ liệu sự kiện từ máy chủ...`);
    }
    return { doneAll: false, phase: `${TAG} Đang đồng bộ dữ liệu bàn chơi...` };
  }

  if (!h.inPlay()) return noRound(bot, ws, cfg, logs, h, { limit, goldRounds, wallet });
  return inRound(bot, ws, cfg, logs, h, wallet);
}

async function noRound(bot, ws, cfg, logs, h, { limit, goldRounds, wallet }) {
  const s = bot.xcdsState;
  const t = bot.clock.now();
  const r = s.roundToday;
  s.needEnd = false;

  // b. The day's rounds are played.
  if (r >= XCDS_DAY_ROUNDS || r >= limit) {
    const reason = `Đã hoàn thành đủ ${r}/${limit} ván hôm nay (Kỷ lục: ${s.highestScore} điểm)`;
    if (!s.finishedAllToday || !s.stopReason.startsWith('Đã hoàn thành')) {
      h.finishDay(reason);
      logs.push(`🏆 ${TAG} ${reason}!`);
    }
    return { doneAll: true, phase: `${TAG} Hoàn tất ${r}/${limit} ván (Cao nhất: ${s.highestScore})` };
  }

  // c. Outside the event window no start is ever sent.
  const w = bot.xcdsEventWindow(t).status;
  if (w === 'before' || w === 'after') {
    const award = w === 'after' && s.awardTime ? `; tổng kết XH: ${s.awardTime}` : '';
    const reason = w === 'before'
      ? `Sự kiện Đại Tiêu Trừ chưa mở (thời gian SK: ${s.activeTime})`
      : `Sự kiện Đại Tiêu Trừ đã kết thúc (thời gian SK: ${s.activeTime}${award})`;
    const key = `${w}|${s.activeTime}`;
    if (s.eventBlockedKey !== key) {
      s.eventBlockedKey = key;
      s.lastEventResyncAt = t;
      logs.push(`⛔ ${TAG} ${reason}. Tool sẽ không gửi lệnh mở ván nữa${cfg.runMode === 'combo' ? ', chế độ Kết hợp tự chuyển sang làm Nhiệm Vụ Treo Thưởng' : ''}.`);
    }
    h.finishDay(reason);
    s.waitingStart = false;
    if (t - s.lastEventResyncAt >= XCDS_EVENT_RESYNC_MS) {
      s.lastEventResyncAt = t;
      h.resync(ws);
    }
    return { doneAll: true, phase: `${TAG} ${reason}` };
  }

  // d. Open again.
  if (s.eventBlockedKey) {
    s.eventBlockedKey = '';
    if (s.stopReason.startsWith(EVENT_STOP_PREFIX)) {
      h.clearStop();
      logs.push(`✅ ${TAG} Sự kiện đang trong thời gian mở, tiếp tục mở ván...`);
    }
  }

  // e. Start attempts used up: back off.
  if (s.startFailedAll) {
    if (t < s.startBackoffUntil) {
      return { doneAll: true, waiting: true, phase: `${TAG} ${s.stopReason} (thử lại sau ${Math.ceil((s.startBackoffUntil - t) / 1000)}s)` };
    }
    logs.push(`🔄 ${TAG} Hết thời gian chờ sau khi không mở được ván, thử mở ván lại...`);
    bot.resetXcdsStartRetry(true);
    h.clearStop();
  }

  // f, g. The next round's price.
  const paid = r >= 1;
  if (paid && !goldRounds) {
    const reason = `Đã chơi xong ván miễn phí (${r}/20) - Tắt tiêu vàng mua thêm ván`;
    if (h.finishDay(reason)) logs.push(`✅ ${TAG} ${reason}.`);
    return { doneAll: true, phase: `${TAG} Đã xong ván miễn phí (${r}/20)` };
  }
  if (paid && wallet.gold < XCDS_ROUND_PRICE && wallet.total < XCDS_ROUND_PRICE) {
    const reason = `Không đủ 100 Vàng để mua ván thứ ${r + 1} (Vàng hiện có: ${wallet.gold})`;
    if (h.finishDay(reason)) logs.push(`⚠️ ${TAG} ${reason}. Dừng mở ván mới.`);
    return { doneAll: true, phase: `${TAG} Hết vàng mua ván mới (${r}/${limit})` };
  }

  // h. The gold lock.
  if (wallet.locked && !s.waitingStart) {
    bot.setGoldSpendContext(paid ? 'mua ván Đại Tiêu Trừ 100 vàng' : 'mở ván Đại Tiêu Trừ');
    const ok = await bot.ensureGoldUnlocked(ws, cfg, logs, paid ? 'mua ván Đại Tiêu Trừ (100 vàng)' : 'mở ván Đại Tiêu Trừ');
    if (!ok && paid) {
      // Without the password only the user can open the paid rounds: the job waits on them.
      if (!String(cfg.goldPassword || '') && isFn(bot.noteGoldPasswordWait)) bot.noteGoldPasswordWait('unlock');
      return { doneAll: true, waiting: true, phase: `${TAG} Chờ mở khóa mật khẩu Vàng (nhập mật khẩu trên giao diện tool)...` };
    }
    if (!ok && s.freeLockLogKey !== String(r)) {
      s.freeLockLogKey = String(r);
      logs.push(`🔒 ${TAG} Vàng đang khóa, nhưng ván này miễn phí nên tool vẫn thử mở ván.`);
    }
  }

  // i. A start is awaited.
  if (s.waitingStart) {
    if (t - s.startSentAt < XCDS_START_WAIT_MS) {
      return { doneAll: false, phase: `${TAG} Đang chờ server mở ván ${r + 1}/${limit} (lần thử ${s.startAttempts}/3)...` };
    }
    s.waitingStart = false;
    // No board came: whatever was held for it was not spent.
    if (s.startReserved > 0) {
      bot.releaseSharedGold(s.startReserved);
      s.startReserved = 0;
    }
    const locked = bot.getAvailableGold(ws).locked;
    const diag = `roundToday=${r}, boardState=${s.board ? s.board.state : null}, activeTime="${s.activeTime || '?'}", vàng=${wallet.gold}` +
      (locked ? ' (đang khóa)' : '') + (s.lastServerError ? `, lỗi server gần nhất: "${s.lastServerError}"` : '');
    logs.push(`⚠️ ${TAG} Server không mở ván ${r + 1}/${limit} sau 5s (lần thử ${s.startAttempts}/3; ${diag}). Đang đồng bộ lại dữ liệu sự kiện...`);
    h.resync(ws);
    if (s.startAttempts >= XCDS_START_MAX_ATTEMPTS) {
      s.startFailedAll = true;
      s.startBackoffUntil = t + XCDS_START_BACKOFF_MS;
      const reason = `Không mở được ván Đại Tiêu Trừ sau 3 lần thử (${diag}). Hãy kiểm tra event có đang mở không, thử bấm bắt đầu ván bằng tay trong game, và mở khóa Vàng nếu đang khóa`;
      h.finishDay(reason);
      logs.push(`⛔ ${TAG} ${reason}.${cfg.runMode === 'combo'
        ? ' Chế độ Kết hợp chuyển sang làm Nhiệm Vụ Treo Thưởng; bấm Kiểm tra / Chơi lại ngay để thử mở ván lại.'
        : ' Tool nghỉ 60 giây rồi thử lại.'}`);
      return { doneAll: true, phase: `${TAG} ${reason}` };
    }
    s.nextStartRetryAt = t + XCDS_START_RETRY_GAP_MS;
    return { doneAll: false, phase: `${TAG} Chưa mở được ván, đang đồng bộ lại và sẽ thử lần ${s.startAttempts + 1}/3...` };
  }

  // j. Pause between attempts.
  if (s.nextStartRetryAt && t < s.nextStartRetryAt) {
    return { doneAll: false, phase: `${TAG} Đang đồng bộ dữ liệu trước khi thử mở ván lần ${s.startAttempts + 1}/3...` };
  }

  // k. Send a start. A paid one holds its 100 gold under the shared limit first.
  if (paid) {
    if (!bot.reserveSharedGold(cfg, XCDS_ROUND_PRICE, 'mua ván Đại Tiêu Trừ', logs)) {
      if (h.finishDay(LEDGER_REASON)) logs.push(`⛔ ${TAG} ${LEDGER_REASON}, không mua ván ${r + 1}/${limit}.`);
      return { doneAll: true, phase: `${TAG} ${LEDGER_REASON}` };
    }
    s.startReserved = XCDS_ROUND_PRICE;
  }
  h.clearStop();
  s.waitingStart = true;
  s.startSentAt = t;
  s.startAttempts += 1;
  s.lastServerError = '';
  s.lastServerErrorAt = 0;
  s.boughtExtraThisRound = false;
  s.extraBuyFailedThisRound = false;
  if (paid) {
    bot.setGoldSpendContext('mua ván Đại Tiêu Trừ 100 vàng');
    if (isFn(bot.markGoldContextReserved)) bot.markGoldContextReserved(XCDS_ROUND_PRICE);
  }
  logs.push(`🎲 ${TAG} Bắt đầu ván ${r + 1}/${limit} (${paid ? '100 Vàng' : 'Miễn phí'}, lần thử ${s.startAttempts}/3)...`);
  h.notify(ws, 'XCDSStartNewRound');
  return { doneAll: false, phase: `${TAG} Khởi tạo ván ${r + 1}/${limit}...` };
}

function buyDecision(s, mode, logs) {
  if (mode === 'always') return true;
  if (mode !== 'smart') return false;
  const b = s.board;
  const gains = s.moveGains;
  let mean;
  if (gains.length) mean = Math.max(gains.reduce((a, v) => a + v, 0) / gains.length, median(gains));
  else mean = Math.max(40, b.score / 30);
  const specials = xcdsSolver.countSpecials(b.data);
  const projection = b.score + mean * 8 + 15 * specials;
  const star = STAR_STEPS.find((v) => v > b.score);
  const best = s.highestScore;
  const buy = (star !== undefined && projection >= star) || best <= 0 || projection >= best * 0.88 || b.score >= best * 0.62;
  logs.push(`🧮 ${TAG} Cân nhắc +8 lượt: điểm ${b.score}, trung bình +${round1(mean)}/lượt, dự phóng sau 8 lượt ~${Math.round(projection)} (kỷ lục ${best}) -> ${buy ? 'mua' : 'không mua ở chế độ Thông minh'}.`);
  return buy;
}

async function buyExtraMoves(bot, ws, cfg, logs, h) {
  const s = bot.xcdsState;
  const label = 'mua thêm +8 lượt Đại Tiêu Trừ 100 vàng';
  if (bot.getAvailableGold(ws).locked) {
    bot.setGoldSpendContext(label);
    const ok = await bot.ensureGoldUnlocked(ws, cfg, logs, 'mua thêm +8 lượt Đại Tiêu Trừ (100 vàng)');
    if (!ok) {
      s.extraBuyFailedThisRound = true;
      return null;
    }
  }
  if (!bot.reserveSharedGold(cfg, XCDS_ROUND_PRICE, 'mua thêm +8 lượt Đại Tiêu Trừ', logs)) {
    s.extraBuyFailedThisRound = true;
    return null;
  }
  bot.setGoldSpendContext(label);
  if (isFn(bot.markGoldContextReserved)) bot.markGoldContextReserved(XCDS_ROUND_PRICE);
  logs.push(`⚡ ${TAG} Ván đang đạt ${s.board.score} điểm -> Mua thêm +8 lượt (100 Vàng) để bứt tốc đua Top!`);
  const board = s.board;
  const res = await h.call(ws, 'xcdsDiabetesBuy');
  const num = numOf(safeGet(res, 'num'));
  if (num > 0 && s.board === board) {
    s.board.leftNum = num;
    s.boughtExtraThisRound = true;
    s.needEnd = false;
    logs.push(`✅ ${TAG} Đã nhận thêm lượt! Số lượt còn lại: ${num}. Tiếp tục cày điểm!`);
    return { doneAll: false, phase: `${TAG} Đã mua +8 lượt! Điểm: ${s.board.score} | Còn ${s.board.leftNum} lượt` };
  }
  if (num <= 0) bot.releaseSharedGold(XCDS_ROUND_PRICE);
  s.extraBuyFailedThisRound = true;
  return null;
}

async function closeRound(bot, ws, logs, h) {
  const s = bot.xcdsState;
  const b = s.board;
  logs.push(`🏁 ${TAG} Hết lượt! Chốt ván ${s.roundToday}/20 với ${b.score} điểm...`);
  const res = await h.call(ws, 'xcdsEndThisRound');
  if (isObj(res)) {
    if (numOf(res.point) !== 0) s.point = numOf(res.point);
    const hs = numOf(safeGet(res.flag, 'hs'));
    if (hs > s.highestScore) s.highestScore = hs;
  }
  if (s.board === b) b.state = 2;
  s.needEnd = false;
  s.unreadableSince = 0;
  // The next round's price hangs on the server's round count: decide only on fresh data.
  s.loaded = false;
  s.loadWaitSince = 0;
  s.lastReqTs = bot.clock.now();
  h.resync(ws);
  logs.push(`🎁 ${TAG} Đã nhận thưởng ván! Tổng điểm tích lũy Shop: ${s.point} | Kỷ lục: ${s.highestScore}`);
  return { doneAll: false, phase: `${TAG} Kết thúc ván (${b.score} điểm) -> Chuẩn bị ván tiếp...` };
}

function moveDescription(cells, move) {
  const name = (i) => {
    const c = cells[i];
    return c && c.type >= 0 && c.type <= 4 ? XCDS_COLOR_NAMES[c.type] : '?';
  };
  const tags = [];
  if (move.chains > 1) tags.push(`Combo x${move.chains}`);
  if (move.x2 > 0) tags.push(`Nhân đôi x2(${move.x2})`);
  if (move.bombs > 0) tags.push(`Nổ Bom(${move.bombs})`);
  const fa = xcdsSolver.formatCoord(move.a);
  const fb = xcdsSolver.formatCoord(move.b);
  return `${fa}(${name(move.a)}) ⇄ ${fb}(${name(move.b)}) -> Nổ ~${move.removed} khối${tags.length ? ` [${tags.join(' + ')}]` : ''}`;
}

async function inRound(bot, ws, cfg, logs, h, wallet) {
  const s = bot.xcdsState;
  const t = bot.clock.now();
  const b = s.board;
  const r = s.roundToday;
  h.clearStop();
  if (s.startAttempts || s.waitingStart) bot.resetXcdsStartRetry(true);

  // a. A move is awaited.
  if (s.waitingMove) {
    if (t - s.lastMoveTs < XCDS_MOVE_WAIT_MS) {
      return { doneAll: false, phase: `${TAG} Ván ${r}/20 | Điểm: ${b.score} | Còn ${b.leftNum} lượt (Chờ nổ...)` };
    }
    s.waitingMove = false;
    s.boardStale = true;
    s.staleSince = t;
    s.lastStaleReqAt = t;
    h.notify(ws, 'getXCDSData');
    return { doneAll: false, phase: `${TAG} Đồng bộ lại bàn cờ sau nước đi...` };
  }

  // b. A stale board is read again before any move.
  if (s.boardStale && b.leftNum > 0 && !s.needEnd) {
    if (t - s.staleSince < XCDS_STALE_MS) {
      if (t - s.lastStaleReqAt >= XCDS_STALE_GAP_MS) {
        s.lastStaleReqAt = t;
        h.notify(ws, 'getXCDSData');
      }
      return { doneAll: false, phase: `${TAG} Đang đồng bộ bàn mới từ server, chưa đi nước...` };
    }
    s.boardStale = false;
    logs.push(`⚠️ ${TAG} Đồng bộ bàn quá 15s chưa có dữ liệu mới, đi tiếp theo bàn hiện tại.`);
  }

  // c. Out of moves: maybe buy 8 more, else close the round.
  if (b.leftNum <= 0 || s.needEnd) {
    const mode = cfg.xcdsExtraMovesMode === undefined ? 'always' : cfg.xcdsExtraMovesMode;
    const may = !s.boughtExtraThisRound && !s.extraBuyFailedThisRound && cfg.autoSpendGold !== false &&
      (wallet.gold >= XCDS_ROUND_PRICE || wallet.total >= XCDS_ROUND_PRICE);
    if (may && buyDecision(s, mode, logs)) {
      const bought = await buyExtraMoves(bot, ws, cfg, logs, h);
      if (bought) return bought;
    }
    return closeRound(bot, ws, logs, h);
  }

  // d. Choose a move. A board read badly is read again, never refreshed at the cost of a move.
  if (!playAreaReadable(b.data)) {
    if (!s.unreadableSince) s.unreadableSince = t;
    if (t - s.unreadableSince >= XCDS_STALE_MS) {
      logs.push(`⚠️ ${TAG} Bàn cờ đọc không đủ ô quá 15s, chốt ván thay vì làm mới bàn.`);
      return closeRound(bot, ws, logs, h);
    }
    s.boardStale = true;
    s.staleSince = t;
    s.lastStaleReqAt = t;
    h.notify(ws, 'getXCDSData');
    return { doneAll: false, phase: `${TAG} Đang đồng bộ bàn mới từ server, chưa đi nước...` };
  }
  s.unreadableSince = 0;
  const move = xcdsSolver.pickBestMove(b.data, b.leftNum);
  if (!move) {
    logs.push(`🔄 ${TAG} Bàn cờ hết nước đi hợp lệ -> Làm mới bàn (tốn 1 lượt theo luật; còn ${b.leftNum} lượt trước khi làm mới)...`);
    const res = await h.call(ws, 'XCDSRefresh');
    const d = safeGet(res, 'data');
    if (isObj(d) && s.board === b) {
      // The answer is the whole round record, moves left included.
      s.board = { state: d.state === undefined ? b.state : numOf(d.state), score: d.score === undefined ? b.score : numOf(d.score),
        leftNum: d.leftNum === undefined ? Math.max(0, b.leftNum - 1) : Math.max(0, numOf(d.leftNum)), data: normXcdsArray(d.data) };
      s.boardStale = false;
    } else {
      h.notify(ws, 'getXCDSData');
    }
    return { doneAll: false, phase: `${TAG} Đã làm mới bàn cờ bị bí nước` };
  }

  // e. Never the same board's move twice within 10 s.
  const key = xcdsSolver.boardKey(b.data, b.leftNum, b.score);
  if (key === s.lastMoveBoardKey && t - s.lastMoveTs < XCDS_SAME_BOARD_MS) {
    if (t - s.lastStaleReqAt >= XCDS_STALE_GAP_MS) {
      s.lastStaleReqAt = t;
      h.notify(ws, 'getXCDSData');
    }
    return { doneAll: false, phase: `${TAG} Bàn chưa cập nhật sau nước trước, đang đồng bộ lại...` };
  }

  // f. Send the move, the higher index first as the game's client does.
  const desc = moveDescription(b.data, move);
  s.lastMoveBoardKey = key;
  s.lastMoveDesc = desc;
  s.scoreBeforeMove = b.score;
  s.lastMoveEst = move.estScore;
  s.waitingMove = true;
  s.lastMoveTs = t;
  const net = safeGet(safeGet(ws, 'game'), 'net');
  try {
    if (net && isFn(net.notify)) net.notify('XCDSMoveBox', [move.b, move.a]);
  } catch {
    // The move wait below turns a lost send into a resync.
  }
  const calib = median(s.scoreScaleSamples);
  const prediction = calib > 0
    ? `điểm dự kiến ~${Math.round(move.estScore * calib)} (hiệu chuẩn từ điểm thật)`
    : `điểm dự kiến tương đối ~${Math.round(move.estScore)}`;
  logs.push(`💥 [Ván ${r}/20 | Lượt ${b.leftNum}] ${desc} | ${prediction} (nhìn sâu ${move.searchDepth} nước, tổng chuỗi tương đối ~${Math.round(move.combinedEst)}; điểm ván hiện tại ${b.score})`);
  return { doneAll: false, phase: `${TAG} Ván ${r}/20 | Điểm: ${b.score} | Còn ${b.leftNum} lượt | ${xcdsSolver.formatCoord(move.a)}⇄${xcdsSolver.formatCoord(move.b)}` };
}
