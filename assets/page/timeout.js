// Time limits and safe serialisation for everything that crosses into the worker or the bot.

// Resolves with the promise's value, or with fallback when it rejects or ms pass first. A
// message lost between page and worker can therefore never block the caller.
export function withTimeout(promise, ms, fallback = null, clock = null) {
  const set = clock ? clock.setTimeout : (fn, t) => setTimeout(fn, t);
  const clear = clock ? clock.clearTimeout : (h) => clearTimeout(h);
  return new Promise((resolve) => {
    let settled = false;
    const finish = (value) => {
      if (settled) return;
      settled = true;
      clear(timer);
      resolve(value);
    };
    const timer = set(() => finish(fallback), ms);
    Promise.resolve(promise).then(finish, () => finish(fallback));
  });
}

// The result as JSON; a result that cannot be serialised (cycles, BigInt) is reduced to the
// fields the worker and the overlay need.
export function safeStringify(result) {
  try {
    const text = JSON.stringify(result);
    if (typeof text === 'string') return text;
  } catch {
    // Fall through to the reduced record.
  }
  const r = result && typeof result === 'object' ? result : {};
  const logs = Array.isArray(r.logs) ? r.logs.slice(0, 30) : [];
  const reduced = {
    inWorld: !!r.inWorld,
    activeTask: r.activeTask ?? '',
    phase: r.phase ?? '',
    logs,
  };
  try {
    return JSON.stringify(reduced);
  } catch {
    reduced.activeTask = String(reduced.activeTask);
    reduced.phase = String(reduced.phase);
    reduced.logs = logs.map((l) => (typeof l === 'string' ? l : String(l)));
    return JSON.stringify(reduced);
  }
}
