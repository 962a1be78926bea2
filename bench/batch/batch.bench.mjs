// The batch over real slot workers on the practice world: N alts through the bounty board in K
// slots. Prints the wall time beside the ideal (the alts' job times shared by K slots, plus one
// switch for each alt) and the idle seconds per switch (one alt's done to the next alt of the same
// slot in the world). Aim: wall time at most 1.15x the ideal at K = 4.
// Slots are launched 7 s apart, so the k-th slot cannot start before (k - 1) x 7 s; a second ideal
// counts that too: the shortest wall for the same work shared by slots that start that late.
// BENCH_ALTS and BENCH_SLOTS change N (default 24) and K (default 4). The default is a day's batch
// of many alts, six a slot, where switching is what a slot mostly does; with two a slot the
// staggered start-up is most of the run.
import { launcherUnavailable, startLauncher } from '../../tests/browser/ui/launcher_harness.mjs';

const TARGET_RATIO = 1.15;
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
    console.log(`batch: skipped (${why})`);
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
    // One switch for each alt, at the switch time this run showed (the first alt of a slot pays a
    // window start instead, counted the same).
    const perSwitch = median(idleMs.length ? idleMs : firstEntryMs);
    const idealMs = (sumJob + N * perSwitch) / K;
    const ratio = idealMs > 0 ? wallMs / idealMs : 0;
    const spacedMs = spacedIdeal(sumJob + N * perSwitch, Math.min(K, N), LAUNCH_SPACING_MS);
    const spacedRatio = spacedMs > 0 ? wallMs / spacedMs : 0;
    console.log(`batch: ${N} alts over ${K} slots (bounty_only, quick board): wall ${secs(wallMs)} s, `
      + `ideal ${secs(idealMs)} s -> ${ratio.toFixed(2)}x (target <= ${TARGET_RATIO}x)`);
    console.log(`batch: ideal with slots launched ${secs(LAUNCH_SPACING_MS)} s apart ${secs(spacedMs)} s `
      + `-> ${spacedRatio.toFixed(2)}x`);
    console.log(`batch: job time per alt median ${secs(median(jobMs))} s (${jobMs.length} alts), `
      + `first window to the world median ${secs(median(firstEntryMs))} s`);
    console.log(`batch: idle per switch (done -> next alt in the world) median ${secs(median(idleMs))} s, `
      + `max ${secs(idleMs.length ? Math.max(...idleMs) : 0)} s (${idleMs.length} switches)`);
    await l.api('/api/batch/stop', { closeWindows: true });
  } finally {
    await l.stop();
  }
}

await main();
