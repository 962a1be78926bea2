// The bot object: its frame fields, the step contract the runner calls, and the dispatch registry
// the modes register their jobs in.
import { createBotClock } from './services/clock.js';
import { errText, safeGet } from './services/util.js';
import { unavailablePhase } from './services/job_end.js';
import JOBS from '../jobs.json' with { type: 'json' };

export const BOT_VERSION = 211;
// A step that holds the lock longer than this is taken for hung and unlocked.
export const BUSY_WATCHDOG_MS = 45_000;
// A skipped step says why only once the running one has taken this long.
export const BUSY_REPORT_MS = 10_000;
// Mode steps stop their own work at about this age so that they end well inside the runner's
// 25 s limit and the runner never starts a second step beside a live one.
export const STEP_BUDGET_MS = 15_000;
export const ERROR_REPEAT_GAP_MS = 15_000;
export const PROBE_REFRESH_MS = 5_000;
export const BOOK_SYNC_TIMEOUT_MS = 8_000;
const PAUSED_PHASE = 'Đang tạm dừng (Sẵn sàng)';
const NO_MODE_PHASE = 'Chưa chọn công việc — tick việc bên dưới rồi bấm Chạy hàng đợi';
const ENGINE_SEEN_STATUS =
  'Đã thấy dữ liệu game, sẵn sàng xuất dữ liệu (chưa nhận diện nhân vật/auto ở server này)';

const EVENT_POPUP_CONTEXT = {
  pet_fusion_only: 'mua/mở túi pet và dung hợp pet',
  merchant_only: 'thương nhân thần bí',
  tru_ma_only: 'nhiệm vụ Trừ Ma',
  main_only: 'nhiệm vụ Chính',
  side_only: 'nhiệm vụ Phụ',
  bounty_only: 'nhiệm vụ treo thưởng',
  xcds_only: 'Đại Tiêu Trừ',
};

// A bare bot with its frame fields and the step contract; services and modes install the rest.
export function createFrame(win, { clock } = {}) {
  const bot = {
    __v: BOT_VERSION,
    win,
    clock: clock || createBotClock(),
    busy: false,
    busySince: 0,
    busyGeneration: 0,
    busyLabel: '',
    __lastCfgKey: '',
    __lastWs: null,
    __goldCfg: null,
    __autoReconnectEnabled: false,
    __lastStepErr: '',
    __lastStepErrAt: 0,
    __lastStepErrCount: 0,
    savedSession: null,
    initedBookOnce: false,
    lastExportProbe: null,
    lastExportProbeAt: 0,
    pendingReconnectLogs: [],
    lastReconnectPhase: '',
    stepStartedAt: 0,
  };
  installStep(bot);
  return bot;
}

function drainInto(logs, queue) {
  if (!Array.isArray(queue) || !queue.length) return;
  for (const line of queue.splice(0, queue.length)) logs.push(line);
}

