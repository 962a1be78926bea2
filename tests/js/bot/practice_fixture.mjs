// A bot installed on a practice-world window, all on virtual time.
import { createPracticeWorld } from '../../../practice/index.js';
import { createVirtualClock } from '../../../practice/clock.js';
import { createBot } from '../../../assets/bot/index.js';

// Opens a window for `account` and waits (virtually) until its character is in the world.
export async function botInWorld({ scenario = 'quick', seed = 7, params = {}, account = 'demo', inWorld = true } = {}) {
  const clock = createVirtualClock();
  const world = createPracticeWorld({ clock, scenario, seed, params });
  const win = world.createWindow({ account });
  if (inWorld) {
    const ok = await clock.runUntil(() => win.__mc.flow.inWorld === true, { maxMs: 60_000 });
    if (!ok) throw new Error('practice character never reached the world');
  }
  const bot = createBot(win, { clock });
  return { clock, world, win, bot, ws: () => win.__mc.screens.active };
}

// Advances virtual time until the promise settles; returns its value.
export async function settle(clock, promise, maxMs = 120_000) {
  let done = false, value, error;
  promise.then((v) => { done = true; value = v; }, (e) => { done = true; error = e; });
  await clock.runUntil(() => done, { maxMs, sliceMs: 50 });
  if (!done) throw new Error(`promise did not settle within ${maxMs} ms of virtual time`);
  if (error) throw error;
  return value;
}

export const runStep = (ctx, cfg) => settle(ctx.clock, ctx.bot.step(cfg));
