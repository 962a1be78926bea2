import test from 'node:test';
import assert from 'node:assert/strict';
import { botInWorld, runStep } from './practice_fixture.mjs';
import { starAdditionQuote, starAdditionCount, starFallbackRows } from '../../../assets/bot/modes/tower_stars/star_palace.js';

const BASE = { running: true, runMode: 'star_palace_only', goldPassword: '1234', autoSpendGold: true, starAdditionTarget: 1.6 };
// The worker's done-test for star_palace_only (src/worker/run_modes.cpp).
function jobDone(phase) {
  const lower = phase.toLowerCase();
  if (lower.includes('đang tăng tư chất')) return false;
  return phase.includes('⛔') || lower.includes('đã dừng') ||
    (lower.includes('đang chờ tu luyện') && (lower.includes('đã xong/dừng') || lower.includes('đang tắt')));
}
async function play(ctx, cfg, maxSteps = 600) {
  const steps = [];
  for (let i = 0; i < maxSteps; i++) {
    const r = await runStep(ctx, cfg);
    steps.push(r);
    if (jobDone(r.phase)) return { steps, last: r, logs: steps.flatMap((s) => s.logs) };
    await ctx.clock.advance(850);
  }
  return { steps, last: null, logs: steps.flatMap((s) => s.logs) };
}
const world = (params = {}) => botInWorld({ scenario: 'normal', params: { accounts: 'demo:demo123:1234', charLevel: 90, stars: '1:1,3:7', starFlowers: 30, money: 3_000_000, ...params } });
const led = (ctx) => ctx.world.server.ledger;

test('quotes and counts', () => {
  assert.deepEqual(starAdditionQuote(1, 1, 1), { colour: 0, chance: 1, full: 1, fee: 6000 });
  assert.equal(starAdditionCount({}, 4, 3.4), 45, 'colour 3 at the 50 % target');
  assert.equal(starAdditionCount({}, 1, 1), 1);
  assert.equal(starAdditionCount({ starAdditionRate: 100 }, 1, 1.5), starAdditionQuote(1, 1.5, 1).full);
  assert.equal(starAdditionCount({ starAdditionFlowers: 7 }, 1, 4.2), 7);
  const rows = starFallbackRows();
  assert.equal(rows.length, 144);
  assert.deepEqual([rows[0].reqMoney, rows[11].reqMoney, rows[48].reqMoney, rows[59].reqMoney], [300, 7969200, 36000, 9540000]);
});

test('trains the cheapest palace, raises aptitude during the wait, completes on time, trains the next', async () => {
  const ctx = await world({ stars: '1:1,3:7,11:7' });
  let r = await play(ctx, BASE);
  assert.ok(r.last, r.steps.at(-1)?.phase);
  assert.match(r.last.phase, /^\[Tinh Cung\] Đang chờ tu luyện Cung Bạch Dương cấp 2, còn .* tư chất đã xong\/dừng \(tư chất đã max\)/);
  assert.equal(led(ctx).starBegins, 1);
  assert.equal(led(ctx).starSilverSpent, 1200, 'palace 1 level 2 is the cheapest');
  assert.ok(ctx.ws().game.player.starsData[1].addition >= 1.6 && ctx.ws().game.player.starsData[3].addition >= 1.6);
  const st = ctx.bot.starState;
  assert.equal(st.addAttempts, led(ctx).starAttempts, 'attempts agree with the ledger');
  assert.equal(st.addFlowersUsed, led(ctx).starFlowersUsed);
  assert.equal(st.addSpentSilver, led(ctx).starFeeSilver + led(ctx).starFlowerSilver, 'fees and flowers bought');
  assert.equal(st.addSpentGold, 0);
  assert.equal(st.addSuccess, led(ctx).starSuccesses);
  // The queue runs the job again after the training time.
  await ctx.clock.advance(125_000);
  ctx.bot.resetStarFlag();
  r = await play(ctx, BASE);
  assert.ok(r.logs.includes('⭐ [Tinh Cung] Cung Bạch Dương đã hết thời gian tu luyện, hoàn thành cấp 2 (finishStarLvUp).'));
  assert.equal(led(ctx).starFinishes, 1);
  assert.equal(led(ctx).starBegins, 2, 'the next training started');
  assert.equal(led(ctx).starCommands.finishStarLvUp, 1);
});

