// End to end: a queue of the illusion tower (to a low target floor), the star palace and the
// star war on the quick practice world, each job played to its end by the real launcher,
// worker and headless Chromium, and the queue finishing.
import test from 'node:test';
import assert from 'node:assert/strict';
import { launcherUnavailable, startLauncher } from '../ui/launcher_harness.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const skip = await launcherUnavailable();

test('a queue [hmt_tower_only, star_palace_only, star_war_only] on the quick world runs each job to its end', { skip, timeout: 150_000 }, async () => {
  const l = await startLauncher();
  try {
    const st = await l.api('/api/state');
    const acc = st.accounts[0];
    assert.ok(acc, 'a default account exists');
    const saved = await l.api('/api/account/save', {
      ...acc,
      gameUrl: 'https://practice.vesk-vip.invalid/?scenario=quick',
      queue: ['hmt_tower_only', 'star_palace_only', 'star_war_only'],
      queueIndex: 0,
      goldPassword: '',
      settings: { ...acc.settings, hmtMaxFloor: 2, starAdditionTarget: 1.2 },
    });
    assert.equal(saved.ok, true, JSON.stringify(saved));
    const started = await l.api('/api/worker/action', { accountId: acc.id, action: 'start_queue' });
    assert.equal(started.ok, true, JSON.stringify(started));

    const deadline = Date.now() + 130_000;
    let text = [];
    let state = null;
    while (Date.now() < deadline) {
      await sleep(1_000);
      state = await l.api('/api/state');
      text = (Array.isArray(state.logs) ? state.logs : []).map((e) => String(e.message));
      const a = state.accounts.find((x) => x.id === acc.id);
      if (a && a.queueActive === false && text.some((m) => m.startsWith('✅ [Hàng đợi]'))) break;
    }
    assert.ok(text.some((m) => m.startsWith('✅ [Hàng đợi]')), `no queue end; last lines:\n${text.slice(-20).join('\n')}`);
    assert.ok(text.some((m) => m.includes('⛔ [Ảo Ma Tháp] Đã dừng: đã đạt tầng mục tiêu (2/2)')), 'the tower climbed to floor 2');
    assert.ok(text.some((m) => m.includes('[Tinh Cung] Bắt đầu tu luyện Cung Bạch Dương cấp 2')), 'a palace training started');
    assert.ok(text.some((m) => m.includes('✅ [12 Tinh Cung] đã xong hết 5/5 lượt')), 'the star war used the day\'s attempts');
    assert.ok(!text.some((m) => m.includes('chưa có trong bản bot hiện tại')), 'no job was passed over as missing');
  } finally {
    await l.stop();
  }
});
