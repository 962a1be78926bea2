// End to end: a single bounty run on the quick practice world whose quest takes are never answered.
// Each take is given up after its bound, the board at the NPC fares no better, and the job only
// repeats itself: the worker stops it after the account's one minute, unfinished with the stop as
// its reason. (A board read that is never answered backs off with a countdown, whose new texts the
// worker takes for progress for a few minutes; a take keeps one phase.)
import test from 'node:test';
import assert from 'node:assert/strict';
import { launcherUnavailable, startLauncher } from '../ui/launcher_harness.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const skip = await launcherUnavailable();

test('a quest take that is never answered ends the single job as stuck', { skip, timeout: 240_000 }, async () => {
  const l = await startLauncher();
  try {
    const acc = (await l.api('/api/state')).accounts[0];
    const saved = await l.api('/api/account/save', {
      ...acc,
      gameUrl: 'https://practice.vesk-vip.invalid/?scenario=quick&faults=noAnswer&noAnswerCalls=takeCBQuest',
      stuckMinutes: 1,
    });
    assert.equal(saved.ok, true, JSON.stringify(saved));
    const started = await l.api('/api/worker/action', { accountId: acc.id, action: 'run_single', mode: 'bounty_only' });
    assert.equal(started.ok, true, JSON.stringify(started));

    const deadline = Date.now() + 200_000;
    const seen = new Map();
    let w = null;
    while (Date.now() < deadline) {
      await sleep(1_000);
      const state = await l.api('/api/state');
      for (const e of state.logs || []) seen.set(`${e.seq}|${e.message}`, String(e.message));
      w = state.workers?.[acc.id];
      if (w?.stuck) break;
    }
    const text = [...seen.values()];
    assert.ok(w?.stuck, `no stuck stop; last lines:\n${text.slice(-20).join('\n')}`);
    assert.equal(w.stuck.job, 'bounty_only');
    assert.ok(text.some((m) => m.includes('Nhận nhiệm vụ Treo Thưởng từ xa chưa được server chấp nhận')), `the NPC was tried too; lines:\n${text.slice(-30).join('\n')}`);
    assert.match(w.stuck.phase, /^⛔ \[Kẹt\] Không tiến triển 1 phút: /);
    assert.equal(w.foregroundRunning, false);
    assert.equal(w.finishedReason, w.stuck.phase);
    await sleep(3_000);
    const again = (await l.api('/api/state')).workers[acc.id];
    assert.equal(again.stuck.count, 1, 'stopped once');
    const lines = (await l.api('/api/state')).logs.map((e) => String(e.message)).filter((m) => m.startsWith('⛔ [Kẹt]'));
    assert.equal(lines.length, 1);
  } finally {
    await l.stop();
  }
});
