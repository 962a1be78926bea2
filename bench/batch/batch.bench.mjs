// The batch over real slot workers on the practice world: N alts through the bounty board in K
// slots. Prints the wall time beside the ideal: the alts' job times shared by K slots, plus one
// switch for each alt, where a switch costs the fixed waits the rules set for it (below), not what
// this run took; the slots launched 7 s apart are counted too (the k-th slot cannot start before
// (k - 1) x 7 s). The ideal with the run's own median switch is printed beside it, and the idle
// seconds per switch (one alt's done to the next alt of the same slot in the world).
// BENCH_ALTS and BENCH_SLOTS change N (default 24) and K (default 4). The default is a day's batch
// of many alts, six a slot, where switching is what a slot mostly does.
// Targets: every alt done; wall time at most 1.3x the ideal; the median switch at most 2x the
// rules' waits (what is over them is page loads and the world's answers).
import { launcherUnavailable, startLauncher } from '../../tests/browser/ui/launcher_harness.mjs';
import { figure, skipped } from '../lib/figures.mjs';

const TARGET_RATIO = 1.3;
// The fixed waits of one switch: the launcher's next poll pass sees the done and sends the switch;
// the page fetches it at its next loop iteration; the old session is released and the page reloads
// 4 s later; the login decides once per 2.5 s (log in, pick the line, pick the character); the
// first step in the world comes one loop gap after entering.
const POLL_PERIOD_MS = 1200;
const LOOP_GAP_MS = 850;
const SWITCH_RELOAD_MS = 4000;
const LOGIN_DECISION_GAP_MS = 2500;
const LOGIN_DECISIONS = 3;
const RULES_SWITCH_MS = POLL_PERIOD_MS + LOOP_GAP_MS + SWITCH_RELOAD_MS + (LOGIN_DECISIONS - 1) * LOGIN_DECISION_GAP_MS + LOOP_GAP_MS;
const N = Math.max(1, Number(process.env.BENCH_ALTS) || 24);
const K = Math.max(1, Math.min(16, Number(process.env.BENCH_SLOTS) || 4));
const LAUNCH_SPACING_MS = 7000;
const POLL_MS = 250;
const LIMIT_MS = 15 * 60_000;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const secs = (ms) => (ms / 1000).toFixed(1);
const median = (xs) => {
  if (!xs.length) return 0;
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
};

/**
 * The shortest wall for `workMs` of work that can be split at will over `slots` slots, the k-th
 * of which starts (k - 1) x `spacingMs` late: with j slots busy to the end, wall = (work + spacing
 * x j(j - 1)/2) / j, valid when the j-th slot starts before that; the best such j.
 */
function spacedIdeal(workMs, slots, spacingMs) {
  let best = Infinity;
  for (let j = 1; j <= slots; j++) {
    const wall = (workMs + spacingMs * (j * (j - 1)) / 2) / j;
    if (wall >= (j - 1) * spacingMs) best = Math.min(best, wall);
  }
  return best;
}

const users = Array.from({ length: N }, (_, i) => `alt${i + 1}`);
const gameUrl = 'https://practice.vesk-vip.invalid/?scenario=quick&saved=0&flags=1335:1&accounts='
  + users.map((u) => `${u}:${u}pw:`).join(',');
const altList = users.map((u) => `${u}|${u}pw`).join('\n') + '\n';

