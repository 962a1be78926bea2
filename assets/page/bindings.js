// Calls into the worker's page bindings, each bounded by its time limit.
import { withTimeout } from './timeout.js';

export const TASK_LIMIT_MS = 6000;
export const REPORT_LIMIT_MS = 6000;
export const HOTKEY_LIMIT_MS = 5000;
export const LOG_LIMIT_MS = 4000;

// The binding function of that name in win, or null (missing, or the lookup was refused).
export function getBinding(win, name) {
  try {
    const fn = win[name];
    return typeof fn === 'function' ? fn : null;
  } catch {
    return null;
  }
}

// Calls the binding with args; resolves with its answer, or fallback when it is missing,
// throws, rejects or does not answer within ms.
export function callBinding(rt, name, args, ms, fallback = null) {
  const fn = getBinding(rt.win, name);
  if (!fn) return Promise.resolve(fallback);
  let pending;
  try {
    pending = fn.apply(rt.win, args);
  } catch {
    return Promise.resolve(fallback);
  }
  return withTimeout(pending, ms, fallback, rt.clock);
}

// One line into the worker log (stop = true also switches replay off there).
export function pageLog(rt, line, stop = false) {
  return callBinding(rt, '__veskAutoclickLog', [String(line), stop === true], LOG_LIMIT_MS);
}
