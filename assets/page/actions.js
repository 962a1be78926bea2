// The pending page actions a task carries, delivered in order, each inside its own guard.
import { HOTKEY_LIMIT_MS, callBinding, getBinding, pageLog } from './bindings.js';
import { forceReleaseBusy, stepOutlivedLimit } from './busy_lock.js';
import { readProp, viewportSize } from './frames.js';
import { showGameToast } from './overlay.js';
import { safeStringify, withTimeout } from './timeout.js';

export const SWITCH_RELOAD_DELAY_MS = 4000;

const RESET_METHODS = [
  'resetXcdsFlag', 'resetOtherQuestFlag', 'resetMerchantFlag', 'resetPetFusionFlag',
  'resetMystreFlag', 'resetStarFlag', 'resetStarWarFlag', 'resetHmtFlag', 'resetFieldBossFlag',
  'resetTrainMapFlag', 'resetVipShopFlag', 'resetLifeFlag', 'resetBountyFilterRefreshes',
];

const EXPORTS = {
  export_items: { method: 'exportItemTemplates', kind: 'item_templates', runMs: 45000, saveMs: 15000 },
  export_gamedata: { method: 'exportAllGameData', kind: 'all_gamedata', runMs: 180000, saveMs: 30000 },
};

function callGuarded(fn) {
  try {
    fn();
  } catch {
    // One failing close must not keep the others from running.
  }
}

// Delivers the words; target is the window whose bot the loop drives (may be null).
export async function handlePendingActions(rt, bot, actions, target = null) {
  if (!Array.isArray(actions) || actions.length === 0) return;
  for (const word of actions) {
    let stop = false;
    try {
      stop = await handleAction(rt, bot, word, target);
    } catch {
      // The next word still runs.
    }
    if (stop) break;
  }
}

// Handles one word; true when the words after it must be dropped.
async function handleAction(rt, bot, word, target) {
  switch (word) {
    case 'reset_all_flags':
      if (!bot) return false;
      // A step still inside its time limit keeps its lock; only a stale one is freed.
      if (stepOutlivedLimit(rt, bot)) forceReleaseBusy(bot);
      else if (!bot.busy) bot.busySince = 0;
      for (const name of RESET_METHODS) {
        if (typeof bot[name] === 'function') bot[name]();
      }
      return false;
    case 'switch_account_reload':
      switchAccountReload(rt, bot, target);
      return true;
    case 'reset_soul':
      if (bot && typeof bot.resetSoulFlag === 'function') bot.resetSoulFlag();
      return false;
    case 'reset_autoclick':
      rt.acIndex = 0;
      rt.acCycle = 0;
      rt.acNextAt = 0;
      return false;
    case 'capture_mouse_now':
      await captureMouseNow(rt);
      return false;
    case 'export_items':
    case 'export_gamedata':
      await runExport(rt, bot, EXPORTS[word]);
      return false;
    default:
      return false;
  }
}

function switchAccountReload(rt, bot, target) {
  const { win } = rt;
  // From here on the loop steps no bot: the old session is closing and the server needs its
  // few seconds to release the address before the next account may log in.
  rt.reloadPending = true;
  let mc = readProp(target || win, '__mc') || readProp(win, '__mc');
  if (!mc && bot && typeof bot.findMc === 'function') callGuarded(() => { mc = bot.findMc(); });
  const flow = mc && mc.flow;
  if (flow) {
    if (flow.world && typeof flow.world.close === 'function') callGuarded(() => flow.world.close());
    const session = flow.session;
    if (session) {
      if (typeof session.close === 'function') callGuarded(() => session.close());
      const ws = session.ws;
      if (ws && typeof ws.close === 'function') callGuarded(() => ws.close());
      const net = session.net;
      if (net && typeof net.close === 'function') callGuarded(() => net.close());
    }
  }
  const windows = target && target !== win ? [win, target] : [win];
  for (const w of windows) {
    callGuarded(() => w.localStorage.clear());
    callGuarded(() => w.sessionStorage.clear());
  }
  if (bot && typeof bot.resetForAccountSwitch === 'function') callGuarded(() => bot.resetForAccountSwitch());
  showGameToast(rt, '🔄 Đã ngắt phiên cũ, chờ 4s để server nhả IP rồi đăng nhập nick tiếp...');
  rt.clock.setTimeout(() => callGuarded(() => win.location.reload()), SWITCH_RELOAD_DELAY_MS);
}

async function captureMouseNow(rt) {
  const { win } = rt;
  if (!getBinding(win, '__veskCaptureF2')) return;
  const m = readProp(win, '__veskMouse');
  if (!m || typeof m !== 'object') {
    await pageLog(rt, '🖱 [Auto Click] Hãy di chuột vào bên trong cửa sổ game rồi bấm F2.');
    return;
  }
  const size = viewportSize(win);
  const xPct = ((Number(m.x) || 0) / Math.max(1, Number(m.w) || size.w)) * 100;
  const yPct = ((Number(m.y) || 0) / Math.max(1, Number(m.h) || size.h)) * 100;
  await callBinding(rt, '__veskCaptureF2', [xPct, yPct], HOTKEY_LIMIT_MS);
  showGameToast(rt, `🖱 Đã lưu điểm chuột (${xPct.toFixed(1)}%, ${yPct.toFixed(1)}%)`);
}

async function runExport(rt, bot, spec) {
  if (!bot || typeof bot[spec.method] !== 'function') return;
  let pending;
  try {
    pending = bot[spec.method]();
  } catch {
    return;
  }
  const result = await withTimeout(pending, spec.runMs, null, rt.clock);
  if (!result || typeof result !== 'object') return;
  if (result.ok) {
    await callBinding(rt, '__veskSaveExport', [spec.kind, safeStringify(result)], spec.saveMs);
  } else if (Array.isArray(result.logs)) {
    for (const line of result.logs) await pageLog(rt, line);
  }
}
