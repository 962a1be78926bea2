// One in-world step with nothing to do, against one JSON.stringify of its result: the step
// should cost at most five times the serialisation the runner does with it anyway.
import { performance } from 'node:perf_hooks';
import { createPracticeWorld } from '../../practice/index.js';
import { createVirtualClock } from '../../practice/clock.js';
import { createBot } from '../../assets/bot/index.js';

const STEPS = 10_000;
const TARGET_RATIO = 5;

const median = (xs) => {
  const s = xs.slice().sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
};

const clock = createVirtualClock();
const world = createPracticeWorld({ clock, scenario: 'quick', seed: 11 });
const win = world.createWindow({ account: 'demo' });
await clock.runUntil(() => win.__mc.flow.inWorld === true, { maxMs: 60_000 });
const bot = createBot(win, { clock });
const cfg = { running: false, runMode: 'bounty_only', autoReconnect: true };

// The first step loads the tables and syncs the quest book on game time.
let done = false;
bot.step(cfg).then(() => { done = true; });
await clock.runUntil(() => done, { maxMs: 60_000 });

const stepTimes = [];
const jsonTimes = [];
let last;
for (let i = 0; i < STEPS; i++) {
  const t0 = performance.now();
  last = await bot.step(cfg);
  const t1 = performance.now();
  JSON.stringify(last);
  const t2 = performance.now();
  stepTimes.push(t1 - t0);
  jsonTimes.push(t2 - t1);
}
if (last.phase !== 'Đang tạm dừng (Sẵn sàng)') throw new Error(`unexpected phase ${last.phase}`);
const step = median(stepTimes);
const json = median(jsonTimes);
const ratio = step / json;
console.log(`bot step (in world, idle): median ${(step * 1000).toFixed(1)} µs over ${STEPS} steps`);
console.log(`JSON.stringify(result):    median ${(json * 1000).toFixed(1)} µs (${JSON.stringify(last).length} bytes)`);
console.log(`ratio ${ratio.toFixed(2)}x (target at most ${TARGET_RATIO}x)`);
if (ratio > TARGET_RATIO) process.exitCode = 1;
