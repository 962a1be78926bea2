// End to end: a batch on an address whose window keeps a remembered session (the practice world's
// saved session of its first account, "demo", comes back at every page load, as a browser profile
// can keep one). The real launcher runs two alts through one real slot worker (headless Chromium):
// the alt with a wrong password must not be credited with what the remembered account would play,
// and the right alt is done only once the window is logged in as it.
import test from 'node:test';
import assert from 'node:assert/strict';
import { launcherUnavailable, startLauncher } from '../ui/launcher_harness.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const skip = await launcherUnavailable();

// saved=1: every load of the page starts in demo's remembered session.
const GAME_URL = 'https://practice.vesk-vip.invalid/?scenario=quick&saved=1&flags=1335:1&killScale=0.01'
  + '&accounts=demo:demo123:1234,carol:carol123:,alice:alice123:';
const ALT_LIST = 'carol|sai-mat-khau\nalice|alice123\n';
const SLOT = 'batch_slot_1';

test('saved-session address: the wrong-password alt is skipped and not remembered, the right alt is done', { skip, timeout: 600_000 }, async () => {
  const l = await startLauncher();
  try {
    const config = { mode: 'bounty_only', maxConcurrent: 1, gameUrl: GAME_URL, autoCloseDone: true, skipDoneToday: true };
    const started = await l.api('/api/batch/start', { config, fileContent: ALT_LIST });
    assert.equal(started.ok, true, JSON.stringify(started));

    // The launcher keeps only its newest lines: collect them as the batch runs, and every
    // in-world status of the slot with the account its game session was logged in as.
    const text = [];
    const seen = new Set();
    const inWorldAs = [];
    const deadline = Date.now() + 480_000;
    let state = null;
    while (Date.now() < deadline) {
      await sleep(1_000);
      state = await l.api('/api/state');
      for (const e of Array.isArray(state.logs) ? state.logs : []) {
        const key = `${e.seq}|${e.message}`;
        if (!seen.has(key)) { seen.add(key); text.push(String(e.message)); }
      }
      const st = state.workers?.[SLOT];
      if (st?.inWorld) inWorldAs.push(`${st.autoLoginUser}→${st.stats?.loginUser}`);
      if (state.batch?.active === false && state.batch.results?.length === 2) break;
    }
    assert.equal(state.batch?.results?.length, 2, `the batch did not finish; last lines:\n${text.slice(-25).join('\n')}`);

    const byUser = Object.fromEntries(state.batch.results.map((r) => [r.username, r]));
    assert.equal(byUser.carol.status, 'skipped', JSON.stringify(byUser.carol));
    assert.match(byUser.carol.reason, /^Đăng nhập thất bại/, 'carol never got in: the login failure is the reason');
    assert.equal(byUser.alice.status, 'done', JSON.stringify(byUser.alice));
    assert.deepEqual(l.queueFile().batch.doneTodayUsers, ['alice'], 'only the alt that played is remembered');

    // Each alt's window opened in demo's session and logged it out before playing.
    for (const alt of ['carol', 'alice']) {
      assert.ok(text.some((m) => m.includes(`🔐 [Auto-Login] Cửa sổ đang ở phiên đã nhớ của tài khoản "demo", không phải "${alt}"`)),
        `${alt}: no logout of the remembered session:\n${text.slice(-25).join('\n')}`);
    }
    assert.ok(inWorldAs.length > 0, 'the slot was never seen in the world');
    assert.deepEqual([...new Set(inWorldAs)], ['alice→alice'], 'the slot was in the world as another account');
    assert.ok(text.includes('🏁 [Xoay vòng .txt] Đã hoàn thành toàn bộ 2 nick phụ (1 xong, 1 bỏ qua)!'),
      `no finish line:\n${text.slice(-15).join('\n')}`);
    for (const m of text) assert.ok(!m.includes('sai-mat-khau') && !m.includes('alice123'), `password in: ${m}`);
  } finally {
    await l.stop();
  }
});
