import test from 'node:test';
import assert from 'node:assert/strict';
import { botInWorld, runStep } from './practice_fixture.mjs';
import { soulTemplateById } from '../../../practice/server/souls.js';
import { soulSettings } from '../../../assets/bot/modes/bosses_pets/soul_vip.js';

const BASE = {
  running: true, runMode: 'soul_vip_only', goldPassword: '1234', autoSpendGold: true,
  soulPreyMode: 'vip_advanced', soulSpeed: 'max', soulAutoResolve: true, soulKeepPurpleOrange: false, soulResolveThreshold: 2,
};
// The worker's done-test for the job (src/worker/run_modes.cpp).
const jobDone = (r) => r.foregroundPhase.includes('⛔') || r.foregroundPhase.toLowerCase().includes('đã dừng');

async function play(ctx, cfg, { maxSteps = 1500 } = {}) {
  const steps = [];
  for (let i = 0; i < maxSteps; i++) {
    const r = await runStep(ctx, cfg);
    steps.push(r);
    if (jobDone(r)) break;
    await ctx.clock.advance(110);
  }
  const last = steps.at(-1);
  return { steps, last, logs: steps.flatMap((s) => s.logs), done: jobDone(last) };
}
const world = (params) => botInWorld({ scenario: 'quick', params: { level: 85, pmLevel: 3, gold: 10000, ...params } });
const colourOf = (tid) => soulTemplateById.get(tid).color;
const preyCommands = (led) => led.soulCommands.filter((c) => c.name === 'preySoul');

test('settings: draw kind, limits and the dissolve threshold', () => {
  assert.equal(soulSettings({}).mode, 'vip_quick');
  assert.equal(soulSettings({}).maxRuns, 500000);
  assert.equal(soulSettings({ soulMaxRuns: 0 }).maxRuns, 1);
  for (const [wanted, pm, got] of [[2, 4, 2], [3, 4, 2], [3, 5, 3], [1, 5, 1], [undefined, 6, 2]]) {
    assert.equal(soulSettings({ soulResolveThreshold: wanted }).threshold(pm), got, `threshold ${wanted} at VIP ${pm}`);
  }
});

test('20 advanced draws: the area fills, only this run\'s souls are dissolved, the job ends at its limit', async () => {
  const ctx = await world({});
  const { last, logs, done } = await play(ctx, { ...BASE, soulMaxRuns: 20 });
  assert.ok(done, last.foregroundPhase);
  assert.match(last.foregroundPhase, /^\[Xủ Quẻ VIP\] ✅ Đã dừng vì đã xong: đã xủ đủ giới hạn 20 lượt trong phiên/);
  assert.equal(last.soulStopped, true);
  const led = ctx.world.server.ledger;
  assert.equal(led.soulDraws, 20);
  assert.equal(preyCommands(led).length, 20, 'no draw went out past the limit or into a full area');
  assert.equal(led.soulGoldSpent, 20 * 200);
  assert.equal(ctx.bot.soulState.spentGold, led.soulGoldSpent, 'gold counted from arrivals');
  assert.ok(led.soulDissolved.length >= 6, `dissolved ${led.soulDissolved.length}`);
  assert.ok(led.soulDissolved.every((d) => d.origin === 'run'));
  assert.deepEqual(led.soulDrawRefusals, {});
  assert.ok(logs.some((l) => l.includes('Đã xác nhận phân giải xong')));
});

test('souls held before the run survive every dissolve, with the bag read at once or late', async (t) => {
  const pre = '1:431,2:411:lock,3:401,bag:1:421,bag:2:441,bag:3:402,bag:4:431,bag:5:411';
  for (const [name, params] of [['bag read at once', {}], ['bag loaded late', { soulBagLateMs: 4000 }]]) {
    await t.test(name, async () => {
      const ctx = await world({ preSouls: pre, soulBag: 5, ...params });
      const { last, done } = await play(ctx, { ...BASE, soulMaxRuns: 30 });
      assert.ok(done, last.foregroundPhase);
      const led = ctx.world.server.ledger;
      assert.ok(led.soulDissolved.length > 0);
      assert.deepEqual(led.soulDissolved.filter((d) => d.origin !== 'run'), [], 'no soul from before the run was dissolved');
      const ch = ctx.world.server.characters.get(ctx.ws().game.player.id);
      const held = [...ch.souls.cells.values(), ...ch.souls.bag.values()].filter((s) => s.origin === 'pre');
      assert.equal(held.length, 8);
    });
  }
});

