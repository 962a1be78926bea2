import test from 'node:test';
import assert from 'node:assert/strict';
import { botInWorld, runStep } from './practice_fixture.mjs';
import { parseXcdsTimeRange, playAreaReadable } from '../../../assets/bot/modes/events/xcds_event.js';

const ONE_ACCOUNT = 'demo:demo123:1234';
const BASE = {
  running: true, runMode: 'xcds_only', goldPassword: '1234', autoSpendGold: true,
  xcdsSpendGoldRounds: true, xcdsExtraMovesMode: 'always', xcdsMaxRounds: 3,
};
const BOUNTY_END = ['đã chạm trần làm mới bảng', 'hết lệnh kỳ làm mới', 'hết lệnh kỳ tìm nhiệm vụ', 'hết lượt làm mới bảng'];

// The worker's done-test for the two jobs (src/worker/run_modes.cpp), as it reads a step.
function jobDone(mode, r) {
  const phase = String(r.phase || '');
  const lower = phase.toLowerCase();
  const bountyDone = !lower.includes('đang làm nốt nv') && BOUNTY_END.some((w) => lower.includes(w));
  if (mode === 'combo') {
    return (phase.includes('Hoàn tất') && phase.includes('Đại Tiêu Trừ')) || (r.stats?.xcds?.finishedAllToday === true && bountyDone);
  }
  return phase.includes('Đại Tiêu Trừ') && ['Hoàn tất', 'Đã xong ván miễn phí', 'Hết vàng mua ván mới', 'đã kết thúc',
    'Không tải được dữ liệu sự kiện', 'Sổ vàng chung đã chạm giới hạn'].some((w) => phase.includes(w));
}

// Steps the bot as the runner does (420 ms apart on the board, 850 ms otherwise) until the job
// is done or `until` holds.
async function play(ctx, cfg, { maxSteps = 800, until } = {}) {
  const steps = [];
  for (let i = 0; i < maxSteps; i++) {
    const r = await runStep(ctx, cfg);
    steps.push(r);
    if (until ? until(r, steps) : jobDone(cfg.runMode, r)) return { steps, last: r, logs: steps.flatMap((s) => s.logs) };
    await ctx.clock.advance(r.activeTask === 'xcds' ? 420 : 850);
  }
  return { steps, last: null, logs: steps.flatMap((s) => s.logs) };
}

const world = (params = {}) => botInWorld({ scenario: 'normal', params: { accounts: ONE_ACCOUNT, ...params } });
const sum = (list) => list.reduce((a, v) => a + v, 0);

test('xcds_only plays the free round and paid rounds to the limit, with the ledger agreeing', async () => {
  const ctx = await world();
  const { steps, last, logs } = await play(ctx, BASE);
  assert.ok(last, `never ended: ${steps.at(-1)?.phase}`);
  assert.match(last.phase, /^\[Đại Tiêu Trừ\] Hoàn tất 3\/3 ván \(Cao nhất: \d+\)$/);
  assert.ok(steps.slice(0, -1).every((r) => !jobDone('xcds_only', r)), 'no earlier step ends the job');
  const led = ctx.world.server.ledger;
  assert.equal(led.xcdsStarts, 3);
  assert.equal(led.xcdsRounds, 3);
  assert.equal(led.xcdsBuys, 3, 'one +8 purchase per round in mode "always"');
  assert.equal(led.xcdsMoves, 3 * (30 + 8), 'every move of every round played');
  assert.equal(led.xcdsMoveSends, led.xcdsMoves, 'no move sent that the server did not consume');
  assert.equal(led.xcdsIllegalMoves + led.xcdsClosedMoves, 0);
  assert.equal(led.xcdsGoldSpent, 2 * 100 + 3 * 100, 'two paid rounds and three purchases');
  const st = last.stats.xcds;
  assert.equal(st.roundToday, 3);
  assert.equal(st.highestScore, Math.max(...led.xcdsScore));
  assert.equal(st.point, sum(led.xcdsScore.map((s) => Math.floor(s / 10))));
  assert.equal(st.finishedAllToday, true);
  assert.equal(logs.filter((l) => l.startsWith('🎲')).length, 3);
  assert.ok(logs.some((l) => l.startsWith('🎲 [Đại Tiêu Trừ] Bắt đầu ván 1/3 (Miễn phí, lần thử 1/3)...')));
  assert.ok(logs.some((l) => l.startsWith('🎲 [Đại Tiêu Trừ] Bắt đầu ván 2/3 (100 Vàng, lần thử 1/3)...')));
  assert.ok(logs.some((l) => l.startsWith('🏆 [Đại Tiêu Trừ] Đã hoàn thành đủ 3/3 ván hôm nay')));
  for (const l of logs) assert.ok(!l.includes('1234') && !l.includes('demo123'), `secret in log: ${l}`);
});