function installStep(bot) {
  const now = () => bot.clock.now();

  // Time left of the current step's work budget; modes stop looping when it runs out.
  bot.stepTimeLeft = () => Math.max(0, bot.stepStartedAt + STEP_BUDGET_MS - now());
  bot.stepBudgetSpent = () => bot.stepTimeLeft() <= 0;
  // Sleeps for pacing only when the step can afford it; false means "stop here, go on next step".
  bot.stepPace = async (ms) => {
    if (bot.stepTimeLeft() < ms) return false;
    await bot.clock.sleep(ms);
    return true;
  };

  bot.step = async function step(cfg) {
    cfg = cfg || {};
    const preLogs = [];
    try {
      bot.updateParallelSoulControl(cfg, bot.__lastWs);
    } catch (err) {
      preLogs.push(`❌ [Chẩn đoán] Lỗi điều khiển Xủ Quẻ nền: ${errText(err)} | runMode=${cfg.runMode || '?'}`);
    }
    if (cfg.running) {
      const key = [cfg.running, cfg.runMode, cfg.parallelSoul].join('|');
      if (key !== bot.__lastCfgKey) {
        bot.__lastCfgKey = key;
        preLogs.push(
          `🧭 [Chẩn đoán] Bot JS v${bot.__v} nhận cfg: running=true, runMode=${cfg.runMode || '(rỗng)'}, ` +
            `parallelSoul=${cfg.parallelSoul ? 'true' : 'false'} -> bắt đầu bước việc này ngay.`,
        );
      }
    } else {
      bot.__lastCfgKey = '';
    }

    let res;
    try {
      res = await bot.stepForeground(cfg);
    } catch (err) {
      res = { inWorld: false, phase: `Lỗi thực thi JS: ${errText(err)}`, logs: [] };
    }
    if (!res || typeof res !== 'object') res = { inWorld: false, phase: '', logs: [] };
    const logs = [...preLogs, ...(Array.isArray(res.logs) ? res.logs : [])];
    drainInto(logs, bot.parallelSoulState?.logs);
    res.logs = logs;

    const phase = typeof res.phase === 'string' ? res.phase : '';
    res.foregroundPhase = phase;
    const soul = bot.parallelSoulState || {};
    if (soul.active || soul.phase) {
      const soulText = soul.phase || '[Xủ Quẻ VIP] nền đang chạy song song';
      res.phase = phase ? `${phase} ∥ ${soulText}` : soulText;
    }
    let soulFields = {};
    try {
      soulFields = bot.parallelSoulResultFields() || {};
    } catch {
      soulFields = {};
    }
    Object.assign(res, soulFields);
    if (cfg.runMode === 'soul_vip_only' && bot.soulState?.stopped) res.soulStopped = true;
    // Read after the step, so it describes the pause before the next one.
    res.reloadSafe = res.inWorld === true && !res.skipped && typeof bot.reloadSafe === 'function' && bot.reloadSafe();
    return res;
  };

  bot.stepForeground = async function stepForeground(cfg) {
    cfg = cfg || {};
    const runMode = cfg.runMode || '';
    if (bot.busy) {
      const busyFor = now() - bot.busySince;
      const secs = Math.round(busyFor / 1000);
      if (busyFor > BUSY_WATCHDOG_MS) {
        bot.busyGeneration += 1;
        bot.busy = false;
        bot.busySince = 0;
        return {
          skipped: true,
          busyForMs: busyFor,
          logs: [
            `⚠️ [Chẩn đoán] Bước auto trước kẹt ${secs} giây chưa xong (việc ${bot.busyLabel || '?'}) -> ` +
              `watchdog mở khóa, bước sau chạy lại việc ${runMode || '?'}.`,
          ],
        };
      }
      const logs = busyFor > BUSY_REPORT_MS
        ? [`⏳ [Chẩn đoán] Bước auto đang chạy ${secs} giây (việc ${bot.busyLabel || '?'}), chưa xong nên bước này chờ.`]
        : [];
      return { skipped: true, busyForMs: busyFor, logs };
    }

    bot.busy = true;
    bot.busySince = now();
    bot.busyLabel = runMode;
    bot.busyGeneration += 1;
    const generation = bot.busyGeneration;
    bot.stepStartedAt = bot.busySince;
    const logs = [];
    try {
      return await stepBody(bot, cfg, logs);
    } catch (err) {
      return stepError(bot, err, runMode, logs);
    } finally {
      if (bot.busyGeneration === generation) {
        bot.busy = false;
        bot.busySince = 0;
        bot.busyLabel = '';
      }
    }
  };

  installDispatch(bot);
}

function stepError(bot, err, runMode, logs) {
  const name = (err && err.name) || 'Error';
  const text = `${name}: ${errText(err)}`;
  const stackLines = String((err && err.stack) || '').split('\n');
  const stack = stackLines.slice(1, 3).map((s) => s.trim()).join(' | ');
  const t = bot.clock.now();
  if (text === bot.__lastStepErr && t - bot.__lastStepErrAt < ERROR_REPEAT_GAP_MS) {
    bot.__lastStepErrCount += 1;
  } else {
    let line = `❌ [Chẩn đoán] Lỗi JS Hook khi chạy việc ${runMode || '?'}: ${text} | ${stack}`;
    if (text === bot.__lastStepErr && bot.__lastStepErrCount > 1) line += ` (lỗi này đã lặp ${bot.__lastStepErrCount} lần)`;
    logs.push(line);
    bot.__lastStepErr = text;
    bot.__lastStepErrCount = 1;
    bot.__lastStepErrAt = t;
  }
  return { inWorld: false, phase: `Lỗi thực thi JS: ${text}`, logs };
}

