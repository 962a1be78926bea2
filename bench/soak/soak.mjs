// The long run on real parts: a fresh launcher, its default account and three more added as a new
// user adds them (all on the bare practice address at its normal pace, each with the default
// queue and settings), four real headless windows, for 60 minutes or until every queue ends.
// Prints per account the jobs reached and how each ended, the longest time without progress, the
// stuck stops, the most times one line was relayed in a minute, and the window's memory (PSS of
// the worker's browser and every process under it) at start and end, each beside its target;
// exits non-zero when a target is missed.
//
//   node bench/soak/soak.mjs [--minutes 60] [--accounts 4]
//
// Not in the default `make bench` list (an hour is far longer than every other bench); run it by
// hand, or with BENCH_SOAK_MINUTES=<n> make bench.
import { launcherUnavailable, startLauncher } from '../../tests/browser/ui/launcher_harness.mjs';
import { pssKb, tree } from '../lib/procs.mjs';
import { figure } from '../lib/figures.mjs';
import {
  ProgressWatch, RelayCounter, accountMisses, clockTextMs, defaultQueue, defaultStuckMinutes, formatAccount, jobLabels,
} from '../../tests/js/soak/harness.mjs';

const args = process.argv.slice(2);
const opt = (name, dflt) => {
  const i = args.findIndex((a) => a === `--${name}` || a.startsWith(`--${name}=`));
  if (i < 0) return dflt;
  const a = args[i];
  return a.includes('=') ? a.slice(a.indexOf('=') + 1) : args[i + 1];
};
const MINUTES = Number(opt('minutes', 60));
const ACCOUNTS = Math.max(1, Number(opt('accounts', 4)));
const POLL_MS = 2_000;
const SETTLE_MS = 30_000; // in the world this long before the first memory figure
const MEMORY_GROWTH_TARGET = 0.10;
const BARE = 'https://practice.vesk-vip.invalid/';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const LABEL_TO_JOB = Object.fromEntries(Object.entries(jobLabels()).map(([id, label]) => [label, id]));

// ---- memory of one worker's window (as bench/memory measures it)

const windowMb = (workerPid) => tree(workerPid, { self: false }).reduce((kb, pid) => kb + pssKb(pid), 0) / 1024;

// ---- one account followed from the launcher's state