async function main() {
  const why = await launcherUnavailable();
  if (why) {
    skipped('batch: wall time / ideal', why);
    return;
  }
  const l = await startLauncher();
  try {
    const config = { mode: 'bounty_only', maxConcurrent: K, gameUrl, autoCloseDone: true, skipDoneToday: false };
    const t0 = Date.now();
    const started = await l.api('/api/batch/start', { config, fileContent: altList });
    if (!started.ok) throw new Error(`start refused: ${JSON.stringify(started)}`);

    const inWorldAt = new Map(); // user -> first time its slot's status showed it in the world
    const doneAt = new Map(); // user -> first time its result was listed
    const slotOf = new Map(); // user -> slot number
    let state = null;
    while (Date.now() - t0 < LIMIT_MS) {
      await sleep(POLL_MS);
      state = await l.api('/api/state');
      const now = Date.now();
      const batch = state.batch || {};
      for (const v of batch.activeSlots || []) if (!slotOf.has(v.username)) slotOf.set(v.username, v.slotNum);
      for (const [id, st] of Object.entries(state.workers || {})) {
        if (!id.startsWith('batch_slot_') || !st.inWorld || !st.autoLoginUser) continue;
        if (!inWorldAt.has(st.autoLoginUser)) inWorldAt.set(st.autoLoginUser, now);
      }
      for (const r of batch.results || []) if (!doneAt.has(r.username)) doneAt.set(r.username, now);
      if (batch.active === false) break;
    }
    const wallMs = Date.now() - t0;
    const results = state?.batch?.results || [];
    const done = results.filter((r) => r.status === 'done').length;
    if (done !== N) console.log(`batch: only ${done}/${N} alts done: ${JSON.stringify(results)}`);

    // Per slot, in order: launch (or the previous alt's done) → in the world → done.
    const jobMs = [];
    const idleMs = [];
    const firstEntryMs = [];
    const bySlot = new Map();
    for (const u of users) {
      if (!doneAt.has(u) || !inWorldAt.has(u)) continue;
      jobMs.push(doneAt.get(u) - inWorldAt.get(u));
      const s = slotOf.get(u) || 0;
      if (!bySlot.has(s)) bySlot.set(s, []);
      bySlot.get(s).push(u);
    }
    for (const list of bySlot.values()) {
      list.sort((a, b) => inWorldAt.get(a) - inWorldAt.get(b));
      firstEntryMs.push(inWorldAt.get(list[0]) - t0);
      for (let i = 1; i < list.length; i++) idleMs.push(inWorldAt.get(list[i]) - doneAt.get(list[i - 1]));
    }
    const sumJob = jobMs.reduce((a, b) => a + b, 0);
    const slots = Math.min(K, N);
    const measuredSwitch = median(idleMs.length ? idleMs : firstEntryMs);
    const idealMs = spacedIdeal(sumJob + N * RULES_SWITCH_MS, slots, LAUNCH_SPACING_MS);
    const measuredIdealMs = spacedIdeal(sumJob + N * measuredSwitch, slots, LAUNCH_SPACING_MS);
    console.log(`batch: ${N} alts over ${K} slots (bounty_only, quick board): wall ${secs(wallMs)} s; ideal ${secs(idealMs)} s ` +
      `with the rules' ${secs(RULES_SWITCH_MS)} s per switch, ${secs(measuredIdealMs)} s with this run's median switch ${secs(measuredSwitch)} s`);
    console.log(`batch: job time per alt median ${secs(median(jobMs))} s (${jobMs.length} alts), `
      + `first window to the world median ${secs(median(firstEntryMs))} s`);
    console.log(`batch: idle per switch (done -> next alt in the world) median ${secs(median(idleMs))} s, `
      + `max ${secs(idleMs.length ? Math.max(...idleMs) : 0)} s (${idleMs.length} switches)`);
    figure({ name: 'batch: alts done', value: done, reference: N, min: 1 });
    figure({ name: "batch: wall time / ideal with the rules' switch", value: wallMs / 1000, reference: idealMs / 1000, max: TARGET_RATIO, unit: 's' });
    figure({ name: "batch: median switch / the rules' waits", value: idleMs.length ? measuredSwitch / 1000 : NaN, reference: RULES_SWITCH_MS / 1000, max: 2, unit: 's' });
    await l.api('/api/batch/stop', { closeWindows: true });
  } finally {
    await l.stop();
  }
}

await main();
