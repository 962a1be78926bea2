// End to end: the real launcher and worker open the quick practice world in headless Chromium
// and run a queue of the quest jobs and the bounty board to its end, each doing real work.
import test from 'node:test';
import assert from 'node:assert/strict';
import { launcherUnavailable, startLauncher } from '../ui/launcher_harness.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const skip = await launcherUnavailable();

test('a queue of [main_only, side_only, train_map_only, bounty_only with the designated filter] on the quick practice world runs to its end', { skip, timeout: 600_000 }, async () => {
  const l = await startLauncher();
  try {
    const st = await l.api('/api/state');
    const acc = st.accounts[0];
    const saved = await l.api('/api/account/save', {
      ...acc,
      // Stone quests common on the board, and the stones they ask for.
      gameUrl: 'https://practice.vesk-vip.invalid/?scenario=quick&designatedWeight=3&stones=5101:10,5102:10',
      queue: ['main_only', 'side_only', 'train_map_only', 'bounty_only'],
      queueIndex: 0,
      goldPassword: '',
      settings: {
        ...(acc.settings || {}), trainMapId: 20, trainMaxBattles: 3, questAllowItemSubmit: true,
        bountyFilterEnabled: true, bountyFilterList: 'Thần Thạch; Trí Thạch', bountyFilterImmediateTurnin: true,
      },
    });
    assert.equal(saved.ok, true, JSON.stringify(saved));
    const started = await l.api('/api/worker/action', { accountId: acc.id, action: 'start_queue' });
    assert.equal(started.ok, true, JSON.stringify(started));
    const deadline = Date.now() + 540_000;
    let text = [];
    let state = null;
    while (Date.now() < deadline) {
      await sleep(1_500);
      state = await l.api('/api/state');
      text = (Array.isArray(state.logs) ? state.logs : []).map((e) => String(e.message));
      const a = state.accounts.find((x) => x.id === acc.id);
      if (a && a.queueActive === false && text.some((m) => m.startsWith('✅ [Hàng đợi]'))) break;
    }
    assert.ok(text.some((m) => m.startsWith('✅ [Hàng đợi]')), `no queue end; last lines:\n${text.slice(-20).join('\n')}`);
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