function follower(id, name, queue, stuckLimitMs) {
  const acc = {
    id, name, queue, jobs: [], reachedIndex: 0, queueEnded: false, stuckStops: [], longestNoProgressMs: 0,
    uncaughtStallMs: 0, relay: new RelayCounter(), doneLines: [], lastPhase: '', started: false,
    memStartMb: null, memEndMb: null, inWorldAt: 0, pid: 0,
  };
  const watch = new ProgressWatch(stuckLimitMs);
  let job = '';
  let stuckCount = 0;
  let phaseBeforeEnd = '';
  return {
    acc,
    line(message, ms) {
      acc.relay.add(message, ms);
      const m = String(message);
      // The worker's own phase line shows phases a poll may fall between.
      const shown = /^🧭 \[Trạng thái\] \([^)]*\): (.*)$/s.exec(m);
      if (shown && job) { watch.observe(shown[1], null, Date.now()); phaseBeforeEnd = shown[1]; }
      const q = /^(?:⏭|✅|⏹|⛔) \[Hàng đợi\] (Đã xong|Dừng|Bỏ qua) "([^"]+)"(?: \(([^)]*)\))?/.exec(m);
      if (q) {
        const outcome = q[1] === 'Đã xong' ? 'done' : q[1] === 'Dừng' ? 'stopped' : 'skipped';
        const jobId = LABEL_TO_JOB[q[2]] || q[2];
        acc.jobs.push({ job: jobId, outcome, phase: q[3] || phaseBeforeEnd, at: Date.now() - acc.startedAt });
        if (outcome === 'done') acc.doneLines.push({ job: jobId, phase: phaseBeforeEnd });
      }
      if (/^✅ \[Hàng đợi\] Đã hoàn thành/.test(m) && acc.queue.length && !acc.jobs.some((j) => j.job === acc.queue.at(-1))) {
        acc.jobs.push({ job: acc.queue.at(-1), outcome: 'done', phase: phaseBeforeEnd, at: Date.now() - acc.startedAt });
        acc.doneLines.push({ job: acc.queue.at(-1), phase: phaseBeforeEnd });
      }
    },
    status(w, now) {
      if (!w) return;
      acc.pid = w.pid || acc.pid;
      if (w.inWorld && !acc.inWorldAt) acc.inWorldAt = now;
      if (!acc.started) return;
      if (w.phase) { acc.lastPhase = w.phase; phaseBeforeEnd = w.phase; }
      // The worker's own record of how each job of this queue run ended, where it keeps one.
      if (Array.isArray(w.jobOutcomes)) acc.statusOutcomes = w.jobOutcomes;
      if (w.queueActive) acc.reachedIndex = Math.max(acc.reachedIndex, w.queueIndex || 0);
      if (w.queueActive === false && acc.started) acc.queueEnded = true;
      if (w.stuck && w.stuck.count > stuckCount) {
        stuckCount = w.stuck.count;
        acc.stuckStops.push({ job: w.stuck.job, at: now - acc.startedAt, phase: w.stuck.phase });
        watch.stop(now);
        job = '';
      }
      const running = w.queueActive && w.foregroundRunning !== false;
      const current = running ? `${w.queueIndex}|${w.activeMode}` : '';
      if (current !== job) {
        watch.stop(now);
        job = current;
        if (job) watch.start(job, now);
      }
      if (job) {
        watch.observe(w.phase, w.stats, now);
        // Past the limit, with a minute for the worker's own look and the poll between.
        const waited = watch.waitedMs(now);
        if (waited >= stuckLimitMs + 60_000) acc.uncaughtStallMs = Math.max(acc.uncaughtStallMs, waited - 60_000);
      }
      acc.longestNoProgressMs = Math.max(acc.longestNoProgressMs, watch.longestMs, watch.waitedMs(now));
    },
  };
}