test('xcds_only with gold rounds off ends after the free round, no gold spent on rounds', async () => {
  const ctx = await world({ xcdsMoves: 5 });
  const { last } = await play(ctx, { ...BASE, xcdsSpendGoldRounds: false, xcdsExtraMovesMode: 'never' });
  assert.ok(last);
  assert.equal(last.phase, '[Đại Tiêu Trừ] Đã xong ván miễn phí (1/20)');
  const led = ctx.world.server.ledger;
  assert.deepEqual([led.xcdsStarts, led.xcdsRounds, led.xcdsBuys, led.goldSpent], [1, 1, 0, 0]);
});

test('outside the event window no start is sent; combo works the bounty board and re-asks every 300 s', async () => {
  for (const window of ['after', 'before']) {
    const ctx = await world({ xcdsWindow: window });
    let bounty = 0;
    ctx.bot.stepBounty = async () => { bounty += 1; return 'bounty hunting'; };
    const { logs } = await play(ctx, { ...BASE, runMode: 'combo' }, { until: (r, s) => s.length >= 20 });
    const led = ctx.world.server.ledger;
    assert.equal(led.xcdsStarts + led.xcdsStartRefusals, 0, `${window}: no start request`);
    assert.ok(bounty >= 15, `${window}: bounty steps ${bounty}`);
    assert.equal(logs.filter((l) => l.startsWith('⛔ [Đại Tiêu Trừ] Sự kiện Đại Tiêu Trừ')).length, 1);
    assert.ok(logs.some((l) => l.endsWith(', chế độ Kết hợp tự chuyển sang làm Nhiệm Vụ Treo Thưởng.')));
    const before = led.xcdsDataRequests;
    await ctx.clock.advance(ctx.bot.xcdsState.lastEventResyncAt + 299_000 - ctx.clock.now());
    await runStep(ctx, { ...BASE, runMode: 'combo' });
    assert.equal(led.xcdsDataRequests, before, 'no re-request before 300 s');
    await ctx.clock.advance(2_000);
    for (let i = 0; i < 5; i++) { await runStep(ctx, { ...BASE, runMode: 'combo' }); await ctx.clock.advance(850); }
    assert.equal(led.xcdsDataRequests, before + 1, 'exactly one re-request after 300 s');
    assert.equal(led.xcdsStarts + led.xcdsStartRefusals, 0);
  }
});

test('combo: the day\'s rounds, one hand-over line, the bounty board in the same step, and the job ends with it', async () => {
  const ctx = await botInWorld({ scenario: 'quick' });
  const cfg = { ...BASE, runMode: 'combo', xcdsMaxRounds: 20 };
  const { steps, last, logs } = await play(ctx, cfg, { maxSteps: 1500 });
  assert.ok(last, `never ended: ${steps.at(-1)?.phase}`);
  const led = ctx.world.server.ledger;
  assert.equal(led.xcdsRounds, 2, 'the quick day has two rounds left');
  assert.equal(led.xcdsMoveSends, led.xcdsMoves);
  assert.equal(logs.filter((l) => l.startsWith('🚀 [Kết hợp]')).length, 1);
  const handover = steps.findIndex((r) => r.logs.some((l) => l.startsWith('🚀 [Kết hợp]')));
  assert.equal(steps[handover].activeTask, 'bounty', 'the bounty board runs in the hand-over step');
  assert.ok(steps.slice(0, handover).every((r) => r.activeTask === 'xcds'));
  assert.ok(steps.slice(handover).every((r) => r.activeTask === 'bounty'));
  assert.ok(steps.slice(0, -1).every((r) => !jobDone('combo', r)));
  assert.match(last.phase, /Hết Lệnh Kỳ làm mới|Đã chạm trần/);
  assert.equal(last.stats.xcds.finishedAllToday, true);
  assert.ok(led.questsTurnedIn > 0, 'the bounty board was worked');
});

