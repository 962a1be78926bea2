// The memory cap in a real worker window: a cap below what any page needs makes the worker
// reload the window once, at a safe point, with the figure in the log; the queue then goes on
// and runs to its end.
import test from 'node:test';
import assert from 'node:assert/strict';
import { startWorker, until, workerUnavailable } from './worker_harness.mjs';

const RAM_LINE = /^♻️ \[RAM\] Cửa sổ dùng (\d+) MB > giới hạn 50 MB, tải lại trang$/;

test('above its cap the window reloads once between steps and the queue runs on to its end', { skip: workerUnavailable(), timeout: 600_000 }, async () => {
  const w = await startWorker({ gameUrl: 'https://practice.vesk-vip.invalid/?scenario=quick&killScale=2&flags=1335:3', queue: ['bounty_only'], ramLimitMb: 50 });
  try {
    await until(async () => (await w.status()).inWorld, { timeout: 60_000, what: 'the world' });
    assert.equal((await w.sync({ action: 'start_queue' })).ok !== false, true);
    await until(async () => { await w.status(); return w.logs.some((m) => RAM_LINE.test(m)); }, { timeout: 120_000, every: 500, what: 'the memory reload' });
    const figure = Number(RAM_LINE.exec(w.logs.find((m) => RAM_LINE.test(m)))[1]);
    assert.ok(figure > 50, `figure ${figure}`);
    await until(async () => { await w.status(); return w.logs.some((m) => m.startsWith('✅ [Hàng đợi]')); }, { timeout: 360_000, every: 1000, what: 'the queue end after the reload' });
    const ramAt = w.logs.findIndex((m) => RAM_LINE.test(m));
    const endAt = w.logs.findIndex((m) => m.startsWith('✅ [Hàng đợi]'));
    assert.ok(ramAt < endAt, `the reload came during the job:\n${w.logs.slice(-30).join('\n')}`);
    // The new page's bot takes the job afresh: its first step says so again.
    assert.ok(w.logs.slice(ramAt).some((m) => m.startsWith('🧭 [Chẩn đoán] Bot JS v')), 'the page was reloaded');
    const st = await w.status();
    assert.equal(st.queueActive, false);
    assert.equal(w.logs.filter((m) => RAM_LINE.test(m)).length, 1, 'one reload: the fresh page is left to settle');
  } finally {
    await w.stop();
  }
});