// Finds mc, flow and ws: the usual __mc path first, engine discovery when it shows no world.
function locateGame(bot) {
  let mc = safeGet(bot.win, '__mc');
  let flow = safeGet(mc, 'flow');
  let ws = safeGet(safeGet(mc, 'screens'), 'active');
  let engineStatus = '';
  let probe = null;
  if (!mc || !flow || !ws || !safeGet(safeGet(ws, 'game'), 'quests')) {
    const candidates = bot.exportCollectCandidates();
    const found = bot.findWorldCandidate(candidates);
    if (found) {
      ws = found.ws;
      if (!flow) flow = found.flow;
      if (!mc) mc = { flow: found.flow, screens: found.screens, ui: found.ui };
    }
    if (!safeGet(safeGet(ws, 'game'), 'quests')) {
      const t = bot.clock.now();
      if (!bot.lastExportProbe || t - bot.lastExportProbeAt > PROBE_REFRESH_MS) {
        bot.lastExportProbe = bot.exportProbe(candidates);
        bot.lastExportProbeAt = t;
      }
      probe = bot.lastExportProbe;
      if (probe.bestScore >= 40 || probe.itemRecords > 0 || probe.equiptRecords > 0 || probe.readableTables > 0) {
        engineStatus = ENGINE_SEEN_STATUS;
      }
    }
  }
  return { mc, flow, ws, engineStatus, probe };
}

