// End to end: the real launcher runs an alt list through the bounty board with two real slot
// workers (headless Chromium) on the practice world; one address serves every alt. Three alts
// finish and are remembered for the day, the one with a wrong password is skipped with the
// worker's own login text, and a second start the same day runs only that one.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { launcherUnavailable, startLauncher } from '../ui/launcher_harness.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const skip = await launcherUnavailable();

// One flag and one kill per quest keep each alt's board short.
const GAME_URL = 'https://practice.vesk-vip.invalid/?scenario=quick&saved=0&flags=1335:1&killScale=0.01'
  + '&accounts=demo:demo123:1234,carol:carol123:,alice:alice123:5678,bob:bob123::Bob/Bobby';
// carol's line carries a wrong password; bob asks for his second character.
const ALT_LIST = 'demo|demo123\ncarol|sai-mat-khau\nalice|alice123\nbob|bob123|Bobby\n';
const GOOD = ['demo', 'alice', 'bob'];
const FINISH = '🏁 [Xoay vòng .txt]';

const messages = (state) => (Array.isArray(state.logs) ? state.logs : []).map((e) => String(e.message));

function pidAlive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

/** The pids in the slot workers' registry files. */
function slotPids(base) {
  const dir = path.join(base, 'webview_profiles');
  const out = [];
  for (const f of fs.existsSync(dir) ? fs.readdirSync(dir) : []) {
    if (!/^worker_batch_slot_\d+\.json$/.test(f)) continue;
    try {
      out.push(JSON.parse(fs.readFileSync(path.join(dir, f), 'utf8')).pid);
    } catch {
      // being rewritten or removed
    }
  }
  return out.filter(Boolean);
}

/** Polls the state until the batch is idle again with all four alts in its results. */
async function untilFinished(l, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  let state = null;
  while (Date.now() < deadline) {
    await sleep(1_000);
    state = await l.api('/api/state');
    if (state.batch?.active === false && state.batch.results?.length === 4) return state;
  }
  const tail = state ? messages(state).slice(-25).join('\n') : '(no state)';
  throw new Error(`the batch did not finish; last lines:\n${tail}`);
}

test('a batch of four alts over two real slots: three done and remembered, the wrong password skipped with the login text', { skip, timeout: 600_000 }, async () => {
  const l = await startLauncher();
  const seenPids = new Set();
  try {
    const config = { mode: 'bounty_only', maxConcurrent: 2, gameUrl: GAME_URL, autoCloseDone: true, skipDoneToday: true };
    const started = await l.api('/api/batch/start', { config, fileContent: ALT_LIST });
    assert.equal(started.ok, true, JSON.stringify(started));

    // Two slot processes at most, whatever the number of alts.
    const watch = setInterval(() => { for (const p of slotPids(l.base)) seenPids.add(p); }, 500);
    let state;
    try {
      state = await untilFinished(l, 480_000);
    } finally {
      clearInterval(watch);
    }
    const text = messages(state);
    const results = state.batch.results;
    const byUser = Object.fromEntries(results.map((r) => [r.username, r]));
    assert.deepEqual(Object.keys(byUser).sort(), ['alice', 'bob', 'carol', 'demo'], JSON.stringify(results));
    for (const u of GOOD) assert.equal(byUser[u].status, 'done', `${u}: ${JSON.stringify(byUser[u])}`);
    assert.equal(byUser.carol.status, 'skipped');
    assert.match(byUser.carol.reason, /^Đăng nhập thất bại \(ERR_LOGIN_FAILED\)/, 'the worker\'s own login text');
    assert.ok(text.some((m) => m === '🏁 [Xoay vòng .txt] Đã hoàn thành toàn bộ 4 nick phụ (3 xong, 1 bỏ qua)!'),
      `no finish line:\n${text.slice(-15).join('\n')}`);
    assert.ok(text.some((m) => m.includes('Tự chọn nhân vật: Bobby')), 'bob entered the character his line names');
    assert.ok(seenPids.size >= 1 && seenPids.size <= 2, `slot processes seen: ${[...seenPids].join(',')}`);

    // Remembered for the day, in the state file on disk.
    const stored = l.queueFile().batch;
    assert.deepEqual([...stored.doneTodayUsers].sort(), [...GOOD].sort());
    assert.equal(state.batch.doneTodayCount, 3);

    // The same list again the same day: only the alt that did not finish runs.
    const again = await l.api('/api/batch/start', { config });
    assert.equal(again.ok, true, JSON.stringify(again));
    assert.equal(again.batch.pendingCount, 1);
    const second = await untilFinished(l, 240_000);
    const lines2 = messages(second);
    assert.ok(lines2.some((m) => m.startsWith('🔄 [Xoay vòng .txt] Tự động bỏ qua 3 nick đã xong hôm nay, bắt đầu chạy 1/4 nick còn lại')),
      `no skip line:\n${lines2.slice(-15).join('\n')}`);
    const r2 = second.batch.results;
    for (const u of GOOD) {
      const r = r2.find((x) => x.username === u);
      assert.equal(r?.status, 'done');
      assert.equal(r.reason, 'Đã xong hôm nay (tự nhớ & bỏ qua)');
    }
    assert.equal(r2.find((x) => x.username === 'carol')?.status, 'skipped');
    assert.ok(lines2.filter((m) => m.startsWith(FINISH)).length >= 1);

    // With the wrong line gone every alt is done: the start is refused; after a reset it runs again.
    const good = 'demo|demo123\nalice|alice123\nbob|bob123|Bobby\n';
    const refused = await l.api('/api/batch/start', { config, fileContent: good });
    assert.equal(refused.ok, false);
    assert.match(refused.error, /^tất cả 3 nick trong danh sách đều đã chạy xong hôm nay!/);
    assert.equal((await l.api('/api/batch/reset_done', {})).ok, true);
    assert.equal(l.queueFile().batch.doneTodayUsers, undefined);
    const rerun = await l.api('/api/batch/start', { config });
    assert.equal(rerun.ok, true, JSON.stringify(rerun));
    assert.equal(rerun.batch.pendingCount + rerun.batch.activeSlots.length, 3);
    const stopped = await l.api('/api/batch/stop', { closeWindows: true });
    assert.equal(stopped.batch.active, false);

    // No slot process is left once the windows are closed.
    const end = Date.now() + 60_000;
    let alive = [];
    do {
      await sleep(500);
      for (const p of slotPids(l.base)) seenPids.add(p);
      alive = [...seenPids].filter(pidAlive);
    } while (alive.length && Date.now() < end);
    assert.deepEqual(alive, [], 'slot workers still running');
  } finally {
    await l.stop();
    for (const p of seenPids) if (pidAlive(p)) process.kill(p, 'SIGKILL');
  }
});
