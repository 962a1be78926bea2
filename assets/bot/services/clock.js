// The bot's own real clock. Tests hand the bot a virtual clock of the same shape instead, so
// every wait and timestamp in the bot can be fast-forwarded.
export function createBotClock() {
  return {
    virtual: false,
    now: () => Date.now(),
    sleep: (ms) => new Promise((resolve) => setTimeout(resolve, Math.max(0, Number(ms) || 0))),
    setTimeout: (fn, ms) => setTimeout(fn, Math.max(0, Number(ms) || 0)),
    clearTimeout: (h) => clearTimeout(h),
  };
}
