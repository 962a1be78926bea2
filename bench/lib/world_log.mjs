// The world's side of a run: every request the practice server answers, by name, and the ones it
// refused (a refusal it records, an answer with f false, or a thrown error). Benches count the
// bot's commands here rather than trusting anything the bot says about itself.

/**
 * Wraps every handler of `server`. `watch(name, ctx, answer)` (optional) sees each request with
 * the world's answer once it is known (undefined when it threw); `before(name, ctx)` runs ahead of
 * the handler, while the world still shows the state the request acts on.
 */
export function logWorld(server, { watch, before } = {}) {
  const sent = new Map();
  const refused = new Map();
  const add = (m, k) => m.set(k, (m.get(k) || 0) + 1);
  let current = null;
  let marked = false;
  const refuse = server.refuse;
  server.refuse = (name, ...rest) => {
    if (current === name) marked = true;
    return refuse(name, ...rest);
  };
  for (const [name, h] of server.handlers) {
    const fn = h.fn;
    h.fn = (ctx) => {
      add(sent, name);
      before?.(name, ctx);
      const outer = [current, marked];
      current = name;
      marked = false;
      const settle = (answer, threw) => {
        if (threw || marked || (answer && typeof answer === 'object' && answer.f === false)) add(refused, name);
        watch?.(name, ctx, threw ? undefined : answer);
      };
      let out;
      try {
        out = fn(ctx);
      } catch (err) {
        settle(undefined, true);
        [current, marked] = outer;
        throw err;
      }
      if (out && typeof out.then === 'function') {
        const wasMarked = marked;
        out.then((a) => { marked = wasMarked || marked; settle(a, false); }, () => settle(undefined, true));
      } else {
        settle(out, false);
      }
      [current, marked] = outer;
      return out;
    };
  }
  const total = (m, names) => (names || [...m.keys()]).reduce((n, k) => n + (m.get(k) || 0), 0);
  return {
    sent,
    refused,
    count: (names) => total(sent, names),
    refusals: (names) => total(refused, names),
    byName: (names) => (names || [...sent.keys()]).filter((k) => sent.get(k))
      .map((k) => `${k} ${sent.get(k)}${refused.get(k) ? ` (${refused.get(k)} refused)` : ''}`).join(', '),
    reset: () => { sent.clear(); refused.clear(); },
  };
}
