import test from 'node:test';
import assert from 'node:assert/strict';
import { world, runUntil, MERCHANT_RUN, merchantDone } from './fixture.mjs';
import { parseMerchantNotice } from '../../../assets/bot/modes/trade_shops/merchant_text.js';

const bookCount = (ctx) => {
  const ch = ctx.world.server.characters.get(ctx.win.__mc.screens.active.player.id);
  return [4101, 4102, 4103].reduce((n, id) => n + ctx.world.server.itemCount(ch, id), 0);
};

test('whole cycle: books on every merchant channel, back to the start channel, done with rechecks off', async () => {
  const ctx = await world({});
  const { logs, last } = await runUntil(ctx, MERCHANT_RUN, merchantDone);
  assert.ok(last, 'the job never ended');
  const led = ctx.world.server.ledger;
  assert.equal(last.stats.merchant.stopReason, 'đã quét hết kênh, kiểm tra lại đang tắt');
  assert.ok(!last.phase.includes('⛔'), 'a finished cycle is not shown as a failure');
  assert.equal(led.merchantBuys, 8, 'two books on each of the four channels');
  assert.equal(led.booksTaken, led.merchantBuys, 'every book paid for is in the bag');
  assert.equal(bookCount(ctx), led.merchantBuys);
  assert.equal(last.stats.merchant.buysTotal, led.merchantBuys, 'the stats agree with the world');
  assert.equal(led.goldSpent, 8 * 300);
  assert.equal(ctx.win.__mc.screens.active.mapCtx.lineId, 0, 'back on the starting channel');
  assert.ok(logs.some((l) => l.startsWith('🕵️ [Thương Nhân] Bắt đầu vòng quét kênh lần 1: thứ tự K1 -> K2 -> K3 -> K4')));
  assert.equal(led.decoyPresses, 0);
});

// Nothing is spent, no radar used, no teleport, when a spending precondition fails.
const blocked = [
  { name: 'gold spending off', cfg: { autoSpendGold: false }, want: /Tự động tiêu vàng đang tắt/ },
  { name: 'gold locked without a password', cfg: { goldPassword: '' }, want: /vàng đang khóa và chưa mở khóa được/ },
  { name: 'shared ledger full', cfg: { sharedGoldLimit: 100 }, setup: (ctx) => { ctx.bot.goldState.sharedSpent = 100; ctx.bot.goldState.sharedResetToken = 0; }, want: /Vàng chung/ },
];
for (const c of blocked) {
  test(`spending precondition fails before any radar: ${c.name}`, async () => {
    const ctx = await world({});
    if (c.setup) c.setup(ctx);
    const { last } = await runUntil(ctx, { ...MERCHANT_RUN, ...c.cfg }, merchantDone, { maxSteps: 50 });
    assert.ok(last, 'the job never ended');
    assert.match(last.stats.merchant.stopReason, c.want);
    // A spending precondition that fails is a stop, told as one.
    assert.ok(last.phase.startsWith('[Thương Nhân] ⛔ Đã dừng:'), last.phase);
    assert.equal(last.outcome?.outcome, 'stopped');
    const led = ctx.world.server.ledger;
    assert.equal(led.radarsUsed, 0);
    assert.equal(led.teleports, 0);
    assert.equal(led.goldSpent, 0);
  });
}

test('shared gold limit just above one book: one book, then the ledger stop', async () => {
  const ctx = await world({});
  const { last } = await runUntil(ctx, { ...MERCHANT_RUN, sharedGoldLimit: 350 }, merchantDone);
  assert.ok(last);
  const led = ctx.world.server.ledger;
  assert.equal(led.merchantBuys, 1);
  assert.ok(led.goldSpent <= 350);
  assert.match(last.stats.merchant.stopReason, /Vàng chung/);
});

test('a channel that refuses the change is skipped after the deadline and the cycle goes on', async () => {
  const ctx = await world({ lineRefuse: 1 });
  const { logs, last } = await runUntil(ctx, MERCHANT_RUN, merchantDone, { maxSteps: 2500 });
  assert.ok(last, 'the page never came back to finish the cycle');
  assert.ok(logs.some((l) => l.includes('quá 120 giây chưa vào được')));
  const led = ctx.world.server.ledger;
  assert.ok(led.lineChangeRefusals >= 1);
  assert.equal(led.merchantBuys, 6, 'the three reachable channels were worked');
  assert.equal(led.booksTaken, led.merchantBuys);
});

test('a battle during the spin wait hides the board: it is reopened, the buy row never chosen twice, the decoy never pressed', async () => {
  const ctx = await world({ decoyPanel: 1 });
  let fought = false;
  const { last } = await runUntil(ctx, MERCHANT_RUN, merchantDone, {
    onStep: (r) => {
      const st = ctx.bot.merchantState;
      if (!fought && st.phase === 'spinWait') {
        fought = true;
        const ch = ctx.world.server.characters.get(ctx.win.__mc.screens.active.player.id);
        ctx.world.server.scene.startBattle(ch, [101], 'test');
      }
    },
  });
  assert.ok(fought && last);
  const led = ctx.world.server.ledger;
  assert.equal(led.booksTaken, led.merchantBuys);
  assert.equal(led.merchantBuys, 8);
  assert.equal(led.decoyPresses, 0);
});

test('the radar answer can run ahead of the bag: no other template is tried on a used radar', async () => {
  const ctx = await world({ bagLagMs: 1500, merchantLines: '0' });
  const { last } = await runUntil(ctx, MERCHANT_RUN, merchantDone);
  assert.ok(last);
  const led = ctx.world.server.ledger;
  assert.equal(led.merchantBuys, 2);
  // Two books and a "none" on channel 1, one "none" on each other channel.
  assert.equal(led.radarsUsed, 3 + 3);
  assert.equal(led.merchantCommands.useRadar, led.radarsUsed, 'no radar sent with another template');
});

test('a wrapped wait task\'s stop mark never ends the merchant job', async () => {
  const ctx = await world({});
  ctx.bot.merchantState.phase = 'waiting';
  ctx.bot.merchantState.nextRecheckAt = ctx.clock.now() + 30 * 60_000;
  ctx.bot.stepBounty = async () => '⛔ [Treo Thưởng] Đã chạm trần làm mới bảng';
  const { last } = await runUntil(ctx, { ...MERCHANT_RUN, merchantWaitTask: 'bounty_only', merchantRecheckMinutes: 30 }, merchantDone, { maxSteps: 3 });
  assert.equal(last, null);
});

const notices = [
  ['[@POS|20|90,60|Thương Nhân]', 'pos'], ['Không tìm thấy NPC trên ở kênh này.', 'none'],
  ['NPC vẫn chưa xuất hiện lại ở kênh này.', 'notyet'], ['Túi đồ đã đầy', 'bagFull'], ['Không đủ vàng', 'noGold'],
  ['Mua thành công', 'buyOk'], ['Rada đã hết lượt dùng tuần này', 'radarNoUses'], ['Bạn chưa có rada', 'radarMissing'],
  ['Thương nhân đã hết lượt bán sách.', 'noTurns'], ['Nhận được [Sách Kỹ Năng Hỏa Cầu]', 'received'],
];
test('merchant notices are read by the first rule that applies', () => {
  for (const [text, kind] of notices) assert.equal(parseMerchantNotice(text)?.kind, kind, text);
  assert.deepEqual(parseMerchantNotice('[@POS|20|90,60|x]').entries[0], { name: '', posMapId: 20, posX: 900, posY: 600 });
});