test('a lost move result is resynced and the same board is never moved on twice within 10 s', async () => {
  const ctx = await world({ faults: 'xcdsDropMove', xcdsMoves: 8 });
  const { last, logs } = await play(ctx, { ...BASE, xcdsMaxRounds: 1, xcdsExtraMovesMode: 'never' });
  assert.ok(last);
  const led = ctx.world.server.ledger;
  assert.equal(led.xcdsDroppedPushes, 1);
  assert.equal(led.xcdsMoves, 8);
  assert.equal(led.xcdsMoveSends, led.xcdsMoves, 'the move whose result was lost was not sent again');
  assert.equal(logs.filter((l) => l.startsWith('💥')).length, 8);
});

test('event data that never comes ends the day after 30 s: xcds_only ends, combo reaches the bounty board', async () => {
  const ctx = await world({ faults: 'xcdsNoData' });
  const t0 = ctx.clock.now();
  const { last } = await play(ctx, BASE);
  assert.equal(last.phase, '[Đại Tiêu Trừ] Không tải được dữ liệu sự kiện Đại Tiêu Trừ (server không trả onXCDSGetData)');
  const elapsed = ctx.clock.now() - t0;
  assert.ok(elapsed >= 30_000 && elapsed < 40_000, `gave up after ${elapsed} ms`);
  const requests = ctx.world.server.ledger.xcdsDataRequests;
  assert.ok(requests <= 30_000 / 1_500 + 3, `at most one request per 1.5 s (${requests})`);

  const combo = await world({ faults: 'xcdsNoData' });
  combo.bot.stepBounty = async () => 'Hết Lệnh Kỳ làm mới!';
  const t1 = combo.clock.now();
  const run = await play(combo, { ...BASE, runMode: 'combo' });
  assert.ok(run.last);
  assert.equal(run.last.activeTask, 'bounty');
  assert.ok(combo.clock.now() - t1 < 40_000);
  assert.equal(run.last.stats.xcds.stopReason, 'Không tải được dữ liệu sự kiện Đại Tiêu Trừ (server không trả onXCDSGetData)');
});

test('paid rounds and bought moves stay within the shared gold limit, reserved once each', async () => {
  const ctx = await world({ xcdsMoves: 4 });
  const { last, logs } = await play(ctx, { ...BASE, sharedGoldLimit: 150, xcdsMaxRounds: 5 });
  assert.ok(last, 'the job ends');
  assert.equal(last.phase, '[Đại Tiêu Trừ] Sổ vàng chung đã chạm giới hạn');
  const led = ctx.world.server.ledger;
  assert.equal(led.xcdsGoldSpent, 100, 'one paid 100 at most under a limit of 150');
  assert.ok(led.goldSpent <= 150);
  assert.equal(ctx.bot.goldState.sharedSpent, led.xcdsGoldSpent, 'the ledger holds what was spent, no more');
  assert.ok(logs.some((l) => l.startsWith('⛔ [Vàng chung] Không gửi lệnh')));
});

test('a dead board is refreshed at the cost of one move; a board read badly is read again, never refreshed', async () => {
  const ctx = await world({ xcdsDeadBoard: 1, xcdsMoves: 6 });
  const { last, logs } = await play(ctx, { ...BASE, xcdsMaxRounds: 1, xcdsExtraMovesMode: 'never' });
  assert.ok(last);
  const led = ctx.world.server.ledger;
  assert.equal(led.xcdsRefreshes, 1);
  assert.equal(led.xcdsMoves, 5, 'the refresh spent one of the six moves');
  assert.ok(logs.some((l) => l.startsWith('🔄 [Đại Tiêu Trừ] Bàn cờ hết nước đi hợp lệ')));

  const bad = await world();
  const cfg = { ...BASE, xcdsMaxRounds: 1 };
  await play(bad, cfg, { until: (r) => bad.bot.xcdsState.board?.state === 1 && !bad.bot.xcdsState.waitingMove });
  const s = bad.bot.xcdsState;
  s.board.data = s.board.data.map((c, i) => (i >= 100 && i < 110 ? null : c));
  assert.equal(playAreaReadable(s.board.data), false);
  const requests = bad.world.server.ledger.xcdsDataRequests;
  const r = await runStep(bad, cfg);
  assert.equal(r.phase, '[Đại Tiêu Trừ] Đang đồng bộ bàn mới từ server, chưa đi nước...');
  await bad.clock.advance(420);
  assert.equal(bad.world.server.ledger.xcdsDataRequests, requests + 1);
  assert.equal(playAreaReadable(s.board.data), true, 'the pushed board replaced the bad copy');
  assert.equal(bad.world.server.ledger.xcdsRefreshes, 0);
});

