// The runner loop: fetch the task, deliver its actions, replay clicks, step the bot, report,
// sleep. Generations keep restarted loops from interleaving.
import { REPORT_LIMIT_MS, TASK_LIMIT_MS, callBinding, getBinding, pageLog } from './bindings.js';
import { STEP_LIMIT_MS, forceReleaseBusy, stepOutlivedLimit } from './busy_lock.js';
import { every } from './clock.js';
import { readProp, resolveTargetBotWindow } from './frames.js';
import { handlePendingActions } from './actions.js';
import { stepAutoclick } from './autoclick.js';
import { setLowPowerMode } from './frame_rate.js';
import { updateOverlayPill } from './overlay.js';
import { safeStringify, withTimeout } from './timeout.js';

export const PAUSE = { default: 850, fast: 110, xcds: 420, idle: 1400, retry: 1000, error: 1500 };
export const ERROR_LOG_GAP_MS = 15000;
export const KICK_IDLE_MS = 5000;
export const STALL_MS = 25000;
export const WATCHDOG_PERIOD_MS = 10000;

export const KICK_LINE = '🔄 [Watchdog] Tự khởi động lại vòng lặp auto sau khi nhận lệnh mới.';
export const STALL_LINE = '🔄 [Watchdog] Phát hiện vòng lặp auto treo quá 25s -> tự động khôi phục ngay!';
export const STEP_TIMEOUT_PHASE = 'Bước auto quá 25s -> tự giải phóng khóa để chạy tiếp...';

const stepFallback = () => ({ skipped: true, busyForMs: STEP_LIMIT_MS, phase: STEP_TIMEOUT_PHASE });

function botOf(target) {
  const bot = target ? readProp(target, '__bountyBot') : null;
  return bot && (typeof bot === 'object' || typeof bot === 'function') ? bot : null;
}

function pauseFor(cfg, result) {
  if (cfg.running !== true) return PAUSE.idle;
  const task = result && result.activeTask;
  if (task === 'soul_vip' || task === 'mystre_craft') return PAUSE.fast;
  if (task === 'xcds') return PAUSE.xcds;
  return PAUSE.default;
}

// The worker hands each pending action out once, with the task that carries it. A task that comes
// back after the fetch limit, or to a loop replaced meanwhile, is not used, but its actions are
// kept here and delivered at the next iteration, so a stop, reload or switch is never lost.
function carryActions(rt, task) {
  const actions = task && typeof task === 'object' ? task.actions : null;
  if (!Array.isArray(actions) || actions.length === 0) return;
  rt.carriedActions = [...(rt.carriedActions || []), ...actions];
}

function takeActions(rt, actions) {
  const carried = rt.carriedActions || [];
  rt.carriedActions = [];
  return [...carried, ...(Array.isArray(actions) ? actions : [])];
}

const FETCH_TIMED_OUT = Symbol('fetch timed out');

async function fetchTask(rt) {
  const fn = getBinding(rt.win, '__veskGetWorkerTask');
  if (!fn) return null;
  let pending;
  try {
    pending = Promise.resolve(fn.apply(rt.win, []));
  } catch {
    return null;
  }
  let timedOut = false;
  pending.then((late) => { if (timedOut) carryActions(rt, late); }, () => {});
  const task = await withTimeout(pending, TASK_LIMIT_MS, FETCH_TIMED_OUT, rt.clock);
  if (task === FETCH_TIMED_OUT) {
    timedOut = true;
    return null;
  }
  return task;
}

function firstText(...values) {
  for (const v of values) if (typeof v === 'string' && v !== '') return v;
  return '';
}

// One iteration after lastTickAt was set; answers the pause before the next. A loop replaced
// while it awaited stops before it clicks or steps, so a restart never doubles game commands.
async function iterate(rt, generation) {
  if (rt.reloadPending) return PAUSE.retry;
  const target = resolveTargetBotWindow(rt.win);
  if (!target) return PAUSE.retry;
  const task = await fetchTask(rt);
  if (!task || typeof task !== 'object') return PAUSE.retry;
  if (generation !== rt.loopGen) {
    carryActions(rt, task);
    return PAUSE.retry;
  }

  await handlePendingActions(rt, botOf(target), takeActions(rt, task.actions), target);
  // The old session is closing: stepping now would send the next login too early.
  if (rt.reloadPending || generation !== rt.loopGen) return PAUSE.retry;

  const acDelay = await stepAutoclick(rt, task);
  let pause = PAUSE.default;
  const bot = botOf(target);
  if (bot && typeof bot.step === 'function') {
    const cfg = task.cfg && typeof task.cfg === 'object' ? task.cfg : {};
    setLowPowerMode(rt, cfg.lowPowerMode !== false);
    let pending;
    try {
      pending = bot.step(cfg);
    } catch (err) {
      pending = Promise.reject(err);
    }
    const startedAt = rt.clock.now();
    rt.stepStartedAt = startedAt;
    const result = await withTimeout(pending, STEP_LIMIT_MS, stepFallback(), rt.clock);
    if (rt.stepStartedAt === startedAt) rt.stepStartedAt = 0;
    if (result && result.skipped === true && Number(result.busyForMs) >= STEP_LIMIT_MS) forceReleaseBusy(bot);
    if (result && getBinding(rt.win, '__veskReportStep')) {
      await callBinding(rt, '__veskReportStep', [safeStringify(result)], REPORT_LIMIT_MS);
      updateOverlayPill(rt, cfg.running === true, firstText(result.foregroundPhase, result.phase, 'Sẵn sàng'));
      pause = pauseFor(cfg, result);
    }
  } else {
    pause = PAUSE.idle;
  }
  if (task.autoclickRunning === true) pause = Math.min(pause, Math.max(35, acDelay));
  return pause;
}

export async function mainLoop(rt, generation) {
  while (generation === rt.loopGen) {
    rt.lastTickAt = rt.clock.now();
    let pause;
    try {
      pause = await iterate(rt, generation);
    } catch (err) {
      pause = PAUSE.error;
      const now = rt.clock.now();
      if (now - rt.lastErrLogAt >= ERROR_LOG_GAP_MS && getBinding(rt.win, '__veskAutoclickLog')) {
        rt.lastErrLogAt = now;
        const text = err && err.message ? err.message : String(err);
        pageLog(rt, `⚠️ [Watchdog] Phục hồi sau lỗi JS: ${text}`);
      }
    }
    if (generation !== rt.loopGen) return;
    await rt.clock.sleep(pause);
  }
}

// Starts a new loop generation; the older loop ends at its next generation check.
export function startOrRestartLoop(rt, reason = '') {
  const bot = botOf(resolveTargetBotWindow(rt.win));
  if (stepOutlivedLimit(rt, bot)) forceReleaseBusy(bot);
  rt.loopGen += 1;
  rt.lastTickAt = rt.clock.now();
  if (reason) pageLog(rt, reason);
  mainLoop(rt, rt.loopGen);
}

// Restarts only a loop that has not begun an iteration for more than 5 s.
export function kickLoop(rt) {
  if (rt.clock.now() - rt.lastTickAt > KICK_IDLE_MS) startOrRestartLoop(rt, KICK_LINE);
}

export function startWatchdog(rt) {
  rt.stops.push(every(rt.clock, WATCHDOG_PERIOD_MS, () => {
    if (rt.clock.now() - rt.lastTickAt > STALL_MS) startOrRestartLoop(rt, STALL_LINE);
  }));
}
