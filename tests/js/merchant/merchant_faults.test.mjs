// Merchant cycles meeting the world's faults: a socket drop mid-cycle, a channel list that never
// answers, and the wait between cycles spent on the real quest lines.
import test from 'node:test';
import assert from 'node:assert/strict';
import { world, runUntil, MERCHANT_RUN, merchantDone } from './fixture.mjs';

const lineOf = (ctx) => ctx.win.__mc.screens.active?.mapCtx?.lineId;
const dropSocket = (ctx) => {
  const sess = ctx.world.server.sessions.get('demo');
  ctx.world.server.dropConnection(sess.conn);
};

// Each phase of an encounter on the second channel, with the socket dropped in it: the page logs
// in again onto the cycle's channel and the cycle ends as it would have, nothing paid twice or lost.
// A drop after the spin press takes the landed book from the board shown again after the login; a
// drop under a channel change hands over to the reconnect at once, onto the target channel.
for (const phase of ['radar', 'travel', 'spinWait', 'spinResult', 'switching']) {
  test(`a socket drop in phase "${phase}" on the second channel: recovered, the cycle ends done, every book paid is in the bag`, async () => {
    const ctx = await world({});
    let dropped = false;
    const { logs, last } = await runUntil(ctx, MERCHANT_RUN, merchantDone, {
      maxSteps: 2500,
      onStep: () => {
        const st = ctx.bot.merchantState;
        const onSecond = phase === 'switching' ? st.switching?.targetLineId === 1 : lineOf(ctx) === 1;
        if (!dropped && st.phase === phase && onSecond) { dropped = true; dropSocket(ctx); }
      },
    });
    assert.ok(dropped, `phase ${phase} never met`);
    assert.ok(last, 'the job never ended');
    const led = ctx.world.server.ledger;
    assert.equal(last.stats.merchant.stopReason, 'đã quét hết kênh, kiểm tra lại đang tắt', logs.slice(-8).join('\n'));
    assert.equal(led.booksTaken, led.merchantBuys, 'no book paid for and left on the board');
    assert.equal(last.stats.merchant.buysTotal, led.merchantBuys, 'the stats agree with the world');
    assert.equal(led.merchantBuys, 8, 'two books on each of the four channels, the second one too');
    assert.equal(led.goldSpent, led.merchantBuys * 300);
    assert.equal(lineOf(ctx), 0, 'back on the starting channel');
    assert.ok(!logs.some((l) => l.includes('quá 120 giây')), 'the reconnect never waited out a switch deadline');
  });
}

// The second book of a channel sells the merchant out: after a drop past the spin press nobody is
// left to show the board again, so the paid book is reported, never counted as received.
test('a socket drop after the last spin press with the merchant gone: paid, reported not received', async () => {
  const ctx = await world({});
  let dropped = false;
  const { logs, last } = await runUntil(ctx, MERCHANT_RUN, merchantDone, {
    maxSteps: 2500,
    onStep: () => {
      const st = ctx.bot.merchantState;
      if (!dropped && st.phase === 'spinResult' && lineOf(ctx) === 1 && st.buysThisLine === 1) { dropped = true; dropSocket(ctx); }
    },
  });
  assert.ok(dropped && last, 'the drop was made and the job ended');
  const led = ctx.world.server.ledger;
  assert.equal(led.merchantBuys, 8);
  assert.equal(led.booksTaken, 7, 'the book left on the world\'s board');
  assert.equal(last.stats.merchant.buysTotal, 8, 'the purchase still counts as paid');
  assert.equal(last.stats.merchant.booksNotReceived, 1);
  assert.ok(logs.some((l) => l.startsWith('⚠️ [Thương Nhân] Sách đã trả vàng nhưng chưa nhận được')), logs.slice(-8).join('\n'));
});

test('the channel list never answers: after 8 s the login\'s channels are walked, none that does not exist', async () => {
  const ctx = await world({ lineListSilent: 1 });
  const t0 = ctx.clock.now();
  let firstRadarAt = 0;
  const { logs, last } = await runUntil(ctx, MERCHANT_RUN, merchantDone, {
    onStep: () => { if (!firstRadarAt && ctx.world.server.ledger.radarsUsed > 0) firstRadarAt = ctx.clock.now(); },
  });
  assert.ok(last, 'the job never ended');
  assert.ok(logs.some((l) => l.startsWith('⚠️ [Thương Nhân] Không đọc được danh sách kênh từ game')));
  assert.ok(firstRadarAt - t0 >= 8_000, 'the list was waited for before falling back');
  const led = ctx.world.server.ledger;
  assert.equal(led.lineChangeRefusals, 0, 'no channel outside the world\'s own list was tried');
  assert.equal(led.merchantBuys, 8);
  assert.equal(last.stats.merchant.stopReason, 'đã quét hết kênh, kiểm tra lại đang tắt');
});

// The wait between cycles runs the quest line the user chose, for real; the recheck then starts
// the next cycle at a safe point and the quest line's own end never ends the merchant job.
for (const [task, label] of [['main_only', 'Chỉ Nhiệm Vụ Chính'], ['side_only', 'Chỉ Nhiệm Vụ Phụ']]) {
  test(`wait task "${task}": quests turned in while waiting, then the next cycle`, async () => {
    const ctx = await world({ merchantBuyLimit: 1, merchantRespawnMs: 60_000, merchantLines: '0,1' });
    const cfg = { ...MERCHANT_RUN, merchantWaitTask: task, merchantRecheckMinutes: 2, questAllowItemSubmit: true, questAwardChoice: 'first' };
    const secondCycle = (r) => ctx.bot.merchantState.buysTotal >= 3 || merchantDone(r);
    const { phases, logs, last } = await runUntil(ctx, cfg, secondCycle, { maxSteps: 2500 });
    assert.ok(last, 'the second cycle never bought');
    assert.ok(!merchantDone(last), `the wait never ends the job: ${last.phase}`);
    const led = ctx.world.server.ledger;
    assert.ok(led.bookTurnedIn + led.bookTaken > 0, 'the quest line did real work while waiting');
    assert.ok(phases.some((p) => p.startsWith(`[Thương Nhân chờ hồi -> ${label}`)), 'the wait shows the task it runs');
    assert.ok(logs.some((l) => l.startsWith('🕵️ [Thương Nhân] Bắt đầu vòng quét kênh lần 2')));
    assert.equal(led.booksTaken, led.merchantBuys);
  });
}
