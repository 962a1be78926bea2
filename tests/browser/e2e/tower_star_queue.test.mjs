// End to end: a queue of the illusion tower (to a low target floor), the star palace and the
// star war on the quick practice world, each job played to its end by the real launcher,
// worker and headless Chromium, and the queue finishing.
import test from 'node:test';
import assert from 'node:assert/strict';
import { launcherUnavailable, startLauncher } from '../ui/launcher_harness.mjs';
import { runQueueToEnd } from './queue_run.mjs';

const skip = await launcherUnavailable();

test('a queue [hmt_tower_only, star_palace_only, star_war_only] on the quick world runs each job to its end', { skip, timeout: 150_000 }, async () => {
  const l = await startLauncher();
  try {
    const { text } = await runQueueToEnd(l, {
      gameUrl: 'https://practice.vesk-vip.invalid/?scenario=quick',
      queue: ['hmt_tower_only', 'star_palace_only', 'star_war_only'],
      settings: { hmtMaxFloor: 2, starAdditionTarget: 1.2 },
      deadlineMs: 130_000,
    });
    assert.ok(text.some((m) => m.includes('✅ [Ảo Ma Tháp] Đã xong: đã đạt tầng mục tiêu (2/2)')), 'the tower climbed to floor 2');
    assert.ok(text.some((m) => m.includes('[Tinh Cung] Bắt đầu tu luyện Cung Bạch Dương cấp 2')), 'a palace training started');
    assert.ok(text.some((m) => m.includes('✅ [12 Tinh Cung] đã xong hết 5/5 lượt')), 'the star war used the day\'s attempts');
    assert.ok(!text.some((m) => m.includes('chưa có trong bản bot hiện tại')), 'no job was passed over as missing');
  } finally {
    await l.stop();
  }
});
