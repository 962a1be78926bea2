// End to end: the real launcher and worker open the quick practice world in headless Chromium
// and run a queue of the travelling merchant (rechecks off, no wait task) and the VIP shop: books
// bought on several channels, the listed VIP slot bought, and the queue ends.
import test from 'node:test';
import assert from 'node:assert/strict';
import { launcherUnavailable, startLauncher } from '../ui/launcher_harness.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const skip = await launcherUnavailable();

test('a queue of [merchant_only, vip_shop_only] on the quick practice world buys books and the VIP slot, and ends', { skip, timeout: 420_000 }, async () => {
  const l = await startLauncher();
  try {
    const st = await l.api('/api/state');
    const acc = st.accounts[0];
    assert.ok(acc, 'a default account exists');
    const saved = await l.api('/api/account/save', {
      ...acc,
      gameUrl: 'https://practice.vesk-vip.invalid/?scenario=quick',
      queue: ['merchant_only', 'vip_shop_only'],
      queueIndex: 0,
      // Both jobs spend gold; the lock opens with the practice account's gold password.
      goldPassword: '1234',
      settings: {
        ...(acc.settings || {}),
        autoSpendGold: true,
        merchantWaitTask: 'stop',
        merchantRecheckMinutes: 0,
        vipShopItems: 'Tinh Hồn Linh Giáp',
        vipShopMaxRefreshes: 0,
      },
    });
    assert.equal(saved.ok, true, JSON.stringify(saved));
    const started = await l.api('/api/worker/action', { accountId: acc.id, action: 'start_queue' });
    assert.equal(started.ok, true, JSON.stringify(started));

    // Generous: the machine may be busy with other suites; the run itself takes about two minutes.
    const deadline = Date.now() + 360_000;
    let text = [];
    let state = null;
    while (Date.now() < deadline) {
      await sleep(1_500);
      state = await l.api('/api/state');
      text = (Array.isArray(state.logs) ? state.logs : []).map((e) => String(e.message));
      const a = state.accounts.find((x) => x.id === acc.id);
      if (a && a.queueActive === false && text.some((m) => m.startsWith('✅ [Hàng đợi]'))) break;
    }
    const tail = `last lines:\n${text.slice(-25).join('\n')}`;
    assert.ok(text.some((m) => m.startsWith('✅ [Hàng đợi]')), `no queue end; ${tail}`);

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
