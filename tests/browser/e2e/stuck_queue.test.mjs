// End to end: the real launcher and worker run a queue [bounty_only, xcds_only] on the quick
// practice world where no creature ever comes. The bounty hunt patrols for its prey without any
// progress, the worker stops it after the account's one minute, logs the stop once, and the
// queue goes on to the match board, which plays its rounds and ends the queue. The account's
// card shows the stop.
import test from 'node:test';
import assert from 'node:assert/strict';
import { launcherUnavailable, startLauncher, launchBrowser, openPage, until } from '../ui/launcher_harness.mjs';
import { isQueueEnd, runQueueToEnd } from './queue_run.mjs';

const skip = await launcherUnavailable();

test('a hunt whose creature never comes is stopped as stuck and the queue moves on', { skip, timeout: 300_000 }, async () => {
  const l = await startLauncher();
  let browser;
  try {
    const acc = (await l.api('/api/state')).accounts[0];
    assert.equal((await l.api('/api/account/save', { ...acc, stuckMinutes: 1 })).ok, true);
    const { text, state } = await runQueueToEnd(l, {
      gameUrl: 'https://practice.vesk-vip.invalid/?scenario=quick&faults=noEncounter',
      queue: ['bounty_only', 'xcds_only'],
      goldPassword: '1234',
      deadlineMs: 240_000,
    });
    const stops = text.filter((m) => m.startsWith('⛔ [Kẹt]'));
    assert.equal(stops.length, 1, `one stop line:\n${stops.join('\n')}`);
    assert.match(stops[0], /^⛔ \[Kẹt\] Không tiến triển 1 phút: .*Đang tuần tra gặp quái.* → đã dừng "Nhiệm vụ treo thưởng"\.$/);
    const moved = text.indexOf('⏭ [Hàng đợi] Bỏ qua "Nhiệm vụ treo thưởng" (kẹt) → Tự động chuyển sang việc 2/2: "Đại Tiêu Trừ (Đua Top BXH)"');
    assert.ok(moved > text.indexOf(stops[0]), 'the queue moved on after the stop');
    assert.ok(text.some((m) => m.startsWith('🏁 [Đại Tiêu Trừ] Hết lượt! Chốt ván')), 'the match board ran');
    assert.equal(text.filter(isQueueEnd).length, 1);

    const stuck = state.workers[acc.id].stuck;
    assert.equal(stuck.count, 1);
    assert.equal(stuck.job, 'bounty_only');
    assert.equal(stuck.phase, stops[0].replace(/ → đã dừng .*$/, ''));
    assert.ok(Math.abs(Date.now() - stuck.at) < 300_000, 'the stop time is epoch milliseconds');

    browser = await launchBrowser();
    const { page, context } = await openPage(browser, l);
    const line = page.locator(`.acc-card[data-id="${acc.id}"] .acc-stuck`);
    await until(() => line.count(), { what: 'stuck line on the card' });
    assert.ok((await line.innerText()).startsWith(stuck.phase), await line.innerText());
    await context.close();
  } finally {
    await browser?.close();
    await l.stop();
  }
});
