// Crafting and soul-draw figures on the practice world, all on virtual time: accepted mystery
// crafts per minute beside the game's pace limit (one per 510 ms), attempts bought per attempt
// used, and soul draws per minute as the single job and beside a main job, beside the client
// queue's rate (one command a second), with gold per confirmed soul (ideal 200).
import { createVirtualClock } from '../../practice/clock.js';
import { createPracticeWorld } from '../../practice/index.js';
import { materialsFor } from '../../practice/server/mystery.js';
import { createBot } from '../../assets/bot/index.js';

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
}
console.log('pet fusion: not measured (the fusion mode is not in this build)');
