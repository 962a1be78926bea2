// One clock for everything time-based. The page uses the real clock; Node tests use the
// virtual clock and fast-forward it, so no test waits real seconds for game pacing.
//
// A clock is { now(), sleep(ms), setTimeout(fn, ms), clearTimeout(handle) }.

export function createRealClock() {
  return {
    virtual: false,
    now: () => Date.now(),
    sleep: (ms) => new Promise((resolve) => setTimeout(resolve, Math.max(0, ms))),
    setTimeout: (fn, ms) => setTimeout(fn, Math.max(0, ms)),
    clearTimeout: (h) => clearTimeout(h),
  };
}

// A clock whose time moves only when a test advances it. Timers fire in time order (ties in
// the order they were set); pending promise callbacks run between timers, so code that awaits
// sleep() inside a loop makes progress exactly as it would in real time.
export function createVirtualClock(startMs = Date.UTC(2026, 11, 22, 1, 0, 0)) {
  let current = startMs;
  let nextId = 1;
  const timers = new Map(); // id -> { at, seq, fn }
  let seq = 0;

  const flushMicrotasks = async () => {
    // A few macrotask-free turns let chained awaits settle.
    for (let i = 0; i < 20; i++) await Promise.resolve();
  };

  const nextDue = (limit) => {
    let best = null;
    for (const [id, t] of timers) {
      if (t.at > limit) continue;
      if (!best || t.at < best.t.at || (t.at === best.t.at && t.seq < best.t.seq)) best = { id, t };
    }
    return best;
  };

  const clock = {
    virtual: true,
    now: () => current,
    setTimeout(fn, ms) {
      const id = nextId++;
      timers.set(id, { at: current + Math.max(0, Number(ms) || 0), seq: seq++, fn });
      return id;
    },
    clearTimeout(id) {
      timers.delete(id);
    },
    sleep(ms) {
      return new Promise((resolve) => clock.setTimeout(resolve, ms));
    },
    // Moves time forward by ms, firing every timer that falls due on the way.
    async advance(ms) {
      const end = current + Math.max(0, ms);
      await flushMicrotasks();
      for (;;) {
        const due = nextDue(end);
        if (!due) break;
        timers.delete(due.id);
        current = Math.max(current, due.t.at);
        try {
          due.t.fn();
        } catch (err) {
          // A timer callback that throws must not stop the clock for everyone else.
          clock.errors.push(err);
        }
        await flushMicrotasks();
      }
      current = end;
      await flushMicrotasks();
    },
    // Advances in slices until pred() holds or maxMs has passed; returns whether it held.
    async runUntil(pred, { maxMs = 60_000, sliceMs = 50 } = {}) {
      const end = current + maxMs;
      while (current < end) {
        if (await pred()) return true;
        await clock.advance(Math.min(sliceMs, end - current));
      }
      return !!(await pred());
    },
    pendingTimers: () => timers.size,
    errors: [],
  };
  return clock;
}
