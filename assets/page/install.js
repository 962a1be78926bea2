// Installs the runner into one document: tracker and hotkeys everywhere; the loop, graphics
// guard and frame-rate limiter only where the worker's bindings are and no other runner
// already drives this document's bot.
import { getBinding } from './bindings.js';
import { topReachesFrame } from './frames.js';
import { installGraphicsGuard } from './graphics_guard.js';
import { installHotkeys } from './hotkeys.js';
import { installMouseTracker } from './mouse.js';
import { kickLoop, startOrRestartLoop, startWatchdog } from './runner.js';
import { createRuntime } from './runtime.js';

export const START_DELAY_MS = 300;

// Answers the runtime, or null when the script already ran in this window.
export function installRunner(win, { clock } = {}) {
  if (win.__veskWorkerRunnerActive) return null;
  const rt = createRuntime(win, { clock });
  installMouseTracker(rt);
  installHotkeys(rt);
  if (!getBinding(win, '__veskGetWorkerTask')) return rt;
  // One loop per window: the top document's runner drives the bot of every frame it can
  // reach, so such a frame stepping the same bot would double every game command.
  if (!rt.isTop && topReachesFrame(win)) return rt;

  win.__veskWorkerRunnerActive = true;
  installGraphicsGuard(rt);
  win.__veskKickLoop = () => kickLoop(rt);

  const start = () => rt.clock.setTimeout(() => {
    startOrRestartLoop(rt, '');
    startWatchdog(rt);
  }, START_DELAY_MS);
  const doc = win.document;
  if (doc.readyState === 'loading') doc.addEventListener('DOMContentLoaded', start, { once: true });
  else start();
  rt.loopInstalled = true;
  return rt;
}
