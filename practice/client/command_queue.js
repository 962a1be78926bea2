// The game client's queue of commands: queued commands go out one per second in order.
export const QUEUE_GAP_MS = 1000;

export function createCommandQueue(clock, send) {
  const items = [];
  let lastSentAt = -1e12;
  let timer = null;
  function drain() {
    timer = null;
    if (!items.length) return;
    const wait = lastSentAt + QUEUE_GAP_MS - clock.now();
    if (wait > 0) { timer = clock.setTimeout(drain, wait); return; }
    const [name, args] = items.shift();
    lastSentAt = clock.now();
    send(name, args);
    if (items.length) timer = clock.setTimeout(drain, QUEUE_GAP_MS);
  }
  return {
    push(name, args) {
      items.push([name, args]);
      if (!timer) drain();
    },
    get length() { return items.length; },
  };
}
