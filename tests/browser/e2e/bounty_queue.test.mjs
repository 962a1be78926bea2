// End to end: the real launcher starts the real worker, which opens the practice world
// (quick scenario) in headless Chromium; the bot logs in by itself, ends a pet fusion job that has
// no target pet at once with its reason, runs the bounty board to its end, and the queue finishes.
import test from 'node:test';
import assert from 'node:assert/strict';
import { launcherUnavailable, startLauncher } from '../ui/launcher_harness.mjs';
import { runQueueToEnd } from './queue_run.mjs';
import { startWebhookReceiver } from './webhook_receiver.mjs';

const skip = await launcherUnavailable();

test('a queue of [pet_fusion_only, bounty_only] on the quick practice world ends the first at its stop and runs to its end', { skip, timeout: 150_000 }, async () => {
  const l = await startLauncher();
  const rx = await startWebhookReceiver();
  try {
    assert.equal((await l.api('/api/notify/save', { webhookUrl: `${rx.url}?key=k1` })).ok, true);
    const { text, account, state } = await runQueueToEnd(l, {
      gameUrl: 'https://practice.vesk-vip.invalid/?scenario=quick',
      queue: ['pet_fusion_only', 'bounty_only'],
    });
    assert.ok(text.some((m) => m.includes('Hết Lệnh Kỳ')), 'the board ran out of flags');
    assert.ok(text.some((m) => m.startsWith('⛔ [Dung Hợp Pet] Dừng: chưa nhập tên pet mục tiêu')), 'the fusion job named its stop');
    assert.ok(
      text.some((m) => m.startsWith('⏭ [Hàng đợi] Dừng "Dung Hợp Pet') && m.includes('chưa nhập tên pet mục tiêu')
        && m.includes('→ Tự động chuyển sang việc 2/2')),
      `and the queue moved on, telling the stop as a stop:\n${text.filter((m) => m.includes('[Hàng đợi]')).join('\n')}`,
    );
    assert.ok(
      text.some((m) => m === '⏭ [Hàng đợi] Đã xong "Nhiệm vụ treo thưởng", hàng đợi đã hết việc (2 việc: 1 xong, 1 dừng).'),
      `the closing line counts the stop:\n${text.filter((m) => m.includes('[Hàng đợi]')).join('\n')}`,
    );
    // The day's history holds what the one worker process counted.
    const tally = state.workers[account.id]?.stats?.tally;
    assert.ok(tally?.questsDone > 0, JSON.stringify(tally));
    const history = await l.api(`/api/stats/history?account=${account.id}&days=1`);
    assert.equal(history.rows.length, 1, JSON.stringify(history));
    assert.equal(history.rows[0].questsDone, tally.questsDone);
    assert.equal(history.rows[0].kills, tally.kills);
    assert.ok(history.rows[0].secondsInWorld > 0);
    // The webhook heard of the end, once.
    for (let i = 0; i < 100 && !rx.got.some((g) => g.body?.event === 'queue_done'); i++) await new Promise((r) => setTimeout(r, 100));
    const done = rx.got.filter((g) => g.body?.event === 'queue_done');
    assert.equal(done.length, 1, JSON.stringify(rx.got));
    assert.equal(done[0].url, '/hook?key=k1');
    assert.ok(done[0].body.text.includes('hàng đợi đã hết việc (2 việc: 1 xong, 1 dừng)'), done[0].body.text);
  } finally {
    await rx.close();
    await l.stop();
  }
});