test('an end call that never answers does not hang the step: the round closes locally and the next one starts', async () => {
  const ctx = await world({ faults: 'xcdsSlowCall', xcdsMoves: 3 });
  const { last } = await play(ctx, { ...BASE, xcdsMaxRounds: 2, xcdsExtraMovesMode: 'never' });
  assert.ok(last);
  assert.equal(last.phase.startsWith('[Đại Tiêu Trừ] Hoàn tất 2/2'), true);
  const led = ctx.world.server.ledger;
  assert.deepEqual([led.xcdsUnansweredEnds, led.xcdsStarts, led.xcdsMoves], [2, 2, 6]);
});

test('combo with the gold locked and no password waits on the bounty board without a hand-over flood', async () => {
  const ctx = await botInWorld({ scenario: 'quick', params: { xcdsRoundsPlayed: 1 } });
  ctx.bot.stepBounty = async () => 'bounty hunting';
  const { steps, logs } = await play(ctx, { ...BASE, runMode: 'combo', goldPassword: '' }, { until: (r, s) => s.length >= 60 });
  assert.equal(ctx.world.server.ledger.xcdsStarts, 0, 'a paid round is never started locked');
  assert.equal(logs.filter((l) => l.startsWith('🚀')).length, 0);
  assert.ok(steps.slice(-10).every((r) => r.activeTask === 'bounty'));
  assert.ok(steps.every((r) => !jobDone('combo', r)), 'waiting for the password is not the end of the day');
  // What the job waits for is the user, and the card can say which box to fill.
  assert.match(ctx.bot.goldPasswordWaitPhase(), /^⛔ Đang chờ bạn: vàng đang khóa mà chưa có mật khẩu khóa vàng — nhập "Mật khẩu mở khóa Vàng" trong hộp tài khoản \(✎\)$/);
});

test('a combo left running past midnight plays the next day\'s rounds', async () => {
  const ctx = await world({ xcdsMoves: 3 });
  ctx.bot.stepBounty = async () => 'bounty hunting';
  const cfg = { ...BASE, runMode: 'combo', xcdsMaxRounds: 1, xcdsExtraMovesMode: 'never' };
  await play(ctx, cfg, { until: (r) => r.activeTask === 'bounty' });
  assert.equal(ctx.world.server.ledger.xcdsRounds, 1);
  await ctx.clock.advance(24 * 3600_000);
  await play(ctx, cfg, { until: () => ctx.world.server.ledger.xcdsRounds === 2, maxSteps: 200 });
  assert.equal(ctx.world.server.ledger.xcdsRounds, 2);
  assert.equal(ctx.world.server.ledger.goldSpent, 0, 'the new day\'s first round is free');
});

test('event period texts', () => {
  const at = (y, mo, d, h = 0, mi = 0, s = 0) => new Date(y, mo - 1, d, h, mi, s).getTime();
  const cases = [
    ['2026-11-21 00:01:00-2026-11-28 23:58:00', { start: at(2026, 11, 21, 0, 1), end: at(2026, 11, 28, 23, 58) }],
    ['từ 21/11/2026 08:30 đến 28/11/2026', { start: at(2026, 11, 21, 8, 30), end: at(2026, 11, 28) }],
    ['2026-02-31 00:00:00 - 2026-03-01T10:00', { start: at(2026, 3, 1, 10), end: null }],
    ['1764000000-1764600000', { start: 1764000000_000, end: 1764600000_000 }],
    ['1764000000123', { start: 1764000000123, end: null }],
    ['Sắp diễn ra', null],
    ['', null],
  ];
  for (const [text, want] of cases) assert.deepEqual(parseXcdsTimeRange(text), want, text);
});
