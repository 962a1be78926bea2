// The script-level state of one document. Nothing of it survives a reload.
import { windowClock } from './clock.js';
import { isTopWindow } from './frames.js';

export function createRuntime(win, { clock } = {}) {
  const c = clock || windowClock(win);
  return {
    win,
    clock: c,
    isTop: isTopWindow(win),
    loopGen: 0,
    lastTickAt: c.now(),
    lastErrLogAt: 0,
    acIndex: 0,
    acCycle: 0,
    acNextAt: 0,
    zorLowPowerMode: true,
    zorLastAppliedFps: 0,
    // Set by "switch_account_reload": from then on no bot is stepped until the page reloads.
    reloadPending: false,
    // Actions of a task fetch that came back too late to be used; delivered at the next iteration.
    carriedActions: [],
    // When the step the loop awaits began (0 when none); used when the bot does not say.
    stepStartedAt: 0,
    lastHotkeyAt: -Infinity,
    glLostAt: 0,
    glRecoveryTimer: null,
    toastTimer: null,
    stops: [],
  };
}
