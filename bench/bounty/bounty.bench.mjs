// Practice-world bounty runs on virtual time: steps and game commands per completed quest,
// beside the least the board rules allow in the same run (one take and one finish per quest,
// one redraw for each board read that offered no kill quest). Aim: at most 1.5x the least
// commands.
import { createPracticeWorld } from '../../practice/index.js';
import { createVirtualClock } from '../../practice/clock.js';
import { createBot } from '../../assets/bot/index.js';

const TARGET_RATIO = 1.5;
const SEEDS = [1, 2, 3, 4, 5];
// Commands that move the run on; movement, flight and auto-combat toggles are not counted.
const COUNTED = new Set(['initCB', 'initCBByItem', 'takeCBQuest', 'finishQuest', 'clickNpc', 'questList']);

async function settle(clock, p) {
  let done = false, value;
  p.then((v) => { done = true; value = v; });
  await clock.runUntil(() => done, { maxMs: 120_000, sliceMs: 50 });
  return value;
}

async function run(seed, params) {
  const clock = createVirtualClock();
  const world = createPracticeWorld({ clock, scenario: 'quick', seed, params });
  const win = world.createWindow({ account: 'demo' });
  await clock.runUntil(() => win.__mc.flow.inWorld === true, { maxMs: 60_000 });
  const bot = createBot(win, { clock });
  const ws = win.__mc.screens.active;
  let commands = 0;
  for (const name of ['call', 'notify']) {
    const real = ws.net[name];
    ws.net[name] = (cmd, args) => { if (COUNTED.has(cmd)) commands += 1; return real(cmd, args); };
  }
  const cfg = { running: true, runMode: 'bounty_only', autoReconnect: true, targetQuestNum: 3 };
  let steps = 0;
  for (; steps < 2000; steps++) {
    const r = await settle(clock, bot.step(cfg));
    if (/Hết Lệnh Kỳ làm mới!|chạm trần làm mới bảng/.test(r.phase) && !/làm nốt/i.test(r.phase)) break;
    await clock.advance(850);
  }
  const led = world.server.ledger;
  const quests = led.questsTurnedIn;
  const least = led.questsTaken + led.questsTurnedIn + led.redraws + 1;
  return { seed, steps, quests, commands, least };
}

const rows = [];
for (const seed of SEEDS) rows.push(await run(seed, { flags: '1335:6', quests: '9101,9102,9103,9104,9107,9108' }));
let worst = 0;
for (const r of rows) {
  const ratio = r.commands / r.least;
  worst = Math.max(worst, ratio);
  console.log(`seed ${r.seed}: ${r.quests} quests, ${(r.steps / Math.max(1, r.quests)).toFixed(1)} steps/quest, ` +
    `${(r.commands / Math.max(1, r.quests)).toFixed(2)} commands/quest (least ${(r.least / Math.max(1, r.quests)).toFixed(2)}), ratio ${ratio.toFixed(2)}`);
}
console.log(`worst command ratio ${worst.toFixed(2)} (target ≤ ${TARGET_RATIO})`);
