import test from 'node:test';
import assert from 'node:assert/strict';
import { botInWorld, runStep } from './practice_fixture.mjs';

const CFG = {
  running: true, runMode: 'bounty_only', parallelSoul: true, soulStartToken: 1, goldPassword: '1234', autoSpendGold: true,
  soulPreyMode: 'vip_advanced', soulSpeed: 'max', soulAutoResolve: true, soulMaxRuns: 18,
};

async function world() {
  const ctx = await botInWorld({ scenario: 'quick', params: { level: 85, pmLevel: 3, gold: 10000 } });
  let bountySteps = 0;
  ctx.bot.stepBounty = async () => { bountySteps += 1; return 'bounty hunting'; };
  ctx.bountySteps = () => bountySteps;
  return ctx;
}
// Steps as the runner does beside a main job (850 ms apart), watching the client's queue.
async function run(ctx, cfg, steps, seen = { maxQueue: 0 }) {
  const out = [];
  for (let i = 0; i < steps; i++) {
    const r = await runStep(ctx, cfg);
    out.push(r);
    for (let t = 0; t < 850; t += 50) {
      await ctx.clock.advance(50);
      seen.maxQueue = Math.max(seen.maxQueue, ctx.ws().net.queueLength);
    }
  }
  return out;
}

test('the background loop draws beside the main job, paced, and stops once at its limit', async () => {
  const ctx = await world();
  const seen = { maxQueue: 0 };
  const steps = await run(ctx, CFG, 80, seen);
  const led = ctx.world.server.ledger;
  assert.equal(led.soulDraws, 18);
  assert.ok(led.soulDissolved.length > 0, 'the area filled and was dissolved in the background');
  assert.ok(steps.every((r) => r.foregroundPhase === 'bounty hunting'), 'the main job ran every step');
  assert.equal(ctx.bountySteps(), 80);
  assert.ok(seen.maxQueue <= 1, `client queue held ${seen.maxQueue} commands`);
  const times = led.soulCommands.map((c) => c.at);
  const gaps = times.slice(1).map((t, i) => t - times[i]);
  assert.ok(gaps.every((g) => g >= 1000), `soul commands closer than the pace: ${Math.min(...gaps)} ms`);
  const last = steps.at(-1);
  assert.equal(last.soulStopped, true);
  assert.equal(last.soulStopToken, '1');
  assert.match(last.phase, /^bounty hunting ∥ \[Xủ Quẻ VIP\] ✅ Đã dừng vì đã xong: đã xủ đủ giới hạn 18 lượt/);
  assert.ok(last.logs.length === 0 || !last.logs.some((l) => l.includes('Bắt đầu vòng nền')), 'no restart on the same token');
  // The worker starts the soul job again: a new run from zero.
  await run(ctx, { ...CFG, soulStartToken: 2, soulMaxRuns: 3 }, 12);
  assert.equal(led.soulDraws, 18 + 3);
  assert.equal(ctx.bot.soulState.runs, 3);
});

test('switching the background job off ends the loop without touching the main job', async () => {
  const ctx = await world();
  await run(ctx, CFG, 4);
  const drawn = ctx.world.server.ledger.soulDraws;
  assert.ok(drawn > 0);
  const [off] = await run(ctx, { ...CFG, parallelSoul: false }, 1);
  assert.equal(off.foregroundPhase, 'bounty hunting');
  assert.ok(off.logs.some((l) => l.startsWith('■ [Xủ Quẻ VIP] Đã dừng riêng vòng nền song song')));
  await run(ctx, { ...CFG, parallelSoul: false }, 10);
  assert.ok(ctx.world.server.ledger.soulDraws <= drawn + 1, 'at most the draw already queued arrives');
  assert.equal(ctx.bot.parallelSoulState.active, false);
});

test('handing over from the background to the single job draws no more than the limit', async () => {
  const ctx = await world();
  const cfg = { ...CFG, soulMaxRuns: 6 };
  // Two steps beside the main job, then the main job ends and soul goes on alone.
  await run(ctx, cfg, 3);
  const solo = { ...cfg, runMode: 'soul_vip_only', parallelSoul: false };
  let last = null;
  for (let i = 0; i < 200; i++) {
    last = await runStep(ctx, solo);
    if (last.soulStopped) break;
    await ctx.clock.advance(110);
  }
  assert.match(last.foregroundPhase, /đã xủ đủ giới hạn 6 lượt/);
  assert.equal(last.soulStopped, true);
  assert.equal(last.soulStopToken, '1');
  await ctx.clock.advance(10_000);
  assert.equal(ctx.world.server.ledger.soulDraws, 6);
});
