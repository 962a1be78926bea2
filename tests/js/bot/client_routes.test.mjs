// The routes the bot chooses between on the game client, each played against the world both
// ways: with the game's own helper, channel or panel, and with the world's knob that takes it
// away so the plain message is played. Either way the world must end in the same place.
import test from 'node:test';
import assert from 'node:assert/strict';
import { botInWorld, runStep } from './practice_fixture.mjs';
import { materialsFor } from '../../../practice/server/mystery.js';

async function run(ctx, cfg, done, { maxSteps = 3000, gapMs = 850 } = {}) {
  const logs = [];
  let last = null;
  for (let i = 0; i < maxSteps; i++) {
    last = await runStep(ctx, cfg);
    logs.push(...last.logs);
    if (done(last)) return { logs, last };
    await ctx.clock.advance(typeof gapMs === 'function' ? gapMs(last) : gapMs);
  }
  return { logs, last: null };
}
const loopDone = (r) => r.foregroundPhase.includes('⛔') || r.foregroundPhase.toLowerCase().includes('đã xong vòng');
const mysDone = (r) => r.foregroundPhase.includes('⛔') || r.foregroundPhase.toLowerCase().includes('đã dừng');
const loopWorld = (params) => botInWorld({ params: { book: '1001', charLevel: 55, encounterRate: 1, ...params } });
const helpers = (ctx) => ctx.ws().clientCounts.helpers;

const JOBS = [
  {
    what: 'loop take and repair (game.takeLoop, quests.repairLoop / takeLoop, loopRepaire)',
    open: (p) => loopWorld({ loopNum: 3, loopNoNext: 1, ...p }),
    cfg: { running: true, runMode: 'tru_ma_only' },
    done: loopDone,
    same(ctx, { last }) {
      const led = ctx.world.server.ledger;
      assert.match(last.foregroundPhase, /Đã hoàn thành vòng hôm nay 3\/3/);
      assert.deepEqual([led.loopsTaken, led.loopRepairs, led.loopCommands.loopRepaire], [1, 2, 2]);
    },
    route: (ctx) => [helpers(ctx).takeLoop, helpers(ctx).repairLoop],
    withHelper: [1, 2],
  },
  {
    what: 'envoy answers (game.ask / notify selAnswer)',
    open: (p) => loopWorld({ loopNum: 3, ...p }),
    cfg: { running: true, runMode: 'than_tu_only' },
    done: loopDone,
    same(ctx, { last }) {
      assert.match(last.foregroundPhase, /Đã xong vòng Thần Tu/);
      assert.deepEqual([ctx.world.server.ledger.envoyRight, ctx.world.server.ledger.envoyWrong], [3, 0]);
    },
    route: (ctx) => [helpers(ctx).ask],
    withHelper: [3],
  },
  {
    what: 'mystery craft (mystery channel / plain request and queued notify counted by the bag)',
    knob: 'mysChannel',
    open: (p) => botInWorld({ scenario: 'quick', params: { mysLearned: '12,13', mysLeft: 3, mysMaterials: materialsFor(12, 6), ...p } }),
    cfg: { running: true, runMode: 'mystre_craft_only', goldPassword: '1234', autoSpendGold: true, mystreLevel: 2 },
    done: mysDone,
    gapMs: 110,
    same(ctx, { last }) {
      const led = ctx.world.server.ledger;
      assert.match(last.foregroundPhase, /Đã chế 6 lần, chi 60 vàng mua lượt/);
      assert.equal(led.mysCrafts, 6);
      assert.equal(ctx.bot.mystreState.runs, led.mysCrafts, 'crafts counted = crafts the world took');
      assert.deepEqual(led.mysCraftRefusals, {});
      assert.deepEqual(led.mysPrices, [20, 20, 20]);
    },
    route: (ctx) => [ctx.ws().game.mystery?.counts.crafts ?? 0],
    withHelper: [6],
  },
];

test('each route and its fallback: the same outcome in the world, by the route the knob leaves', async () => {
  for (const job of JOBS) {
    const knob = job.knob || 'gameHelpers';
    for (const on of [1, 0]) {
      const ctx = await job.open({ [knob]: on });
      const r = await run(ctx, job.cfg, job.done, { gapMs: job.gapMs || 850 });
      assert.ok(r.last, `${job.what} ${knob}=${on}: never ended`);
      job.same(ctx, r);
      assert.deepEqual(job.route(ctx), on ? job.withHelper : job.withHelper.map(() => 0), `${job.what} ${knob}=${on}`);
    }
  }
});

test('a loop repair that does not cure: one repair, the wait, then the stop; no second repair', async () => {
  for (const on of [1, 0]) {
    const ctx = await loopWorld({ loopNum: 3, loopNoNext: 1, loopRepairFails: 1, gameHelpers: on });
    const { logs, last } = await run(ctx, { running: true, runMode: 'tru_ma_only' }, loopDone);
    assert.match(last.foregroundPhase, /^⛔ \[Trừ Ma\] Đã nhận vòng 1\/3 nhưng không có nhiệm vụ con và loopRepaire một lần vẫn chưa cứu được/, `helpers ${on}`);
    assert.equal(ctx.world.server.ledger.loopCommands.loopRepaire, 1, `helpers ${on}`);
    assert.equal(logs.filter((l) => l.startsWith('🛠️ [Trừ Ma] Đã nhận vòng (1/3)')).length, 1);
  }
});

test('the event panel: shown when asked, painted with a copy of the server\'s board; a broken or missing panel changes nothing', async () => {
  const BASE = { running: true, runMode: 'xcds_only', goldPassword: '1234', autoSpendGold: true, xcdsSpendGoldRounds: false, xcdsShowPanel: true };
  const open = (xcdsPanel) => botInWorld({ scenario: 'normal', params: { accounts: 'demo:demo123:1234', xcdsMoves: 4, xcdsPanel } });
  const over = (r) => r.phase.includes('Đã xong ván miễn phí');
  const gap = (r) => (r.activeTask === 'xcds' ? 420 : 850);
  const moves = [];
  for (const mode of [1, 2, 0]) {
    const ctx = await open(mode);
    const r = await run(ctx, BASE, over, { gapMs: gap, maxSteps: 400 });
    assert.ok(r.last, `panel ${mode}: never ended`);
    const led = ctx.world.server.ledger;
    assert.equal(led.xcdsIllegalMoves, 0);
    assert.equal(led.xcdsReversedSends, 0, 'every swap sent higher index first');
    moves.push(led.xcdsMoves);
    if (mode !== 1) continue;
    const ws = ctx.ws();
    const ctrl = ws.vm.getUI(ws.vm.id('PANEL_XIAOCHUSDASAI_ACTIVITY')).controller;
    assert.equal(ctrl.shows, 1, 'shown once, then left open');
    const view = ws.xcdsPanel();
    assert.ok(view.paints.length >= led.xcdsMoves, 'one paint per move at least');
    assert.equal(view.ignored, 0, 'never painted while the panel was still playing');
    assert.deepEqual(view.paints.at(-1).map((c) => c && [c.index, c.type, c.num, c.bomb]), view.lastPushed.map((c) => c && [c.index, c.type, c.num, c.bomb]), 'the last paint is the server\'s last board');
    assert.notEqual(view.board, ctx.bot.xcdsState.board?.data, 'the panel holds a copy, not the bot\'s cells');
  }
  assert.equal(new Set(moves).size, 1, `the same moves with every panel: ${moves}`);
  assert.equal(moves[0], 4 + 8);
});