async function stepBody(bot, cfg, logs) {
  const runMode = cfg.runMode || '';
  const { mc, flow, ws, engineStatus, probe } = locateGame(bot);
  const game = safeGet(ws, 'game');
  const quests = safeGet(game, 'quests');
  const player = safeGet(game, 'player');
  const session = safeGet(flow, 'session');
  const recognised = !!quests &&
    ((!!flow && (safeGet(flow, 'inWorld') === true || safeGet(session, 'state') === 'world')) || !!player);

  // Per-step setup; the order matters because hooks read what is set first.
  bot.__autoReconnectEnabled = !!(cfg.autoReconnect && cfg.running);
  bot.__goldCfg = cfg;
  if (player) bot.__lastWs = ws;
  bot.parallelSoulState.paused = !recognised;
  bot.updateParallelSoulControl(cfg, ws);
  if (flow) bot.ensureLoginHooks(flow);
  if (ws) {
    bot.ensureGoldHooks(ws);
    bot.ensureEventPopupHooks(ws);
  }
  bot.setEventPopupContext(EVENT_POPUP_CONTEXT[runMode] || 'bước đang chạy');
  drainInto(logs, bot.eventPopupState.pendingLogs);
  if (cfg.running) bot.closeExistingTowerPopup(ws, flow, logs);
  drainInto(logs, bot.goldState?.pendingLogs);
  drainInto(logs, bot.pendingReconnectLogs);
  drainInto(logs, bot.xcdsState?.pendingLogs);
  drainInto(logs, bot.merchantState?.pendingLogs);

  const switching = bot.merchantState?.switching;
  const switchLive = !!switching && !(numDeadline(switching) && bot.clock.now() > numDeadline(switching));
  // Past its deadline a switch is dropped by its timer, so the reconnect below can run.
  if (switching && !switchLive) bot.merchantProcessSwitchTimer(logs);
  // A socket lost under the switch is no switch any more: the reconnect below takes over.
  if (switchLive && !switching.socketLost && (!flow || safeGet(flow, 'inWorld') !== true)) {
    bot.parallelSoulState.paused = true;
    const timerPhase = bot.merchantProcessSwitchTimer(logs);
    const owner = switching.owner;
    return {
      inWorld: false,
      activeTask: owner || 'merchant',
      phase: timerPhase || 'Đang chuyển kênh...',
      logs,
    };
  }

  const disconnected = !switchLive && !!flow &&
    (bot.isSceneDisconnected(flow) || (numOf0(bot.reconnectState?.disconnectedAt) > 0 && safeGet(flow, 'inWorld') === true));

  if (!flow || !recognised || disconnected || !quests) {
    bot.parallelSoulState.paused = true;
    if (cfg.autoReconnect && (cfg.running || disconnected || bot.hasCredential(flow)) && flow && mc) {
      const r = await bot.handleReconnect(mc, cfg, logs);
      bot.lastReconnectPhase = (r && r.phase) || '';
      return { inWorld: false, phase: bot.lastReconnectPhase, logs, engineStatus, probe };
    }
    if (disconnected) {
      bot.maybeLogReconnectDiag(logs, mc, flow, safeGet(session, 'state'), 'ngắt kết nối nhưng Auto Reconnect đang tắt', false);
      return { inWorld: false, phase: 'Đã ngắt kết nối (Auto Reconnect đang tắt)', logs, engineStatus, probe };
    }
    return { inWorld: false, phase: engineStatus || 'Chưa vào trong thế giới game', logs, engineStatus, probe };
  }

  // Another account's remembered session is logged out before anything is played in it.
  const otherAccount = bot.ensureSessionAccount(flow, cfg, logs);
  if (otherAccount) return { inWorld: false, phase: otherAccount.phase, logs, engineStatus, probe };

  bot.captureCredential(flow);
  if (bot.reconnectState) bot.reconnectState.stage = 'world';
  bot.noteWorldStable(logs);
  bot.savedSession = {
    account: safeGet(flow, 'account') || '',
    lineId: numOf0(safeGet(safeGet(ws, 'mapCtx'), 'lineId')),
    charId: safeGet(player, 'id'),
    charName: safeGet(player, 'name'),
  };

  bot.ensureXcdsHooks(ws);
  await bot.ensureTables(ws);
  if (!bot.initedBookOnce) {
    bot.initedBookOnce = true;
    try {
      if (typeof quests.init === 'function') await bot.raceTimeout(quests.init(), BOOK_SYNC_TIMEOUT_MS);
    } catch {
      // The book sync is a courtesy; the game refreshes the book on its own as well.
    }
    const net = safeGet(game, 'net');
    if (net && typeof net.notify === 'function') net.notify('getXCDSData', []);
  }

  // The login travels with the statistics: a batch counts a job only for the account that played it.
  const stats = () => Object.assign(bot.collectStats(ws), { loginUser: bot.sessionLoginUser(flow) });
  if (!cfg.running) return { inWorld: true, phase: PAUSED_PHASE, stats: stats(), logs };
  if (!runMode) return { inWorld: true, activeTask: 'none', phase: NO_MODE_PHASE, stats: stats(), logs };
  const r = await bot.runTaskMode(ws, cfg, logs, runMode);
  return withOutcome({ inWorld: true, activeTask: r.activeTask, phase: userWaitPhase(bot, runMode, r.phase), stats: stats(), logs }, r);
}

// Jobs whose phase wraps another job's (their wait task): a wait of the inner job is not theirs,
// and a stop mark in their phase would end them.
const WRAPPING_MODES = new Set(['merchant_only', 'field_boss_only', 'plant_only', 'vip_shop_only']);
const QUEST_LINE_MODES = new Set(['main_and_side', 'main_only', 'side_only']);
// Jobs the worker never ends on a stop mark alone; in the others a mark would end the job at a
// skip the next step may already get past, so their wait text goes without it.
const MARK_KEPT_MODES = new Set([...QUEST_LINE_MODES, 'bounty_only', 'combo', 'xcds_only']);
const NO_PROGRESS_WORDS = ['bỏ qua', 'bị chặn', 'thất bại', 'không tới được', 'không dịch chuyển'];
const FINISHED_WORDS = ['✅', 'đã xong', 'hoàn tất', 'hoàn thành', 'không còn nhiệm vụ'];

