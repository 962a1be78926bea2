// The bot's step lock, as far as the runner touches it.

export const STEP_LIMIT_MS = 25000;

// How long the bot's lock has been held, or 0 when it is free.
export function busyAge(rt, bot) {
  if (!bot || !bot.busy) return 0;
  const since = Number(bot.busySince) > 0 ? Number(bot.busySince) : rt.stepStartedAt;
  return since > 0 ? Math.max(0, rt.clock.now() - since) : 0;
}

// Whether the step holding the lock has outlived the runner's step limit. A step still
// inside the limit keeps its lock, so two steps never send the same commands side by side.
export function stepOutlivedLimit(rt, bot) {
  return !!bot && !!bot.busy && busyAge(rt, bot) >= STEP_LIMIT_MS;
}

// Frees the lock; the new generation keeps the stale step from freeing the next step's lock.
export function forceReleaseBusy(bot) {
  if (!bot || !bot.busy) return false;
  bot.busy = false;
  bot.busySince = 0;
  bot.busyGeneration = (Number(bot.busyGeneration) || 0) + 1;
  return true;
}
