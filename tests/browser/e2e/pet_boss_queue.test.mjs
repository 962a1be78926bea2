// End to end: the real launcher and worker open the quick practice world in headless Chromium
// and run [main_only with a pet quest and a boss quest, field_boss_only without rechecks] to the
// queue's end.
import test from 'node:test';
import assert from 'node:assert/strict';
import { launcherUnavailable, startLauncher } from '../ui/launcher_harness.mjs';
import { isQueueEnd } from './queue_run.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const skip = await launcherUnavailable();

test('a queue of [main_only with a pet quest and a boss quest, field_boss_only] catches the pets, hunts the field bosses on two channels, and ends', { skip, timeout: 600_000 }, async () => {
  const l = await startLauncher();
  try {
    const st = await l.api('/api/state');
    const acc = st.accounts[0];
    const world = 'https://practice.vesk-vip.invalid/?scenario=quick&charLevel=0&book=2010,2013&petShare=0.6&petCatchRate=0.5&petTurnMs=1500';
    const saved = await l.api('/api/account/save', {
      ...acc,
      gameUrl: world,
      queue: ['main_only', 'field_boss_only'],
      queueIndex: 0,
      goldPassword: '',
      settings: { ...(acc.settings || {}), questAllowPet: true, bossRecheckMinutes: 0, bossSwitchChannel: true, bossUseRadar: true },
    });
    assert.equal(saved.ok, true, JSON.stringify(saved));
    const started = await l.api('/api/worker/action', { accountId: acc.id, action: 'start_queue' });
    assert.equal(started.ok, true, JSON.stringify(started));
    const deadline = Date.now() + 540_000;
    let text = [];
    while (Date.now() < deadline) {
      await sleep(1_500);
      const state = await l.api('/api/state');
      text = (Array.isArray(state.logs) ? state.logs : []).map((e) => String(e.message));
      const a = state.accounts.find((x) => x.id === acc.id);
      if (a && a.queueActive === false && text.some(isQueueEnd)) break;
    }
    assert.ok(text.some(isQueueEnd), `no queue end; last lines:\n${text.slice(-20).join('\n')}`);
    assert.ok(text.some((m) => m.startsWith('🎉 [Bắt Pet] Đã đủ pet Thỏ Ngọc (2/2)')), 'the pets were caught');
    assert.ok(text.some((m) => m.startsWith('✅ [Nhiệm Vụ Chính] Đã trả nhiệm vụ "Thỏ Ngọc Cho Trưởng Lão"')), 'the pet quest was turned in');
    assert.ok(text.some((m) => m.startsWith('⚔️ [Nhiệm Vụ Chính] Chọn "Khiêu chiến" ở dialog boss Thủ Lĩnh Khổng Lồ')), 'the quest boss was challenged');
    assert.ok(text.some((m) => m.startsWith('✅ [Nhiệm Vụ Chính] Đã trả nhiệm vụ "Đánh Bại Thủ Lĩnh Cự Nhân"')), 'the boss quest was turned in');
    const kills = text.filter((m) => m.includes('Đã hạ xong Boss Dã Ngoại')).length;
    assert.ok(kills >= 4, `field bosses beaten: ${kills}`);
    assert.ok(text.some((m) => m.startsWith('🔀 [Boss Map] Đã quét hết boss ở')), 'a second channel was hunted');
    assert.ok(text.some((m) => m.includes('đã quét hết Boss Dã Ngoại ở tất cả các kênh')), 'the hunt ended on its own');
  } finally {
    await l.stop();
  }
});
