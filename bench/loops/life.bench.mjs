// Practice-world life trades on virtual time: gathering clicks per gathered item (least 1) and
// teleports per gathering session (least 1 per candidate map reached), for fishing and herb
// picking until energy runs out, and planting/harvest clicks per crop for farming. Aim: at most
// 1.3x the least.
import { createPracticeWorld } from '../../practice/index.js';
import { createVirtualClock } from '../../practice/clock.js';
import { createBot } from '../../assets/bot/index.js';
import { figure } from '../lib/figures.mjs';

const TARGET_RATIO = 1.3;
const RUNS = [
  { mode: 'fishing_only', params: { book: '1001', lifeEnergy: 100, lifePointUses: 0 }, maps: 1 },
  { mode: 'herb_only', params: { book: '1001', lifeEnergy: 100, lifePointUses: 3 }, maps: 2 },
  { mode: 'plant_only', params: { book: '1001', lifeEnergy: 100 }, maps: 1, cfg: { plantCrop: 'Lúa Mạch', plantWaitTask: 'stop' } },
];

async function settle(clock, p) {
  let done = false, value;
  p.then((v) => { done = true; value = v; });
  await clock.runUntil(() => done, { maxMs: 120_000, sliceMs: 50 });
  return value;
}

for (const run of RUNS) {
  const clock = createVirtualClock();
  const world = createPracticeWorld({ clock, scenario: 'quick', seed: 5, params: run.params });
  const win = world.createWindow({ account: 'demo' });
  await clock.runUntil(() => win.__mc.flow.inWorld === true, { maxMs: 60_000 });
  const bot = createBot(win, { clock });
  const cfg = { running: true, runMode: run.mode, fishLevel: 0, herbLevel: 0, ...(run.cfg || {}) };
  let steps = 0;
  for (; steps < 3000; steps++) {
    const r = await settle(clock, bot.step(cfg));
    const p = r.foregroundPhase || r.phase || '';
    if (p.includes('⛔')) break;
    await clock.advance(900);
  }
  const led = world.server.ledger;
  if (run.mode === 'plant_only') {
    // Least per crop: one click to plant's dialog, one mode row, one crop row; one click and one row to harvest.
    const least = led.planted * 3 + led.harvested * 2;
    const sent = led.farmCommands.clickNpc + led.farmCommands.npcScript;
    console.log(`${run.mode}: ${led.planted} planted, ${led.harvested} harvested, ${sent} farm commands (least ${least}), ${led.teleports} teleports, ${steps} steps`);
    figure({ name: `${run.mode}: farm commands for the crops`, value: sent, reference: least, max: TARGET_RATIO });
    continue;
  }
  const clickRatio = led.gatherClicks / Math.max(1, led.gathered);
  const teleRatio = led.teleports / Math.max(1, run.maps);
  console.log(`${run.mode}: ${led.gathered} items, ${(clickRatio).toFixed(2)} clicks/item (least 1), ` +
    `${led.teleports} teleports for ${run.maps} map(s) (ratio ${teleRatio.toFixed(2)}), ${steps} steps`);
  figure({ name: `${run.mode}: gathering clicks for the items`, value: led.gathered ? led.gatherClicks : NaN, reference: led.gathered, max: TARGET_RATIO });
  figure({ name: `${run.mode}: teleports for the maps reached`, value: led.teleports, reference: run.maps, max: TARGET_RATIO });
}