test('gold: spending off sends no paid draw; 300 gold buys one draw and then stops', async (t) => {
  const cases = [
    ['spending off', { gold: 10000 }, { autoSpendGold: false }, 0, 'Tự động tiêu vàng đang tắt'],
    ['300 gold', { gold: 300 }, {}, 1, 'không đủ vàng xủ quẻ cao cấp (có 100, cần 200).'],
    ['mode gold limit', { gold: 10000 }, { soulMaxGold: 600 }, 3, 'chạm giới hạn chi vàng xủ quẻ cao cấp (600/600 vàng).'],
    ['orb tier 4 with 8000 crystals', { soulPnt: 8000 }, { soulPreyMode: 'normal', soulTier: 4 }, 0, 'không đủ pha lê xủ quẻ quả cầu cấp 4 (có 8000, cần 9000).'],
  ];
  for (const [name, params, cfg, draws, reason] of cases) {
    await t.test(name, async () => {
      const ctx = await world(params);
      const { last, done } = await play(ctx, { ...BASE, soulMaxRuns: 50, ...cfg });
      assert.ok(done, last.foregroundPhase);
      assert.ok(last.foregroundPhase.includes(reason), last.foregroundPhase);
      // Draws already in the client's queue still go out after the stop.
      await ctx.clock.advance(5000);
      const led = ctx.world.server.ledger;
      assert.equal(preyCommands(led).length, draws);
      assert.equal(led.soulDraws, draws);
      assert.ok(!cfg.soulMaxGold || led.soulGoldSpent <= cfg.soulMaxGold);
    });
  }
});

test('VIP 4 with the white-only threshold: bulk dissolves ask for white only', async () => {
  const ctx = await world({ pmLevel: 4 });
  const { done } = await play(ctx, { ...BASE, soulMaxRuns: 40, soulResolveThreshold: 1 });
  assert.ok(done);
  const bulks = ctx.world.server.ledger.soulCommands.filter((c) => c.name === 'transformExpInPanel' && c.args[1] === true);
  assert.ok(bulks.length > 0);
  assert.ok(bulks.every((c) => c.args[0] === 1), JSON.stringify(bulks.map((c) => c.args)));
  assert.deepEqual(ctx.world.server.ledger.soulDissolveRefusals, {});
});

test('keeping purple and orange: none of this run\'s purple or orange souls is dissolved', async () => {
  const ctx = await world({ soulBag: 16 });
  const { done } = await play(ctx, { ...BASE, soulMaxRuns: 40, soulKeepPurpleOrange: true });
  assert.ok(done);
  const led = ctx.world.server.ledger;
  assert.ok(led.soulDissolved.length > 0);
  assert.ok(led.soulDissolved.every((d) => colourOf(d.tid) < 3));
});

test('dropped connections mid-run: draws go on after each reconnect, gold agrees, held souls survive', async () => {
  const ctx = await world({ preSouls: '1:431,2:411:lock,bag:1:441', faults: 'drop', dropAfterMs: 30000 });
  const { last, done } = await play(ctx, { ...BASE, soulMaxRuns: 40, autoReconnect: true }, { maxSteps: 4000 });
  assert.ok(done, last.foregroundPhase);
  assert.match(last.foregroundPhase, /đã xủ đủ giới hạn 40 lượt/);
  const led = ctx.world.server.ledger;
  assert.ok(led.disconnects >= 1);
  assert.equal(ctx.bot.soulState.spentGold, led.soulGoldSpent, 'gold counted only for souls that arrived');
  assert.ok(led.soulDraws <= 40);
  assert.deepEqual(led.soulDissolved.filter((d) => d.origin !== 'run'), []);
});
