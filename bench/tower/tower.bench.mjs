// Tower and star figures from whole runs on the practice world, on virtual time.
// - Tower floors and star war: the rules fix the sequence of commands, so the figure is the run
//   beside that sequence (1.00x means "did what the rules say"); the waste count apart is what the
//   world refused.
// - Aptitude: silver per success beside the cheapest way to the user's success rate, worked out
//   here from the game's aptitude rules with flowers priced at the world's shop price. Over
//   several seeds, so that the dice even out.
// Targets: the sequences at most 1.05x, no waste; aptitude at most 1.2x the expected cost.
import { createVirtualClock } from '../../practice/clock.js';
import { createPracticeWorld } from '../../practice/index.js';
import { createBot } from '../../assets/bot/index.js';
import { STAR_SHOP, STAR_FLOWER } from '../../practice/server/star_data.js';
import { STAR_WAR_FREE } from '../../practice/server/star_war.js';
import { figure } from '../lib/figures.mjs';
import { logWorld } from '../lib/world_log.mjs';

async function run(params, cfg, done, { seed = 5, maxSteps = 3000 } = {}) {
  const clock = createVirtualClock();
  const world = createPracticeWorld({ clock, scenario: 'normal', seed, params: { accounts: 'demo:demo123:1234', charLevel: 90, ...params } });
  const win = world.createWindow({ account: 'demo' });
  await clock.runUntil(() => win.__mc.flow.inWorld === true, { maxMs: 60_000 });
  const bot = createBot(win, { clock });
  const log = logWorld(world.server);
  for (let i = 0; i < maxSteps; i++) {
    let out;
    bot.step({ running: true, ...cfg }).then((r) => { out = r; });
    await clock.runUntil(() => out, { maxMs: 120_000, sliceMs: 50 });
    if (done(out.phase || '')) break;
    await clock.advance(850);
  }
  return { bot, win, world, log, ledger: world.server.ledger };
}
const stopped = (p) => p.includes('⛔') || p.toLowerCase().includes('đã xong');

// Tower: ten floors from floor 1. Entering costs a guard click and two rows; each floor then
// needs a guardian click, the fight row, a teleporter click and the up row (the last floor
// ends on its won battle).
{
  const FLOORS = 10;
  const { ledger, log } = await run({}, { runMode: 'hmt_tower_only', hmtMaxFloor: FLOORS, hmtStopOnLose: false }, stopped);
  const names = ['clickNpc', 'npcScript'];
  const c = ledger.towerCommands;
  const total = (c.clickNpc || 0) + (c.npcScript || 0);
  const sequence = 3 + 4 * FLOORS - 2;
  const waste = Object.values(ledger.towerRefusals || {}).reduce((a, b) => a + b, 0);
  console.log(`tower: ${ledger.towerWins} floors beaten of ${FLOORS}, ${total} tower commands (${c.clickNpc} clicks, ${c.npcScript} rows) ` +
    `beside the rules' sequence ${sequence}; waste ${waste} refused (all requests: ${log.byName(names)})`);
  figure({ name: "tower: commands for 10 floors (= the rules' sequence)", value: total, reference: sequence, max: 1.05 });
  figure({ name: 'tower: floors beaten of those asked', value: ledger.towerWins, reference: FLOORS, min: 1 });
  figure({ name: 'tower: refused commands', value: waste, max: 0 });
}

// Star war: the day's free attempts; the sequence is one challenge per attempt and one read of
// the war map before the first and after each battle.
{
  const { ledger, log } = await run({ stars: '3:7,11:7' }, { runMode: 'star_war_only' }, stopped);
  const names = ['clickWarMap', 'getWarMap', 'addWarMapTime'];
  const sent = log.count(names);
  const sequence = STAR_WAR_FREE + STAR_WAR_FREE + 1;
  const waste = log.refusals(names) + Object.values(ledger.starWarRefusals || {}).reduce((a, b) => a + b, 0);
  console.log(`star war: ${ledger.starWarBattles} battles of ${STAR_WAR_FREE} free attempts, ${log.byName(names)} beside the rules' sequence ${sequence}; waste ${waste}`);
  figure({ name: "star war: commands for the day's attempts (= the rules' sequence)", value: sent, reference: sequence, max: 1.05 });
  figure({ name: 'star war: battles of the free attempts', value: ledger.starWarBattles, reference: STAR_WAR_FREE, min: 1 });
  figure({ name: 'star war: refused commands', value: waste, max: 0 });
}

