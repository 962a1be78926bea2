// Practice-world loop quests on virtual time: game commands per loop child beside the least
// the rules allow. Once per loop: the NPC click and "takeLoop". Per hunt child: a teleport to
// the hunting map and one back, the click at the loop NPC and "finishQuest"; a herb child adds
// the herb's click and its picking row; the envoy's child (in the loop NPC's city, no teleport)
// takes the envoy's click, its start row and three answers. "loopRepaire" counts too and should
// stay at 0 while the game hands the children itself. Aim: at most 1.3x.
import { createPracticeWorld } from '../../practice/index.js';
import { createVirtualClock } from '../../practice/clock.js';
import { createBot } from '../../assets/bot/index.js';
import { figure } from '../lib/figures.mjs';

const TARGET_RATIO = 1.3;
const COUNTED = new Set(['takeLoop', 'loopRepaire', 'finishQuest', 'transport', 'buyTransport', 'clickNpc', 'npcScript', 'selAnswer', 'takeQuest']);

async function settle(clock, p) {
  let done = false, value;
  p.then((v) => { done = true; value = v; });
  await clock.runUntil(() => done, { maxMs: 120_000, sliceMs: 50 });
  return value;
}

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
  const kinds = world.server.loopChildren(loopId).slice(0, children);
  const childLeast = (c) => (c.id === 7683 ? 7 : (c.items || []).length ? 6 : 4);
  const least = 2 + kinds.reduce((a, c) => a + childLeast(c), 0);
  const ratio = total / Math.max(1, least);
  console.log(`${mode}: ${children} children, ${(total / Math.max(1, children)).toFixed(2)} commands/child (least ${(least / Math.max(1, children)).toFixed(2)}), ` +
    `ratio ${ratio.toFixed(2)}, loopRepaire ${sent.loopRepaire || 0}, ${JSON.stringify(sent)}, ${steps} steps`);
  figure({ name: `${mode}: commands for the loop children`, value: children ? total : NaN, reference: least, max: TARGET_RATIO });
  figure({ name: `${mode}: loop repairs`, value: sent.loopRepaire || 0, max: 0 });
  const led = world.server.ledger;
  if (led.herbGathered) {
    console.log(`${mode} herbs: ${led.herbGathered} gathered, ${(led.herbClicks / led.herbGathered).toFixed(2)} herb clicks and ` +
      `${(led.herbPicks / led.herbGathered).toFixed(2)} picking rows per herb (least 1 each)`);
  }
}

