// Crafting and soul-draw figures on the practice world, all on virtual time: accepted mystery
// crafts per minute beside the game's pace limit (one per 510 ms), attempts bought per attempt
// used, and soul draws per minute as the single job and beside a main job, beside the client
// queue's rate (one command a second), with gold per confirmed soul (ideal 200), and pet fusion's
// commands and gold per goal pet beside the rules' minimum. The soul draws' reference is the
// queue's share left for draws: every queued command (draws and dissolves) takes a second.
// Targets: crafts at least 90 % of the pace limit, no attempt bought beyond need, draws at least
// 0.9x the queue's share, gold per soul at most the price, fusion at most 1.3x the minimum.
import { createVirtualClock } from '../../practice/clock.js';
import { createPracticeWorld } from '../../practice/index.js';
import { materialsFor } from '../../practice/server/mystery.js';
import { createBot } from '../../assets/bot/index.js';
import { figure } from '../lib/figures.mjs';

async function botOn(params) {
  const clock = createVirtualClock();
  const world = createPracticeWorld({ clock, scenario: 'quick', seed: 5, params });
  const win = world.createWindow({ account: 'demo' });
  await clock.runUntil(() => win.__mc.flow.inWorld === true, { maxMs: 60_000 });
  return { clock, world, win, bot: createBot(win, { clock }) };
}
async function step(ctx, cfg) {
  let out;
  ctx.bot.step(cfg).then((v) => { out = v; });
  await ctx.clock.runUntil(() => out, { maxMs: 60_000, sliceMs: 10 });
  return out;
}
const done = (r) => r.foregroundPhase.includes('⛔') || r.foregroundPhase.toLowerCase().includes('đã dừng');

// Mystery craft: 200 crafts, 20 attempts left, the rest bought ahead.
{
  const ctx = await botOn({ mysLearned: '12,13,14', mysLeft: 110, mysMaterials: materialsFor(12, 200), gold: 100000 });
  const cfg = { running: true, runMode: 'mystre_craft_only', goldPassword: '1234', autoSpendGold: true, mystreLevel: 2, mystreMaxRuns: 150, mystreMaxRunsMigratedV76: true };
  for (let i = 0; i < 2000; i++) {
    const r = await step(ctx, cfg);
    if (done(r)) break;
    await ctx.clock.advance(110);
  }
  const led = ctx.world.server.ledger;
  // Crafts after the first, over the world's time between the first and the last.
  const minutes = (led.mysLastCraftAt - led.mysFirstCraftAt) / 60_000;
  const rate = (led.mysCrafts - 1) / minutes;
  console.log(`mystery craft: ${led.mysCrafts} crafts accepted in ${minutes.toFixed(2)} min = ${rate.toFixed(1)}/min beside the pace limit 117.6/min (${((rate / 117.6) * 100).toFixed(0)}%, target >= 90%); refused ${Object.values(led.mysCraftRefusals).reduce((a, b) => a + b, 0)}`);
  const used = led.mysCrafts;
  console.log(`mystery craft: attempts bought ${led.mysBuys} for ${Math.max(0, used - 110)} needed beyond the 110 held (ideal ratio 1.0: ${(led.mysBuys / Math.max(1, used - 110)).toFixed(2)}), ${led.mysGoldSpent} gold`);
  figure({ name: 'mystery craft: crafts per minute / the pace limit', value: rate, reference: 60_000 / 510, min: 0.9, unit: '/min' });
  figure({ name: 'mystery craft: attempts bought beyond need', value: led.mysBuys - Math.max(0, used - 110), max: 0 });
}

