// Practice-world loop quests on virtual time: game commands per loop child beside the least
// the rules allow. Once per loop: the NPC click and "takeLoop". Per child: a teleport to the
// hunting map and one back, the click at the loop NPC and "finishQuest". "loopRepaire" counts
// too and should stay at 0 while the game hands the children itself. Aim: at most 1.3x.
import { createPracticeWorld } from '../../practice/index.js';
import { createVirtualClock } from '../../practice/clock.js';
import { createBot } from '../../assets/bot/index.js';

const TARGET_RATIO = 1.3;
const COUNTED = new Set(['takeLoop', 'loopRepaire', 'finishQuest', 'transport', 'buyTransport', 'clickNpc', 'npcScript', 'selAnswer', 'takeQuest']);

async function settle(clock, p) {
  let done = false, value;
  p.then((v) => { done = true; value = v; });
  await clock.runUntil(() => done, { maxMs: 120_000, sliceMs: 50 });
  return value;
}

let worst = 0;
for (const [mode, loopId] of [['tru_ma_only', 16], ['than_tu_only', 7]]) {
  const clock = createVirtualClock();
  const world = createPracticeWorld({ clock, scenario: 'quick', seed: 5, params: { book: '1001', charLevel: 55, encounterRate: 1, charms: 40 } });
  const win = world.createWindow({ account: 'demo' });
  await clock.runUntil(() => win.__mc.flow.inWorld === true, { maxMs: 60_000 });
  const bot = createBot(win, { clock });
  const ws = win.__mc.screens.active;
  const sent = {};
  for (const name of ['call', 'notify']) {
    const real = ws.net[name];
    ws.net[name] = (cmd, args) => { if (COUNTED.has(cmd)) sent[cmd] = (sent[cmd] || 0) + 1; return real(cmd, args); };
  }
  let steps = 0;
  for (; steps < 4000; steps++) {
    const r = await settle(clock, bot.step({ running: true, runMode: mode }));
    if (r.foregroundPhase.includes('⛔')) break;
    await clock.advance(850);
  }
  const children = world.server.ledger.loopChildrenDone[loopId] || 0;
  const total = Object.values(sent).reduce((a, b) => a + b, 0);
  const least = 2 + children * 4;
  const ratio = total / Math.max(1, least);
  worst = Math.max(worst, ratio);
  console.log(`${mode}: ${children} children, ${(total / Math.max(1, children)).toFixed(2)} commands/child (least ${(least / Math.max(1, children)).toFixed(2)}), ` +
    `ratio ${ratio.toFixed(2)}, loopRepaire ${sent.loopRepaire || 0}, ${JSON.stringify(sent)}, ${steps} steps`);
}
console.log(`worst command ratio ${worst.toFixed(2)} (target ≤ ${TARGET_RATIO})`);
