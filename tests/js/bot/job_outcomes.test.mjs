// Every job's end, as the step result tells it on the practice world: a job that did what it was
// asked, or has nothing left today, ends "done" without the stop mark; one that could not go on
// ends "stopped" with the mark and its reason. The phase alone reads the same way to the worker's
// done-test (its copy in the soak harness), so a worker that does not read the outcome agrees.
import test from 'node:test';
import assert from 'node:assert/strict';
import { botInWorld, runStep } from './practice_fixture.mjs';
import { jobDone, jobOutcome } from '../soak/harness.mjs';

const BASE = { running: true, goldPassword: '1234', autoSpendGold: true };

async function untilOutcome(ctx, cfg, { maxSteps = 1500, gapMs = 850 } = {}) {
  let r = null;
  for (let i = 0; i < maxSteps; i++) {
    r = await runStep(ctx, cfg);
    if (r.outcome) return r;
    await ctx.clock.advance(gapMs);
  }
  assert.fail(`no outcome after ${maxSteps} steps; last phase: ${r && r.phase}`);
}

// Each row: the world, the job with its settings, and the end it must tell.
const CASES = [
  {
    name: 'merchant: every channel swept with rechecks off and nothing to wait on', world: { scenario: 'quick' },
    cfg: { runMode: 'merchant_only', merchantRecheckMinutes: 0, merchantWaitTask: 'stop' }, outcome: 'done', reason: /đã quét hết kênh/,
  },
  {
    name: 'merchant: the gold is locked and no password is known', world: { scenario: 'quick' },
    cfg: { runMode: 'merchant_only', goldPassword: '' }, outcome: 'stopped', reason: /vàng đang khóa và chưa mở khóa được/,
  },
  {
    name: 'tower: the target floor reached', world: { scenario: 'quick' },
    cfg: { runMode: 'hmt_tower_only', hmtMaxFloor: 2 }, outcome: 'done', reason: /đã đạt tầng mục tiêu/,
  },
  {
    name: 'tower: below the level it asks for', world: { scenario: 'quick', params: { charLevel: 40 } },
    cfg: { runMode: 'hmt_tower_only' }, outcome: 'stopped', reason: /chưa đạt yêu cầu cấp 60/,
  },
  {
    name: 'train map: the battle limit reached', world: { scenario: 'quick' },
    cfg: { runMode: 'train_map_only', trainMapId: 20, trainMaxBattles: 2 }, outcome: 'done', reason: /đã đạt giới hạn 2\/2 trận/,
  },
  {
    name: 'train map: a map it cannot travel to', world: { scenario: 'quick' },
    cfg: { runMode: 'train_map_only', trainMapId: 61 }, outcome: 'stopped', reason: /không dịch chuyển tới/,
  },
  {
    name: 'soul draws: the draw limit reached', world: { scenario: 'quick', params: { level: 85, gold: 10000 } },
    cfg: { runMode: 'soul_vip_only', soulPreyMode: 'vip_advanced', soulMaxRuns: 3, soulAutoResolve: true }, gapMs: 110,
    outcome: 'done', reason: /đã xủ đủ giới hạn 3 lượt/,
  },
  {
    name: 'soul draws: no VIP', world: { scenario: 'quick', params: { level: 85, pmLevel: 0 } },
    cfg: { runMode: 'soul_vip_only', soulPreyMode: 'vip_advanced' }, gapMs: 110, outcome: 'stopped', reason: /chưa có VIP/,
  },
  {
    name: 'star war: the day\'s attempts used', world: { scenario: 'quick' },
    cfg: { runMode: 'star_war_only', starWarBuyExtra: false }, outcome: 'done', reason: /đã xong hết 5\/5 lượt/,
  },
  {
    name: 'star war: the chosen palace not awakened', world: { scenario: 'quick' },
    cfg: { runMode: 'star_war_only', starWarZodiac: 8 }, outcome: 'stopped', reason: /chưa giác ngộ/,
  },
  {
    name: 'farming: too little energy for a new planting', world: { scenario: 'quick', params: { lifeEnergy: 20 } },
    cfg: { runMode: 'plant_only' }, outcome: 'done', reason: /không đủ trồng mới/,
  },
  {
    name: 'field boss: every channel swept, no recheck',
    world: { params: { charLevel: 0, lines: 2, guildLine: -1, auctionLine: -1, encounterRate: 0, radars: '1397:40' } },
    cfg: { runMode: 'field_boss_only', bossRecheckMinutes: 0, bossWaitTask: 'stop' }, maxSteps: 4000, outcome: 'done', reason: /đã quét hết Boss Dã Ngoại/,
  },
  {
    name: 'VIP shop: nothing chosen to buy', world: { scenario: 'quick' },
    cfg: { runMode: 'vip_shop_only', vipShopItems: '' }, outcome: 'stopped', reason: /chưa chọn món nào/,
  },
];

for (const c of CASES) {
  test(`a job's end is told truly: ${c.name}`, async () => {
    const ctx = await botInWorld(c.world);
    const cfg = { ...BASE, ...c.cfg };
    const r = await untilOutcome(ctx, cfg, c);
    const phase = r.foregroundPhase;
    assert.equal(r.outcome.outcome, c.outcome, phase);
    assert.match(r.outcome.reason, c.reason);
    assert.equal(phase.includes('⛔'), c.outcome === 'stopped', `the stop mark goes with a stop only: ${phase}`);
    // A worker that reads only the phase ends the job on it and tells it the same way.
    assert.ok(jobDone(cfg.runMode, phase, r.stats), `the done-test misses: ${phase}`);
    assert.equal(jobOutcome(phase, cfg.runMode, r.stats), c.outcome, phase);
    // The ended job answers the same end on every later step, until its flags are reset.
    await ctx.clock.advance(1_000);
    const again = await runStep(ctx, cfg);
    assert.deepEqual(again.outcome, r.outcome);
    assert.equal(again.foregroundPhase.includes('⛔'), c.outcome === 'stopped', again.foregroundPhase);
    assert.ok(jobDone(cfg.runMode, again.foregroundPhase, again.stats), again.foregroundPhase);
  });
}
