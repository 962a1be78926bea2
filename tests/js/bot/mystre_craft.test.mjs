import test from 'node:test';
import assert from 'node:assert/strict';
import { botInWorld, runStep } from './practice_fixture.mjs';
import { materialsFor } from '../../../practice/server/mystery.js';
import { mystreAttemptPrice, mystreSettings } from '../../../assets/bot/modes/life_skills/mystre_craft.js';

const BASE = { running: true, runMode: 'mystre_craft_only', goldPassword: '1234', autoSpendGold: true, mystreLevel: 2 };
// The worker's done-test for the job (src/worker/run_modes.cpp).
const jobDone = (r) => r.foregroundPhase.includes('⛔') || r.foregroundPhase.toLowerCase().includes('đã dừng');

// Steps the bot as the runner does (110 ms apart for this job) until the job is done.
async function play(ctx, cfg, { maxSteps = 400, gapMs = 110 } = {}) {
  const steps = [];
  for (let i = 0; i < maxSteps; i++) {
    const r = await runStep(ctx, cfg);
    steps.push(r);
    if (jobDone(r)) break;
    await ctx.clock.advance(gapMs);
  }
  const last = steps.at(-1);
  return { steps, last, logs: steps.flatMap((s) => s.logs), done: jobDone(last) };
}
const world = (params) => botInWorld({ scenario: 'quick', params: { mysLearned: '12,13', ...params } });
const craftsOf = (logs) => logs.filter((l) => l.startsWith('🏺 [Mật Bảo] Chế lần'));

test('settings: the old default of 10 runs, the purchase batch bounds and the price table', () => {
  const cases = [
    [{ mystreMaxRuns: 10 }, { limit: 0 }],
    [{ mystreMaxRuns: 10, mystreMaxRunsMigratedV76: true }, { limit: 10 }],
    [{ mystreBuyAhead: 0 }, { ahead: 1 }],
    [{ mystreBuyAhead: 'x' }, { ahead: 1 }],
    [{}, { ahead: 20, level: 1 }],
    [{ mystreBuyAhead: 50, mystreLevel: 9 }, { ahead: 40, level: 6 }],
  ];
  for (const [cfg, want] of cases) {
    const got = mystreSettings(cfg);
    for (const [k, v] of Object.entries(want)) assert.equal(got[k], v, `${JSON.stringify(cfg)} ${k}`);
  }
  assert.deepEqual([9, 10, 11].map(mystreAttemptPrice), [30, 40, 40]);
  assert.equal(mystreAttemptPrice(40), 70);
});

test('two learnt recipes alternate; only the attempts the materials can use are bought; the queue moves on', async () => {
  const ctx = await world({ mysLeft: 3, mysMaterials: materialsFor(12, 6) });
  const { last, logs, done } = await play(ctx, BASE);
  assert.ok(done, last.foregroundPhase);
  assert.match(last.foregroundPhase, /^\[Mật Bảo\] ✅ Đã dừng vì đã xong: đã chế hết công thức làm được ở cấp 2: 2 công thức đã học cấp 2 đều thiếu nguyên liệu/);
  assert.match(last.foregroundPhase, /Đã chế 6 lần, chi 60 vàng mua lượt/);
  const led = ctx.world.server.ledger;
  assert.equal(led.mysCrafts, 6);
  assert.deepEqual(led.mysCraftedBy, { 12: 3, 13: 3 });
  assert.deepEqual(led.mysPrices, [20, 20, 20], 'exactly the three missing attempts were bought');
  assert.equal(ctx.bot.mystreState.runs, led.mysCrafts, 'crafts counted = crafts the world took');
  assert.equal(ctx.bot.mystreState.spentGold, led.mysGoldSpent);
  assert.deepEqual(led.mysCraftRefusals, {}, 'no craft outran the game\'s gate');
  const names = craftsOf(logs).map((l) => l.match(/"([^"]+)"/)[1]);
  assert.deepEqual(names.slice(0, 4), ['Thái Cổ Thần Binh Cấp 2', 'Thái Cổ Chiến Trang Cấp 2', 'Thái Cổ Thần Binh Cấp 2', 'Thái Cổ Chiến Trang Cấp 2']);
  assert.ok(logs.some((l) => l.startsWith('🏺 [Mật Bảo] Công thức đã học đọc được: cấp 2: "Thái Cổ Thần Binh Cấp 2", "Thái Cổ Chiến Trang Cấp 2".')));
  // The worker's queue advance resets the mode; the next run starts afresh.
  ctx.bot.resetMystreFlag();
  assert.equal(ctx.bot.mystreState.stopped, false);
});