async function main() {
  const why = await launcherUnavailable();
  if (why) { console.log(`soak: skipped (${why})`); return 0; }
  const stuckMinutes = defaultStuckMinutes();
  const stuckLimitMs = stuckMinutes * 60_000;
  const l = await startLauncher();
  const followers = [];
  try {
    // The default account as the launcher made it, and the others as "➕" makes them.
    const first = (await l.api('/api/state')).accounts[0];
    for (let i = 2; i <= ACCOUNTS; i++) {
      const r = await l.api('/api/account/save', {
        id: '', name: `Tài khoản ${i}`, gameUrl: first.gameUrl, queue: defaultQueue(), goldLimit: 0,
        settings: { autoReconnect: true, preferredLineId: -1 },
      });
      if (!r.ok) throw new Error(`adding an account was refused: ${JSON.stringify(r)}`);
    }
    const accounts = (await l.api('/api/state')).accounts;
    for (const a of accounts) {
      if (a.gameUrl !== BARE) console.log(`note: ${a.name} is on ${a.gameUrl}, not the bare address`);
      followers.push(follower(a.id, a.name, a.queue, stuckLimitMs));
    }
    console.log(`soak: ${accounts.length} accounts on ${BARE} (normal pace), queue [${defaultQueue().join(', ')}], ` +
      `${MINUTES} min, stuck limit ${stuckMinutes} min`);
    for (const f of followers) {
      const r = await l.api('/api/worker/launch', { accountId: f.acc.id });
      if (!r.ok) throw new Error(`"▶ Vào game" for ${f.acc.name} was refused: ${JSON.stringify(r)}`);
    }

    const seen = new Set();
    const byId = Object.fromEntries(followers.map((f) => [f.acc.id, f]));
    const t0 = Date.now();
    let endAt = Infinity;
    for (;;) {
      await sleep(POLL_MS);
      const now = Date.now();
      const state = await l.api('/api/state');
      for (const e of Array.isArray(state.logs) ? state.logs : []) {
        const key = `${e.seq}|${e.message}`;
        if (seen.has(key)) continue;
        seen.add(key);
        byId[e.accountId]?.line(e.message, clockTextMs(e.time) ?? now);
      }
      for (const f of followers) {
        const w = state.workers?.[f.acc.id];
        f.status(w, now);
        // "▶ Chạy Auto" once the window is in the world.
        if (!f.acc.started && f.acc.inWorldAt) {
          const r = await l.api('/api/worker/action', { accountId: f.acc.id, action: 'start_queue' });
          if (!r.ok) throw new Error(`start_queue for ${f.acc.name} was refused: ${JSON.stringify(r)}`);
          f.acc.started = true;
          f.acc.startedAt = now;
          if (endAt === Infinity) endAt = now + MINUTES * 60_000;
        }
        if (f.acc.memStartMb === null && f.acc.inWorldAt && now - f.acc.inWorldAt >= SETTLE_MS && f.acc.pid) {
          f.acc.memStartMb = windowMb(f.acc.pid);
        }
      }
      if (now - t0 > 180_000 && followers.some((f) => !f.acc.started)) {
        throw new Error(`windows never reached the world: ${followers.filter((f) => !f.acc.started).map((f) => f.acc.name).join(', ')}`);
      }
      if (now >= endAt) break;
      if (followers.every((f) => f.acc.started && f.acc.queueEnded)) break;
    }
    for (const f of followers) if (f.acc.pid) f.acc.memEndMb = windowMb(f.acc.pid);
    const ranMin = ((Date.now() - Math.min(...followers.map((f) => f.acc.startedAt))) / 60_000).toFixed(1);

    let missed = 0;
    console.log(`\nran ${ranMin} min. Targets: every queue past its first job; no phase without progress ≥ ${stuckMinutes} min ` +
      `without the stuck stop; no line relayed more than once a minute; window memory growth < ${MEMORY_GROWTH_TARGET * 100} %\n`);
    for (const f of followers) {
      const a = f.acc;
      const misses = accountMisses(a, { stuckLimitMs });
      let mem = 'memory: not measured';
      if (a.memStartMb && a.memEndMb) {
        const growth = a.memEndMb / a.memStartMb - 1;
        mem = `memory ${a.memStartMb.toFixed(0)} → ${a.memEndMb.toFixed(0)} MB PSS (${(growth * 100).toFixed(1)} %, target < ${MEMORY_GROWTH_TARGET * 100} %)`;
        if (growth >= MEMORY_GROWTH_TARGET) misses.push(`window memory grew ${(growth * 100).toFixed(1)} %`);
      }
      for (const o of a.statusOutcomes || []) {
        if (o && o.outcome === 'done' && String(o.reason || '').includes('⛔')) misses.push(`the worker keeps "${o.job}" as done with a stop: ${o.reason}`);
      }
      console.log(formatAccount(a));
      if (a.statusOutcomes) console.log(`  worker's outcomes: ${a.statusOutcomes.map((o) => `${o.job} ${o.outcome}`).join(', ') || '(none)'}`);
      console.log(`  ${mem}`);
      console.log(misses.length ? misses.map((m) => `  MISS ${m}`).join('\n') : '  all targets met');
      console.log('');
      if (misses.length) missed++;
    }
    console.log(missed ? `soak: ${missed}/${followers.length} accounts missed a target` : 'soak: every target met');
    figure({ name: `soak: accounts that met every target over ${ranMin} min`, value: followers.length - missed, reference: followers.length, min: 1 });
    return missed ? 1 : 0;
  } finally {
    await l.stop();
  }
}

process.exitCode = await main();
