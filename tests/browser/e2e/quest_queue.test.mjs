// End to end: the real launcher and worker open the quick practice world in headless Chromium
// and run a queue of the quest jobs and the bounty board to its end, each doing real work.
import test from 'node:test';
import assert from 'node:assert/strict';
import { launcherUnavailable, startLauncher } from '../ui/launcher_harness.mjs';
import { runQueueToEnd } from './queue_run.mjs';

const skip = await launcherUnavailable();

test('a queue of [main_only, side_only, train_map_only, bounty_only with the designated filter] on the quick practice world runs to its end', { skip, timeout: 600_000 }, async () => {
  const l = await startLauncher();
  try {
    const { text } = await runQueueToEnd(l, {
      // Stone quests common on the board, and the stones they ask for.
      gameUrl: 'https://practice.vesk-vip.invalid/?scenario=quick&designatedWeight=3&stones=5101:10,5102:10',
      queue: ['main_only', 'side_only', 'train_map_only', 'bounty_only'],
      settings: {
        trainMapId: 20, trainMaxBattles: 3, questAllowItemSubmit: true,
        bountyFilterEnabled: true, bountyFilterList: 'Thần Thạch; Trí Thạch', bountyFilterImmediateTurnin: true,
      },
      deadlineMs: 540_000,
      pollMs: 1_500,
    });
    assert.ok(text.some((m) => m.startsWith('✅ [Nhiệm Vụ Chính] Đã trả nhiệm vụ')), 'main quests turned in');
    assert.ok(text.some((m) => m.startsWith('✅ [Nhiệm Vụ Phụ] Đã trả nhiệm vụ')), 'side quests turned in');
    assert.ok(text.some((m) => m.includes('đã đạt giới hạn 3/3 trận train')), 'three training battles');
    assert.ok(text.some((m) => /^📜 \[Treo Thưởng chỉ định\] Đã nhận NV \[/.test(m)), 'a designated quest taken');
    assert.ok(text.some((m) => /^✅ \[Treo Thưởng chỉ định\] Đã trả \d+\/\d+:/.test(m)), 'a designated quest turned in');
    assert.ok(!text.some((m) => /^📜 Đã nhận NV \[/.test(m) && text.indexOf(m) > text.findIndex((x) => x.includes('Bắt đầu bước treo thưởng chỉ định'))), 'no plain board take once the filter runs');
    assert.ok(text.some((m) => m.includes('Hết Lệnh Kỳ tìm nhiệm vụ chỉ định')), 'the designated board ran out of flags');
  } finally {
    await l.stop();
  }
});