test('a run limit of 10 stops after exactly 10 crafts the world accepted', async () => {
  const ctx = await world({ mysLeft: 30, mysMaterials: materialsFor(12, 14) });
  const { last, done } = await play(ctx, { ...BASE, mystreMaxRuns: 10, mystreMaxRunsMigratedV76: true });
  assert.ok(done);
  assert.equal(last.foregroundPhase, '[Mật Bảo] ✅ Đã dừng vì đã xong: đã chế tạo đủ 10/10 lần trong phiên (đã chi 0 vàng mua lượt).');
  assert.equal(ctx.world.server.ledger.mysCrafts, 10);
  assert.equal(ctx.world.server.ledger.mysBuys, 0, 'enough attempts: nothing bought');
});

test('the gold limit, the purchase switches and an empty recipe table', async (t) => {
  const cases = [
    {
      name: 'gold limit 50 at 20 a try', params: { mysLeft: 0, mysMaterials: materialsFor(12, 5) }, cfg: { mystreMaxGold: 50 },
      stop: 'mua thêm lượt cấp 2 cần 20 vàng/lượt vượt giới hạn chi 50 (đã chi 40).', crafts: 2, buys: 2,
    },
    {
      name: 'buying off', params: { mysLeft: 0, mysMaterials: materialsFor(12, 5) }, cfg: { mystreAutoBuyTimes: false },
      stop: 'hết lượt chế tạo hôm nay và tự mua thêm lượt đang tắt.', crafts: 0, buys: 0,
    },
    {
      name: 'gold spending off', params: { mysLeft: 1, mysMaterials: materialsFor(12, 5) }, cfg: { autoSpendGold: false },
      stop: 'hết lượt nhưng Tự động tiêu vàng đang tắt, không mua thêm lượt.', crafts: 1, buys: 0,
    },
    {
      name: 'empty table', params: { mysLeft: 1, mysMaterials: materialsFor(12, 1), mysTableEmpty: 1 }, cfg: {},
      stop: 'đã chế hết công thức', crafts: 1, buys: 0, log: 'Bảng mystre_recipe đọc rỗng, dùng thẳng learnedRec + dữ liệu công thức dự phòng 66 công thức',
    },
    {
      name: 'no recipe of the level', params: { mysLearned: '1', mysMaterials: materialsFor(12, 1) }, cfg: {},
      stop: 'chưa học công thức Mật Bảo cấp 2 nào (công thức đã học ở cấp: 1)', crafts: 0, buys: 0,
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const ctx = await world(c.params);
      const { last, logs, done } = await play(ctx, { ...BASE, ...c.cfg });
      assert.ok(done, last.foregroundPhase);
      assert.ok(last.foregroundPhase.includes(c.stop), last.foregroundPhase);
      const led = ctx.world.server.ledger;
      assert.equal(led.mysCrafts, c.crafts);
      assert.equal(led.mysBuys, c.buys);
      assert.ok(!c.cfg.mystreMaxGold || led.mysGoldSpent <= c.cfg.mystreMaxGold, 'gold within the mode limit');
      if (c.log) assert.ok(logs.some((l) => l.includes(c.log)));
    });
  }
});

test('a full mystery bag: refused crafts stop the job within five, and no attempt is bought for them', async () => {
  const ctx = await world({ mysLeft: 3, mysBagCap: 0, mysMaterials: materialsFor(12, 20) });
  const { last, done } = await play(ctx, BASE);
  assert.ok(done);
  assert.equal(last.foregroundPhase, '[Mật Bảo] ⛔ Đã dừng: lệnh chế Mật Bảo không được server nhận (túi Mật Bảo đầy?)');
  const led = ctx.world.server.ledger;
  assert.ok(led.mysCraftSends <= 5, `${led.mysCraftSends} crafts sent`);
  assert.equal(led.mysBuys + led.mysBuyTries, 0);
  assert.equal(ctx.bot.mystreState.runs, 0);
});

