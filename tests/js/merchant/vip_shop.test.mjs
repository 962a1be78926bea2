import test from 'node:test';
import assert from 'node:assert/strict';
import { world, runUntil, VIP_RUN, vipDone } from './fixture.mjs';
import { runStep } from '../bot/practice_fixture.mjs';

const NOTHING_WANTED = '4290,4298';

test('wanted "Tinh Hồn Linh Giáp": only the exact slot is bought, the job ends as done', async () => {
  const ctx = await world({});
  const { logs, last } = await runUntil(ctx, { ...VIP_RUN, vipShopMaxRefreshes: 0 }, vipDone, { maxSteps: 60 });
  assert.ok(last);
  assert.match(last.phase, /^\[Shop VIP\] ✅ Đã xong: quét xong quầy hiện tại/);
  const led = ctx.world.server.ledger;
  assert.equal(led.vipBuys, 1);
  assert.equal(led.vipGold, 268, 'the 268-gold slot, not the "(4 cái)" one');
  assert.ok(logs.some((l) => l.includes('✅ 🛒 [Shop VIP] Đã mua "Tinh Hồn Linh Giáp" giá 268 vàng')));
});

test('nothing wanted on offer: the free redraw, paid redraws to the day\'s limit, gold = 20 per paid redraw', async () => {
  const ctx = await world({ vipSlots: NOTHING_WANTED });
  const { last } = await runUntil(ctx, { ...VIP_RUN, vipShopItems: 'id: 999999', vipShopMaxRefreshes: 10 }, vipDone, { maxSteps: 80 });
  assert.ok(last);
  const led = ctx.world.server.ledger;
  assert.equal(led.vipRedraws, 5);
  assert.equal(led.vipRedrawGold, 4 * 20);
  assert.equal(led.goldSpent, led.vipRedrawGold);
  assert.match(last.phase, /Đã đủ số lần làm mới hôm nay/);
  assert.equal(ctx.bot.vipShopState.spentGold, led.goldSpent);
});

test('free redraws only, the day\'s free redraw already used elsewhere: no gold on redraws', async () => {
  const ctx = await world({ vipSlots: NOTHING_WANTED, vipRedrawsUsedToday: 1 });
  const { last } = await runUntil(ctx, { ...VIP_RUN, vipShopItems: 'id: 999999', vipShopFreeRefreshOnly: true }, vipDone, { maxSteps: 40 });
  assert.ok(last);
  assert.equal(ctx.world.server.ledger.vipRedraws, 0);
  assert.equal(ctx.world.server.ledger.goldSpent, 0);
});

const stops = [
  { name: 'gold spending off', cfg: { autoSpendGold: false }, want: /Tự động tiêu vàng đang tắt/ },
  { name: 'gold locked, wrong password', cfg: { goldPassword: '9999' }, want: /vàng đang khóa và chưa mở khóa được/ },
  { name: 'no VIP card', params: { vipCard: 0 }, want: /Bạn chưa có thẻ VIP/ },
  { name: 'shared ledger full', cfg: { sharedGoldLimit: 100 }, want: /sổ vàng chung/ },
];
for (const c of stops) {
  test(`the job stops without a hang and buys nothing: ${c.name}`, async () => {
    const ctx = await world(c.params || {});
    const { last } = await runUntil(ctx, { ...VIP_RUN, ...c.cfg }, vipDone, { maxSteps: 60 });
    assert.ok(last, 'no end');
    assert.match(last.phase, c.want);
    assert.equal(ctx.world.server.ledger.vipBuys, 0);
    assert.equal(ctx.world.server.ledger.goldSpent, 0);
  });
}

test('a late buy answer is counted from the shop and the wallet, so the gold limit holds', async () => {
  const ctx = await world({ faults: 'slow', slowMs: 9000, vipSlots: '4291,4335,4346,4285,4292,4324' });
  const cfg = { ...VIP_RUN, vipShopItems: 'Tinh Hồn Linh Giáp, Thẻ Hối Cải, Thượng Hạng Mệnh Thạch', vipShopMaxGold: 500, vipShopMaxRefreshes: 0, sharedGoldLimit: 600 };
  const { last } = await runUntil(ctx, cfg, vipDone, { maxSteps: 200 });
  assert.ok(last);
  const led = ctx.world.server.ledger;
  assert.ok(led.goldSpent <= 500, `spent ${led.goldSpent}`);
  assert.equal(ctx.bot.vipShopState.spentGold, led.goldSpent, 'what the bot counted is what the shop took');
});

test('the rotation wait never reads as done, and a wrapped task\'s stop words are masked', async () => {
  const ctx = await world({ vipSlots: NOTHING_WANTED });
  ctx.bot.stepBounty = async () => '⛔ [Treo Thưởng] Đã dừng';
  const cfg = { ...VIP_RUN, vipShopMaxRefreshes: 0, vipShopWaitTask: 'bounty_only' };
  let r;
  for (let i = 0; i < 8; i++) { r = await runStep(ctx, cfg); await ctx.clock.advance(1000); }
  assert.match(r.phase, /^\[Shop VIP chờ đợt mới \(.+\) -> bounty_only\] ⏸/);
  assert.ok(!vipDone(r));
});
