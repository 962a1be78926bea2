// End to end: the real launcher starts the real worker, which opens the practice world
// (quick scenario) in headless Chromium; the bot logs in by itself, passes over a job it does not
// have yet, runs the bounty board to its end, and the queue finishes.
import test from 'node:test';
import assert from 'node:assert/strict';
import { launcherUnavailable, startLauncher } from '../ui/launcher_harness.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const skip = await launcherUnavailable();

test('a queue of [pet_fusion_only, bounty_only] on the quick practice world passes over the first and runs to its end', { skip, timeout: 150_000 }, async () => {
  const l = await startLauncher();
  try {
    const st = await l.api('/api/state');
    const acc = st.accounts[0];
    assert.ok(acc, 'a default account exists');
    const saved = await l.api('/api/account/save', {
      ...acc,
      gameUrl: 'https://practice.vesk-vip.invalid/?scenario=quick',
      queue: ['pet_fusion_only', 'bounty_only'],
      queueIndex: 0,
      goldPassword: '',
    });
    assert.equal(saved.ok, true, JSON.stringify(saved));
    const started = await l.api('/api/worker/action', { accountId: acc.id, action: 'start_queue' });
    assert.equal(started.ok, true, JSON.stringify(started));

    const deadline = Date.now() + 120_000;
    let logs = [];
    let state = null;
    while (Date.now() < deadline) {
      await sleep(1_000);
      state = await l.api('/api/state');
      logs = Array.isArray(state.logs) ? state.logs : [];
      const a = state.accounts.find((x) => x.id === acc.id);
      if (a && a.queueActive === false && logs.some((e) => String(e.message).startsWith('✅ [Hàng đợi]'))) break;
    }
    const text = logs.map((e) => String(e.message));
    assert.ok(text.some((m) => m.startsWith('✅ [Hàng đợi]')), `no queue end; last lines:\n${text.slice(-15).join('\n')}`);
    const a = state.accounts.find((x) => x.id === acc.id);
    assert.equal(a.queueActive, false);
    assert.ok(text.some((m) => m.includes('Hết Lệnh Kỳ')), 'the board ran out of flags');
    assert.ok(
      text.some((m) => m.startsWith('⏭ [Hàng đợi] Bỏ qua "Dung Hợp Pet') && m.includes('→ Tự động chuyển sang việc 2/2')),
      'the job the bot lacks was passed over',
    );
    assert.ok(!text.some((m) => m.startsWith('⏭ [Hàng đợi] Đã xong "Dung Hợp Pet')), 'and not reported as done');
  } finally {
    await l.stop();
  }
});