test('a slow purchase is waited for, not taken for a stop; after a reset no further purchase goes out', async () => {
  const ctx = await world({ mysLeft: 0, mysBuyDelayMs: 9000, mysMaterials: materialsFor(12, 30) });
  const first = await runStep(ctx, BASE);
  assert.equal(first.foregroundPhase, '[Mật Bảo] Đang chờ mua lượt…');
  const { steps } = await play(ctx, BASE, { maxSteps: 3 });
  assert.ok(steps.some((s) => s.logs.some((l) => l.includes('chờ lượt đầu'))) || ctx.world.server.ledger.mysCrafts > 0);
  assert.ok(steps.every((s) => !jobDone(s)));
  // The user stops the job while the background purchase goes on.
  ctx.bot.resetMystreFlag();
  const tries = ctx.world.server.ledger.mysBuyTries;
  await ctx.clock.advance(60_000);
  assert.ok(ctx.world.server.ledger.mysBuyTries <= tries + 1, 'at most the try already under way lands');
});

test('dropped connections mid-run: the run recovers, and crafts and attempts still agree with the world', async () => {
  const ctx = await world({ mysLeft: 3, mysMaterials: materialsFor(12, 30), faults: 'drop', dropAfterMs: 6000 });
  const { last, done } = await play(ctx, { ...BASE, autoReconnect: true }, { maxSteps: 1500 });
  assert.ok(done, last.foregroundPhase);
  assert.match(last.foregroundPhase, /đã chế hết công thức làm được ở cấp 2/);
  const led = ctx.world.server.ledger;
  assert.ok(led.disconnects >= 1, 'the line dropped during the run');
  assert.equal(led.mysCrafts, 30);
  assert.equal(ctx.bot.mystreState.runs, led.mysCrafts, 'a craft whose answer was lost is counted from the bag');
  assert.equal(led.mysBuys, 27, 'no attempt bought beyond what the materials used');
});

test('a slow line, slow purchases and late steps: only the attempts the materials use are bought, and all are paid for', async (t) => {
  // Two attempts left and materials for 4 (or 25) crafts: exactly the missing attempts are
  // bought, and the gold the run reports is the gold the world took.
  const cases = [
    { name: 'long round trips (bag shown before the purchase ends)', crafts: 4, params: { latencyMs: 1500 } },
    { name: 'long round trips, late steps', crafts: 4, params: { latencyMs: 1500 }, gapMs: 3000 },
    { name: 'slow answers and slow purchases', crafts: 4, params: { faults: 'slow', slowMs: 1500, mysBuyDelayMs: 1000 } },
    { name: 'a bag that shows only part of the last step\'s crafts', crafts: 25, params: { latencyMs: 600 }, cfg: { mystreBuyAhead: 5 } },
    { name: 'purchase answers later than the ask limit', crafts: 25, params: { mysBuyDelayMs: 9000 } },
    { name: 'purchase answers later than the ask limit, slow line, late steps', crafts: 25, params: { mysBuyDelayMs: 9000, latencyMs: 1500, faults: 'slow', slowMs: 1500 }, gapMs: 3000 },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const ctx = await world({ mysLeft: 2, mysMaterials: materialsFor(12, c.crafts), ...c.params });
      const { last, logs, done } = await play(ctx, { ...BASE, ...c.cfg }, { maxSteps: 1000, gapMs: c.gapMs });
      assert.ok(done, last.foregroundPhase);
      await ctx.clock.advance(30_000); // a purchase answer still on its way lands
      const led = ctx.world.server.ledger;
      assert.equal(led.mysCrafts, c.crafts);
      assert.equal(led.mysBuys, c.crafts - 2, `attempts bought ${led.mysPrices.join(', ')}`);
      assert.equal(ctx.bot.mystreState.spentGold, led.mysGoldSpent, 'gold counted = gold the world took');
      // A purchase that is slow but still asking is never taken for stuck and run twice.
      assert.ok(!logs.some((l) => l.includes('kẹt quá 20 giây')), 'no purchase taken for stuck');
      assert.ok(last.foregroundPhase.includes(`Đã chế ${c.crafts} lần, chi ${led.mysGoldSpent} vàng mua lượt.`), last.foregroundPhase);
    });
  }
});