// Aptitude: one palace raised from 1.00 to 3.00 with plenty of flowers and silver, at the user's
// success rate of 50 %. The game's rules: the colour of an aptitude a is 0 at 1.00, then 1 up to
// 2, 2 up to 3, 3 up to 4, 4 up to 5; an attempt with n flowers succeeds with
// min(1, BASIC[colour] x n + ADD[colour]) and costs a silver fee of 20 x MONEY[palace] x chance x a;
// flowers are lost either way; a success adds 0.20. The fewest flowers that reach the rate are
// also the cheapest way to it: the fee over the chance does not depend on n, and the flowers per
// success n / (BASIC n + ADD) grow with n.
{
  const BASIC = [1, 0.045, 0.0225, 0.01125, 0.005625];
  const ADD = [0, 0.015, 0.0075, 0.00375, 0.001875];
  const MONEY = [300, 4500, 18000, 1200, 36000, 18000, 36000, 36000, 4500, 1200, 18000, 9000];
  const STEP = 0.2;
  const colour = (a) => (a <= 1.0001 ? 0 : Math.min(4, Math.ceil(a - 1 - 1e-9)));
  const PALACE = 1, FROM = 1, TARGET = 3, RATE = 0.5;
  // The world's cheapest flower in silver.
  const price = Math.min(...STAR_SHOP.filter((s) => s.itemId === STAR_FLOWER && s.money > 0).map((s) => s.money));
  const expectedPerStep = (a) => {
    const c = colour(a);
    const full = Math.max(1, Math.ceil((1 - ADD[c]) / BASIC[c]));
    const n = Math.min(full, Math.max(1, Math.ceil((RATE - ADD[c]) / BASIC[c] - 1e-9)));
    const chance = Math.min(1, BASIC[c] * n + ADD[c]);
    const fee = Math.round(20 * MONEY[PALACE - 1] * chance * a);
    return (fee + n * price) / chance;
  };
  let expected = 0;
  for (let a = FROM; a < TARGET - 1e-9; a = Math.round((a + STEP) * 100) / 100) expected += expectedPerStep(a);
  const cfg = { runMode: 'star_palace_only', starAdditionTarget: TARGET, starAdditionRate: RATE * 100, starType: PALACE, starAdditionType: PALACE };
  let cost = 0, successes = 0, attempts = 0, flowers = 0, reached = 0, unused = 0;
  const SEEDS = [5, 6, 7, 8, 9, 10, 11, 12];
  for (const seed of SEEDS) {
    const { ledger, world, win } = await run({ stars: `${PALACE}:12`, starFlowers: 5000, money: 500_000_000 }, cfg,
      (p) => stopped(p) || p.toLowerCase().includes('đang tắt'), { seed });
    cost += ledger.starFeeSilver + ledger.starFlowersUsed * price;
    unused += Math.max(0, ledger.starFlowersBought - ledger.starFlowersUsed);
    successes += ledger.starSuccesses; attempts += ledger.starAttempts; flowers += ledger.starFlowersUsed;
    const ch = world.server.characters.get(win.__mc.screens.active.player.id);
    if ((ch.starsData[PALACE]?.addition || 0) >= TARGET - 1e-9) reached += 1;
  }
  const steps = Math.round((TARGET - FROM) / STEP);
  console.log(`aptitude over ${SEEDS.length} seeds: ${successes} successes in ${attempts} attempts, ${flowers} flowers (at ${price} silver each), ` +
    `${cost} silver with the flowers; expected ${(expected / steps).toFixed(0)} silver per success at a ${RATE * 100} % rate; ${reached}/${SEEDS.length} reached ${TARGET.toFixed(2)}`);
  figure({ name: 'aptitude: silver per success, flowers at the shop price', value: cost / Math.max(1, successes), reference: expected / steps, max: 1.2 });
  figure({ name: 'aptitude: runs that reached the target', value: reached, reference: SEEDS.length, min: 1 });
  figure({ name: 'aptitude: flowers bought and not used', value: unused, max: 0 });
}
