// End to end: the real launcher and worker run a queue [combo] on the quick practice world in
// headless Chromium: the short event day's rounds are played on the world's board, then the
// bounty board runs to its end, and the queue finishes.
import test from 'node:test';
import assert from 'node:assert/strict';
import { launcherUnavailable, startLauncher } from '../ui/launcher_harness.mjs';
import { runQueueToEnd } from './queue_run.mjs';

const skip = await launcherUnavailable();

test('a queue of [combo] plays the day\'s match-board rounds, then the bounty board, and ends', { skip, timeout: 240_000 }, async () => {
  const l = await startLauncher();
  try {
    const { text } = await runQueueToEnd(l, {
      gameUrl: 'https://practice.vesk-vip.invalid/?scenario=quick',
      queue: ['combo'],
      // The quick day's rounds are paid; the gold lock opens with the account's gold password.
      goldPassword: '1234',
      deadlineMs: 200_000,
    });
    const rounds = text.filter((m) => m.startsWith('🏁 [Đại Tiêu Trừ] Hết lượt! Chốt ván'));
    assert.equal(rounds.length, 2, 'both rounds left of the day were played and closed');
    assert.ok(text.filter((m) => m.startsWith('💥 [Ván')).length >= 2 * 6, 'moves were sent on the board');
    const handover = text.findIndex((m) => m.startsWith('🚀 [Kết hợp]'));
    assert.ok(handover >= 0, 'the hand-over line');
    assert.equal(text.filter((m) => m.startsWith('🚀 [Kết hợp]')).length, 1);
    const boardEnd = text.findIndex((m) => m.includes('Hết Lệnh Kỳ'));
    assert.ok(boardEnd > handover, 'the bounty board ran after the match board');
  } finally {
    await l.stop();
  }
});
