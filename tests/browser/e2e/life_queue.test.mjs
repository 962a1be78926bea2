// End to end: the real launcher and worker open the quick practice world in headless Chromium
// and run a queue of the loop quests and the life trades to its end: a short Trừ Ma and Thần Tu
// loop each (the Thần Tu one with a clan-land herb and the envoy's questions), fishing (its daily quest, then free
// fishing until the shoals run dry), and farming, which stops when the energy left cannot pay
// for a planting.
import test from 'node:test';
import assert from 'node:assert/strict';
import { launcherUnavailable, startLauncher } from '../ui/launcher_harness.mjs';
import { runQueueToEnd } from './queue_run.mjs';

const skip = await launcherUnavailable();

test('a queue of [tru_ma_only, than_tu_only, fishing_only, plant_only] on the quick practice world runs to its end', { skip, timeout: 600_000 }, async () => {
  const l = await startLauncher();
  try {
    const { text } = await runQueueToEnd(l, {
      gameUrl: 'https://practice.vesk-vip.invalid/?scenario=quick&charLevel=55&loopNum=2&thanTuHerbFirst=1&lifeEnergy=40',
      queue: ['tru_ma_only', 'than_tu_only', 'fishing_only', 'plant_only'],
      settings: { fishLevel: 0, herbLevel: 0, lifeGatherLevel: 0, plantCrop: 'Bí Ngô', plantWaitTask: 'stop' },
      deadlineMs: 540_000,
      pollMs: 1_500,
    });
    const tail = (word) => `\n${text.filter((m) => m.includes(word) && !m.includes('[Khám phá NV]')).slice(-8).join('\n')}`;
    // A loop job ends on the completed loop in its statistics, as soon as the last child is turned in.
    assert.ok(text.some((m) => m.startsWith('✅ [Trừ Ma 2/2] Đã trả nhiệm vụ')), `the Trừ Ma loop completed${tail('Trừ Ma')}`);
    assert.ok(text.some((m) => m.startsWith('⏭ [Hàng đợi] Đã xong "Nhiệm vụ Trừ Ma"')), 'the queue moved on after Trừ Ma');
    assert.ok(text.some((m) => m.startsWith('✅ [Thần Tu 1/2] Đã trả nhiệm vụ "Thần Tu: Hái Dược Liệu Quý Bàn Địa"')), `the herb child gathered and turned in${tail('Thần Tu')}`);
    assert.ok(text.some((m) => /^🪷 \[Thần Tu 2\/2\] Câu 3\/3:/.test(m)), `the envoy's three questions${tail('Thần Tu')}`);
    assert.ok(text.some((m) => m.startsWith('✅ [Thần Tu 2/2] Đã trả nhiệm vụ')), `the Thần Tu loop completed${tail('Thần Tu')}`);
    assert.ok(text.some((m) => m.startsWith('✅ [Câu Cá] Đã trả nhiệm vụ "Câu Cá Hằng Ngày Cấp 4"')), 'the fishing daily quest turned in');
    // Shoals run dry and energy too low for a planting are the trades' natural ends: done, not stopped.
    assert.ok(text.some((m) => m.startsWith('🎣 [Câu Cá] ✅ Đã xong: không còn điểm thu thập cấp 4')), `fishing ran the shoals dry${tail('Câu Cá')}`);
    assert.ok(text.some((m) => m.startsWith('🌱 [Trồng Trọt] ✅ Đã xong: sức lực')), `farming ended on energy${tail('Trồng Trọt')}`);
    assert.ok(text.some((m) => m.startsWith('✅ [Hàng đợi] Đã hoàn thành toàn bộ')), `every job done${tail('Hàng đợi')}`);
  } finally {
    await l.stop();
  }
});
