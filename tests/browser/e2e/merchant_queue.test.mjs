// End to end: the real launcher and worker open the quick practice world in headless Chromium
// and run a queue of the travelling merchant (rechecks off, no wait task) and the VIP shop: books
// bought on several channels, the listed VIP slot bought, and the queue ends.
import test from 'node:test';
import assert from 'node:assert/strict';
import { launcherUnavailable, startLauncher } from '../ui/launcher_harness.mjs';
import { isQueueEnd, runQueueToEnd } from './queue_run.mjs';

const skip = await launcherUnavailable();

test('a queue of [merchant_only, vip_shop_only] on the quick practice world buys books and the VIP slot, and ends', { skip, timeout: 420_000 }, async () => {
  const l = await startLauncher();
  try {
    const { text } = await runQueueToEnd(l, {
      gameUrl: 'https://practice.vesk-vip.invalid/?scenario=quick',
      queue: ['merchant_only', 'vip_shop_only'],
      // Both jobs spend gold; the lock opens with the practice account's gold password.
      goldPassword: '1234',
      settings: {
        autoSpendGold: true,
        merchantWaitTask: 'stop',
        merchantRecheckMinutes: 0,
        vipShopItems: 'Tinh Hồn Linh Giáp',
        vipShopMaxRefreshes: 0,
      },
      // Generous: the machine may be busy with other suites; the run itself takes about two minutes.
      deadlineMs: 360_000,
      pollMs: 1_500,
    });
    const tail = `last lines:\n${text.slice(-25).join('\n')}`;
    assert.ok(text.some(isQueueEnd), `no queue end; ${tail}`);

    const books = text.filter((m) => m.startsWith('✅ [Thương Nhân] Quay sách xong, đã nhận sách ở'));
    const channels = new Set(books.map((m) => /\(kênh (\d+)\)/u.exec(m)?.[1]).filter(Boolean));
    assert.ok(channels.size >= 2, `books bought on several channels (${[...channels].join(', ')}); ${tail}`);
    assert.ok(text.some((m) => m.startsWith('🏁 [Thương Nhân] Xong việc thương nhân: đã quét hết kênh, kiểm tra lại đang tắt')),
      `the merchant cycle finished as done; ${tail}`);
    assert.ok(text.some((m) => m.includes('🛒 [Shop VIP] Đã mua "Tinh Hồn Linh Giáp"')), `the listed VIP slot was bought; ${tail}`);
    // The merchant job ended as done, not skipped or failed, before the shop ran.
    const merchantEnd = text.findIndex((m) => m.startsWith('⏭ [Hàng đợi] Đã xong "Thương Nhân'));
    const vipBuy = text.findIndex((m) => m.includes('🛒 [Shop VIP] Đã mua'));
    assert.ok(merchantEnd >= 0 && merchantEnd < vipBuy, `the queue moved on from the merchant to the shop; ${tail}`);
  } finally {
    await l.stop();
  }
});