test('nothing trainable: stop naming the missing conditions; all at the target: the done stop', async () => {
  let ctx = await world({ money: 100 });
  let { last } = await play(ctx, { ...BASE, starAdditionEnabled: false });
  assert.match(last.phase, /⛔ Đã dừng: chưa đủ điều kiện tu luyện tiếp: Cung Bạch Dương cấp 2: cần 1.200 bạc \(đang 100\); Cung Song Tử cấp 8: cần cấp nhân vật 115 \(đang 90\)/);
  assert.equal(led(ctx).starBegins, 0);
  ctx = await world({ stars: '2:5' });
  ({ last } = await play(ctx, { ...BASE, starAdditionEnabled: false, starTargetLevel: 5 }));
  assert.match(last.phase, /✅ Đã dừng vì đã xong: các Cung đã chọn đã đạt cấp 5 \(tổng cấp 5, đã chi 0 bạc trong phiên\)/);
});

test('flowers: bought with silver while a silver slot exists; gold only within the flower limit', async () => {
  const ctx = await world({ starFlowers: 0 });
  const { last } = await play(ctx, { ...BASE, starAdditionMaxGold: 20 });
  assert.ok(last);
  assert.ok(led(ctx).starFlowersBought > 0);
  assert.equal(led(ctx).starFlowerGold, 0);
  assert.equal(led(ctx).goldSpent, 0);
  assert.equal(ctx.bot.starState.addSpentSilver, led(ctx).starFeeSilver + led(ctx).starFlowerSilver);
});

test('a slow bag after a purchase is not bought twice; a late server clock is retried, then stopped', async () => {
  const ctx = await world({ starFlowers: 0, starBagLagMs: 6000 });
  const { last } = await play(ctx, { ...BASE, starAdditionTarget: 1.2 });
  assert.ok(last);
  assert.equal(led(ctx).starCommands.buyAmountItemClient, 2, 'one purchase per attempt that needed flowers');
  assert.equal(led(ctx).starFlowersBought, led(ctx).starFlowersUsed);

  const lag = await world({ starFinishLagMs: 3_600_000 });
  await play(lag, { ...BASE, starAdditionEnabled: false });
  await lag.clock.advance(125_000);
  lag.bot.resetStarFlag();
  const r = await play(lag, { ...BASE, starAdditionEnabled: false });
  assert.match(r.last.phase, /⛔ Đã dừng: server chưa xác nhận finishStarLvUp cho Cung Bạch Dương cấp 2 sau 5 lần/);
  assert.equal(lag.world.server.ledger.starCommands.finishStarLvUp, 5);
  assert.ok(!r.logs.some((l) => l.includes('hoàn thành cấp 2 (finishStarLvUp)')), 'no completion logged');
});

test('the built-in table stands in for a missing one', async () => {
  const ctx = await world({ starNoTable: 1 });
  const { last, logs } = await play(ctx, { ...BASE, starAdditionEnabled: false });
  assert.ok(logs.some((l) => l.includes('dùng bảng dự phòng 144 dòng')));
  assert.match(last.phase, /Đang chờ tu luyện Cung Bạch Dương cấp 2, .*tư chất đang tắt/);
});

// One training started by whichever route the world leaves; the wait phase ends the run.
const panelOf = (ctx) => { const ws = ctx.ws(); return ws.vm.getUI(ws.vm.id('PANEL_CHARACTOR')); };
test('the start of a training: the panel first, its finish date checked, the call as the fallback', async () => {
  const cases = [
    // [what, world params, panel presses, begins the server heard, log expected]
    ['the date shows within 600 ms', {}, 1, 1, null],
    ['the panel\'s request is lost', { starPanelLagMs: -1 }, 1, 1, /chưa hiện giờ xong sau 600ms/],
    ['the date shows only after 900 ms', { starPanelLagMs: 900 }, 1, 2, /chưa hiện giờ xong sau 600ms/],
    ['no panel', { starPanel: 0 }, 0, 1, null],
    ['no panel, no mystery channel', { starPanel: 0, mysChannel: 0 }, 0, 1, null],
  ];
  for (const [what, params, presses, heard, log] of cases) {
    const ctx = await world(params);
    const { last, logs } = await play(ctx, { ...BASE, starAdditionEnabled: false });
    assert.match(last.phase, /Đang chờ tu luyện Cung Bạch Dương cấp 2, .*hết giờ tự quay lại ấn dấu nhấp nháy tiếp theo$/, what);
    await ctx.clock.advance(2000); // a late press lands after the job handed on
    assert.equal(panelOf(ctx)?.counts.begins ?? 0, presses, what);
    assert.equal(led(ctx).starCommands.beginStarLvUp, heard, what);
    // However many begins went out, the server trained once and took the silver once.
    assert.deepEqual([led(ctx).starBegins, led(ctx).starSilverSpent], [1, 1200], what);
    assert.equal(ctx.bot.starState.spent, 1200, what);
    if (heard === 2) assert.equal(led(ctx).starRefusals.training, 1, `${what}: the late press is refused`);
    if (log) assert.ok(logs.some((l) => log.test(l)), what);
    const mystery = ctx.ws().game.mystery;
    if (presses === 0 && mystery) assert.ok(mystery.counts.asks >= 1, `${what}: asked through the mystery channel`);
    if (presses && heard === 1 && !log) assert.equal(mystery.counts.asks, 0, `${what}: the panel alone started it`);
    // The job hands on with the panel closed.
    if (presses) assert.equal(panelOf(ctx).visible, false, what);
  }
});

