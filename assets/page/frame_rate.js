// Lowers the game's frame rate while the window is out of focus, so many windows can run
// side by side. Applies to this window and every child frame it can reach.
import { every } from './clock.js';
import { engineOf, reachableChildFrames, readProp } from './frames.js';

export const FOCUSED_FPS = 60;
export const UNFOCUSED_FPS = 6;
const RECHECK_MS = 30000;

export function isFocused(win) {
  const doc = win.document;
  let hidden = false;
  try {
    hidden = doc.hidden === true || doc.visibilityState === 'hidden';
  } catch {
    hidden = false;
  }
  let focus = true;
  try {
    if (typeof doc.hasFocus === 'function') focus = !!doc.hasFocus();
  } catch {
    focus = true;
  }
  return focus && !hidden;
}

export function targetFps(rt) {
  if (!rt.zorLowPowerMode) return FOCUSED_FPS;
  return isFocused(rt.win) ? FOCUSED_FPS : UNFOCUSED_FPS;
}

// Applies the target rate; unless forced, only when it differs from the last applied one.
export function applyFrameRate(rt, force = false) {
  const target = targetFps(rt);
  if (!force && target === rt.zorLastAppliedFps) return;
  let took = false;
  for (const w of [rt.win, ...reachableChildFrames(rt.win)]) {
    try {
      const engine = engineOf(w);
      const game = engine && engine.game;
      if (!game) continue;
      if (typeof game.setFrameRate === 'function') {
        game.setFrameRate(target);
        took = true;
      } else if ('frameRate' in game) {
        game.frameRate = target;
        took = true;
      }
    } catch {
      // A frame that refuses is skipped.
    }
  }
  if (took) rt.zorLastAppliedFps = target;
}

// The limiter is on unless enabled is exactly false; a change applies at once.
export function setLowPowerMode(rt, enabled) {
  const on = enabled !== false;
  if (on === rt.zorLowPowerMode) return;
  rt.zorLowPowerMode = on;
  applyFrameRate(rt, true);
}

// onFocus / onVisible let the graphics guard nudge a repaint after the rate changes.
export function installFrameRateLimiter(rt, { onFocus, onVisible } = {}) {
  const { win } = rt;
  win.addEventListener('focus', () => {
    applyFrameRate(rt, true);
    if (onFocus) rt.clock.setTimeout(onFocus, 120);
  });
  win.addEventListener('blur', () => applyFrameRate(rt, true));
  win.document.addEventListener('visibilitychange', () => {
    applyFrameRate(rt, true);
    const visible = readProp(win.document, 'visibilityState') !== 'hidden';
    if (visible && onVisible) rt.clock.setTimeout(onVisible, 150);
  });
  rt.stops.push(every(rt.clock, RECHECK_MS, () => applyFrameRate(rt, false)));
  win.__veskSetLowPowerMode = (enabled) => setLowPowerMode(rt, enabled);
}