// Soul draws, solo and beside a main job.
for (const background of [false, true]) {
  const ctx = await botOn({ level: 85, pmLevel: 3, gold: 100000 });
  if (background) ctx.bot.stepBounty = async () => 'bounty hunting';
  const cfg = {
    running: true, runMode: background ? 'bounty_only' : 'soul_vip_only', parallelSoul: background, soulStartToken: 1,
    goldPassword: '1234', autoSpendGold: true, soulPreyMode: 'vip_advanced', soulAutoResolve: true, soulMaxRuns: 60,
  };
  const t0 = ctx.clock.now();
  for (let i = 0; i < 5000; i++) {
    const r = await step(ctx, cfg);
    if (background ? r.soulStopped : done(r)) break;
    await ctx.clock.advance(background ? 850 : 110);
  }
  const led = ctx.world.server.ledger;
  const minutes = (ctx.clock.now() - t0) / 60_000;
  const dissolves = led.soulDissolveCommands;
  console.log(`soul draws ${background ? 'in the background' : 'as the single job'}: ${led.soulDraws} in ${minutes.toFixed(2)} min = ${(led.soulDraws / minutes).toFixed(1)}/min beside the client queue's 60/min; gold per confirmed soul ${(led.soulGoldSpent / Math.max(1, led.soulArrivals)).toFixed(0)} (ideal 200); dissolve commands per dissolved soul ${(dissolves / Math.max(1, led.soulDissolved.length)).toFixed(2)}`);
  const where = background ? 'in the background' : 'as the single job';
  figure({ name: `soul draws ${where}: per minute / the queue's share`, value: led.soulDraws / minutes, reference: (60 * led.soulDraws) / Math.max(1, led.soulDraws + dissolves), min: 0.9, unit: '/min' });
  figure({ name: `soul draws ${where}: gold per confirmed soul / the price`, value: led.soulArrivals ? led.soulGoldSpent / led.soulArrivals : NaN, reference: 200, max: 1 });
}

// Pet fusion from an empty pet bag to one blue pet: game commands (buy + open + petJoin) and gold
// per goal pet beside the rules' minimum (bags of 20, 25 whites, five fusions to green and one to
// blue), with every fusion succeeding and then with the game's odds.
for (const rate of [100, -1]) {
  const ctx = await botOn({ gold: 1_000_000, petMaxNum: 40, petJoinRate: rate });
  const cfg = {
    running: true, runMode: 'pet_fusion_only', goldPassword: '1234', autoSpendGold: true, fusionPetName: 'Sói Con',
    fusionQualityTier: 2, fusionGoalCount: 1, fusionSource: 'gold', fusionBuyAhead: 20, fusionMaxGold: 0,
  };
  const t0 = ctx.clock.now();
  for (let i = 0; i < 3000; i++) {
    await step(ctx, cfg);
    const f = ctx.bot.collectFusionStats();
    if (f.done || f.stopReason) break;
    await ctx.clock.advance(850);
  }
  const f = ctx.bot.collectFusionStats();
  const led = ctx.world.server.ledger;
  const c = led.fusionCommands;
  const commands = (c.buySystemItemClient || 0) + (c.useItem || 0) + (c.petJoin || 0);
  const bags = 25;
  const minimum = Math.ceil(bags / 20) + bags + 6;
  const minutes = (ctx.clock.now() - t0) / 60_000;
  const odds = rate < 0 ? "the game's odds" : 'every fusion succeeds';
  figure({ name: `pet fusion, ${odds}: commands / the minimum`, value: f.done ? commands : NaN, reference: minimum, max: 1.3 });
  figure({ name: `pet fusion, ${odds}: gold / the minimum`, value: f.done ? led.petBagGold : NaN, reference: bags * 1788, max: 1.3 });
  console.log(`pet fusion (${odds}): ${f.done ? 'goal reached' : `stopped: ${f.stopReason}`} in ${minutes.toFixed(1)} min; ${commands} commands (${c.buySystemItemClient || 0} buy, ${c.useItem || 0} open, ${c.petJoin || 0} fuse, ${led.fusionFails} failed) per goal pet beside the minimum ${minimum}; gold ${led.petBagGold} per goal pet beside the minimum ${bags * 1788}`);
}
