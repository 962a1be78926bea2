// The page's clock: { now(), sleep(ms), setTimeout(fn, ms), clearTimeout(h) } on the given
// window's own timers. Tests hand the runner a virtual clock of the same shape instead.
export function windowClock(win) {
  const set = win.setTimeout.bind(win);
  const clear = win.clearTimeout.bind(win);
  return {
    virtual: false,
    now: () => Date.now(),
    sleep: (ms) => new Promise((resolve) => set(resolve, Math.max(0, ms))),
    setTimeout: (fn, ms) => set(fn, Math.max(0, ms)),
    clearTimeout: (h) => clear(h),
  };
}

// Calls fn every periodMs on the clock until the returned stop function is called.
export function every(clock, periodMs, fn) {
  let handle = null;
  let stopped = false;
  const tick = () => {
    if (stopped) return;
    try {
      fn();
    } catch {
      // A failing periodic check must not end the schedule.
    }
    handle = clock.setTimeout(tick, periodMs);
  };
  handle = clock.setTimeout(tick, periodMs);
  return () => {
    stopped = true;
    clock.clearTimeout(handle);
  };
}