test('the blinking dot on another palace than the one asked: that one is never started', async () => {
  // Palaces 1 and 10 can both train; the cheapest is 1, the game marks only 10.
  const ctx = await world({ stars: '1:1,3:7,10:1', starNoGlow: '1' });
  const { last, logs } = await play(ctx, { ...BASE, starAdditionEnabled: false });
  assert.match(last.phase, /Đang chờ tu luyện Cung Bạch Dương cấp 2/);
  assert.ok(logs.includes('⭐ [Tinh Cung] Dấu nhấp nháy của game đang ở Cung Ma Kết, không ở Cung Bạch Dương; gửi thẳng beginStarLvUp cho Cung Bạch Dương cấp 2.'));
  assert.equal(panelOf(ctx).counts.begins, 0, 'the unmarked palace\'s button is not pressed');
  assert.equal(panelOf(ctx).counts.clicks, 1);
  const own = ctx.world.server.characters.get(ctx.ws().game.player.id).starsData;
  assert.ok(own[1].finishDate > 0);
  assert.ok(!(own[10].finishDate > 0), 'the marked palace was left alone');
  assert.deepEqual([led(ctx).starBegins, led(ctx).starSilverSpent], [1, 1200]);
});

test('the palace table: the templates, else asked for, else after loading the templates, else built in', async () => {
  const cases = [
    [0, false],
    [2, false],
    [3, false],
    [1, true],
  ];
  for (const [mode, builtIn] of cases) {
    const ctx = await world({ starNoTable: mode });
    const { last, logs } = await play(ctx, { ...BASE, starAdditionEnabled: false });
    assert.ok(last, `mode ${mode}`);
    assert.equal(logs.some((l) => l.includes('dùng bảng dự phòng 144 dòng')), builtIn, `mode ${mode}`);
    // The game's own price of palace 1 level 2 is 1 200; the built-in table's is its own.
    assert.equal(ctx.bot.starTableCache.byId.get(2).reqMoney === 1200, !builtIn, `mode ${mode}`);
  }
});

test('a start the server refuses stops with its reason; the run\'s silver limit ends the job as done', async () => {
  // The built-in table prices palace 1 level 2 below the game's 1 200: with 1 000 silver the
  // bot thinks it can train, the game marks nothing and the server refuses.
  let ctx = await world({ starNoTable: 1, money: 1000 });
  let r = await play(ctx, { ...BASE, starAdditionEnabled: false });
  assert.match(r.last.phase, /⛔ Đã dừng: server chưa xác nhận beginStarLvUp cho Cung Bạch Dương cấp 2; kiểm tra bạc khóa\/bạc/);
  assert.ok(r.logs.some((l) => l.includes('Dấu nhấp nháy của game không sáng ở Cung nào, không ở Cung Bạch Dương')));
  assert.deepEqual([led(ctx).starBegins, led(ctx).starRefusals.silver, panelOf(ctx).counts.begins], [0, 1, 0]);
  assert.equal(panelOf(ctx).visible, true, 'the panel stays open for the player to look');

  ctx = await world({});
  r = await play(ctx, { ...BASE, starAdditionEnabled: false, starMaxSilver: 1000 });
  assert.match(r.last.phase, /✅ Đã dừng vì đã xong: chạm giới hạn bạc tu luyện 1\.000 trong phiên \(đã chi 0, Cung Bạch Dương cấp 2 cần 1\.200\)/);
  assert.equal(led(ctx).starCommands.beginStarLvUp || 0, 0);
});
