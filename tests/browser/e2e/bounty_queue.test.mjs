// End to end: the real launcher starts the real worker, which opens the practice world
// (quick scenario) in headless Chromium; the bot logs in by itself, ends a pet fusion job that has
// no target pet at once with its reason, runs the bounty board to its end, and the queue finishes.
import test from 'node:test';
import assert from 'node:assert/strict';
import { launcherUnavailable, startLauncher } from '../ui/launcher_harness.mjs';
import { runQueueToEnd } from './queue_run.mjs';

const skip = await launcherUnavailable();

test('a queue of [pet_fusion_only, bounty_only] on the quick practice world ends the first at its stop and runs to its end', { skip, timeout: 150_000 }, async () => {
  const l = await startLauncher();
  try {
    const { text } = await runQueueToEnd(l, {
      gameUrl: 'https://practice.vesk-vip.invalid/?scenario=quick',
      queue: ['pet_fusion_only', 'bounty_only'],
    });
    assert.ok(text.some((m) => m.includes('Hết Lệnh Kỳ')), 'the board ran out of flags');
    assert.ok(text.some((m) => m.startsWith('⛔ [Dung Hợp Pet] Dừng: chưa nhập tên pet mục tiêu')), 'the fusion job named its stop');
    assert.ok(
      text.some((m) => m.startsWith('⏭ [Hàng đợi] Đã xong "Dung Hợp Pet') && m.includes('→ Tự động chuyển sang việc 2/2')),
      'and the queue moved on',
    );
  } finally {
    await l.stop();
  }
});