// A step that got nowhere while the game waits for the gold password says so, and which box to
// fill, instead of its own skip: that is the one thing the player must do. A stop of another
// job keeps its own reason (it ends that job with it); the quest lines' stops wait for the player
// anyway, mostly on targets the locked gold put out of reach.
function userWaitPhase(bot, runMode, phase) {
  const text = String(phase || '');
  if (typeof bot.goldPasswordWaitPhase !== 'function' || WRAPPING_MODES.has(runMode)) return text;
  const low = text.toLowerCase();
  if (FINISHED_WORDS.some((w) => low.includes(w))) return text;
  const stopped = text.includes('⛔');
  if (stopped ? !QUEST_LINE_MODES.has(runMode) : !NO_PROGRESS_WORDS.some((w) => low.includes(w))) return text;
  let wait = '';
  try { wait = String(bot.goldPasswordWaitPhase() || ''); } catch { wait = ''; }
  if (!wait) return text;
  return MARK_KEPT_MODES.has(runMode) ? wait : wait.replace(/⛔\uFE0F?\s*/gu, '').trim();
}

const numOf0 = (v) => (Number.isFinite(Number(v)) && v !== null && v !== '' ? Number(v) : 0);
const numDeadline = (sw) => numOf0(sw && sw.deadline);

// A mode's own word on how its job ended goes into the step result only when the mode gave one;
// a wait task's never does, since the mode that runs it builds its own result.
function withOutcome(out, r) {
  const o = r && typeof r === 'object' ? r.outcome : undefined;
  if (o !== undefined && o !== null && o !== '') out.outcome = o;
  return out;
}

function wrapPhase(r, activeTask) {
  if (typeof r === 'string') return { activeTask, phase: r };
  return withOutcome({ activeTask: (r && r.activeTask) || activeTask, phase: (r && r.phase) || '' }, r);
}

// A mode whose active task is fixed, whatever its step says.
const fixedTask = (activeTask, r) => ({ ...wrapPhase(r, activeTask), activeTask });

// A run mode no mode has registered runs the bounty board, as a queue of an older launcher expects.
const DEFAULT_JOB = 'bounty_only';

// Job id → the task name its step results carry, from the job catalogue.
const CATALOGUE_TASKS = new Map(JOBS.jobs.map((j) => [j.id, j.activeTask]));

// The dispatch registry: job id → the mode's step. Each mode registers its own jobs when it is
// installed; a job registered twice or missing from the catalogue is a fault of assembly. The
// step's result is reported under the catalogue's task name, or under the task the step names
// itself when it runs other jobs' steps (`stepNamesTask`).
function installDispatch(bot) {
  const tasks = new Map();
  bot.registerTask = (jobId, { step, stepNamesTask = false }) => {
    const activeTask = CATALOGUE_TASKS.get(jobId);
    if (!activeTask) throw new Error(`job ${jobId} is not in the job catalogue`);
    if (tasks.has(jobId)) throw new Error(`job ${jobId} is registered twice`);
    if (typeof step !== 'function') throw new Error(`job ${jobId} has no step`);
    tasks.set(jobId, { activeTask, step, stepNamesTask: !!stepNamesTask });
  };
  /** Every registered job id. */
  bot.registeredJobs = () => [...tasks.keys()];
  bot.runTaskMode = async (ws, cfg, logs, runMode) => {
    const entry = tasks.get(runMode) || tasks.get(DEFAULT_JOB);
    // Only a bot assembled without its modes gets here; the worker reads this as "not available".
    if (!entry) return { activeTask: CATALOGUE_TASKS.get(runMode) || 'none', phase: unavailablePhase(runMode || '?') };
    const r = await entry.step(ws, cfg, logs);
    return entry.stepNamesTask ? wrapPhase(r, entry.activeTask) : fixedTask(entry.activeTask, r);
  };
}
