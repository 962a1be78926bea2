// One account's long run on virtual time: the practice world, the real bot and the real page
// runner in one window, and a small copy of the worker behind the runner's two bindings. The copy
// builds the task's cfg as the worker does (default settings, the account's own, the run flags),
// starts the queue as "start_queue" does, and reads every step report as the worker does: relays
// the bot's lines, applies the job's done-test, advances the queue with the job's outcome, and
// stops a job that shows nothing new for the stuck limit.
import path from 'node:path';
import {
  ROOT, ProgressWatch, RelayCounter, SOUL_MODE, defaultQueue, defaultSettings, defaultStuckMinutes,
  jobDone, jobLabels, jobOutcome, practiceDemoGoldPassword,
} from './harness.mjs';

const { createVirtualClock } = await import(path.join(ROOT, 'practice/clock.js'));
const { createPracticeWorld } = await import(path.join(ROOT, 'practice/index.js'));
const { installBot } = await import(path.join(ROOT, 'assets/bot/index.js'));
const { installRunner } = await import(path.join(ROOT, 'assets/page/install.js'));

const LABELS = jobLabels();
const label = (job) => LABELS[job] || job;
const quoted = (s) => `"${s}"`;
const reasonOf = (phase) => String(phase).replace(/^\s*⛔\s*/, '');

/**
 * Runs one account for `minutes` of game time or until its queue ends, and answers its record
 * (see accountMisses in harness.mjs) with the world's ledger. `seed` and `params` pick the world:
 * no params is the bare practice address.
 */
export async function runVirtualAccount({
  name = 'Tài khoản 1', seed, params, minutes = 60, queue = defaultQueue(), settings = {},
  goldPassword, stuckMinutes = defaultStuckMinutes(), sliceMs = 5_000,
} = {}) {
  const clock = createVirtualClock();
  const world = createPracticeWorld({ clock, seed, params });
  const win = world.createWindow({ account: 'demo' });
  win.top = win;
  win.parent = win;
  win.frames = [];
  const t0 = clock.now();
  const since = () => clock.now() - t0;

  const password = goldPassword ?? (await practiceDemoGoldPassword());
  const defaults = defaultSettings();
  const stuckLimitMs = stuckMinutes * 60_000;
  const acc = {
    name, queue: [...queue], jobs: [], reachedIndex: 0, queueEnded: false, stuckStops: [],
    longestNoProgressMs: 0, uncaughtStallMs: 0, relay: new RelayCounter(), doneLines: [], lastPhase: '',
    phases: [], ledger: null, steps: 0,
  };
  const w = { queueIndex: 0, queueActive: true, foregroundRunning: true, actions: ['reset_all_flags'], sharedGoldSpent: 0 };
  const watch = new ProgressWatch(stuckLimitMs);
  const relay = (line) => acc.relay.add(line, since());

  const mode = () => {
    if (!w.queueActive || !w.foregroundRunning) return '';
    const entry = acc.queue[Math.min(w.queueIndex, acc.queue.length - 1)];
    const job = entry !== SOUL_MODE ? entry : acc.queue.find((e) => e !== SOUL_MODE) || SOUL_MODE;
    // main_and_side runs as the line the settings pick.
    const line = { ...defaults, ...settings }.questMainSideMode;
    return job === 'main_and_side' && ['main_only', 'side_only', 'main_and_side'].includes(line) ? line : job;
  };

  const cfg = () => {
    const running = w.foregroundRunning;
    const c = {
      ...defaults, ...settings,
      running, runMode: mode() || acc.queue[Math.min(w.queueIndex, acc.queue.length - 1)],
      parallelSoul: false, soulRunning: false, foregroundRunning: running,
      soulStartToken: 0, sharedGoldResetToken: 1, sharedGoldSpentCarry: w.sharedGoldSpent, sharedGoldLimit: 0,
    };
    if (password) c.goldPassword = password;
    return c;
  };

  const advance = (phase, end) => {
    const current = Math.min(w.queueIndex, acc.queue.length - 1);
    const job = acc.queue[current];
    acc.jobs.push({ job, outcome: end, phase, at: since() });
    if (end === 'done') acc.doneLines.push({ job, phase });
    let next = -1;
    for (let i = current + 1; i < acc.queue.length; i++) if (acc.queue[i] !== SOUL_MODE) { next = i; break; }
    const told = end === 'done' ? `Đã xong ${quoted(label(job))}`
      : end === 'stopped' ? `Dừng ${quoted(label(job))} (${reasonOf(phase)})`
        : `Bỏ qua ${quoted(label(job))} (${end === 'stuck' ? 'kẹt' : 'chưa có'})`;
    watch.stop(clock.now());
    if (next < 0) {
      w.foregroundRunning = false;
      w.queueActive = false;
      acc.queueEnded = true;
      relay(end === 'done' ? '✅ [Hàng đợi] Đã hoàn thành toàn bộ các mục trong hàng đợi công việc!'
        : `⏹ [Hàng đợi] ${told}, hàng đợi đã hết việc.`);
    } else {
      w.queueIndex = next;
      acc.reachedIndex = Math.max(acc.reachedIndex, next);
      w.actions.push('reset_all_flags');
      relay(`⏭ [Hàng đợi] ${told} → Tự động chuyển sang việc ${next + 1}/${acc.queue.length}: ${quoted(label(acc.queue[next]))}`);
    }
  };

  // The worker's stuck watch: observes the running job, stops it once it is overdue.
  const watchStep = (job, phase, stats) => {
    const now = clock.now();
    if (!w.foregroundRunning || !job) { watch.stop(now); return; }
    if (watch.job !== job) watch.start(job, now);
    if (phase !== undefined || stats) watch.observe(phase, stats, now);
    if (!watch.overdue(now)) return;
    const stop = `⛔ [Kẹt] Không tiến triển ${stuckMinutes} phút: ${watch.lastPhase || acc.lastPhase}`;
    acc.stuckStops.push({ job, at: since(), phase: watch.lastPhase });
    relay(`${stop} → đã dừng ${quoted(label(job))}.`);
    advance(stop, 'stuck');
  };

  let lastPhaseKey = '';
  win.__veskGetWorkerTask = async () => ({
    accountId: '1', accountName: name, cfg: cfg(), autoclickRunning: false, autoclickPoints: [], autoclickRepeat: 0,
    actions: w.actions.splice(0),
  });
  win.__veskAutoclickLog = async (line) => relay(line);
  win.__veskReportStep = async (text) => {
    const r = JSON.parse(text);
    acc.steps++;
    for (const line of Array.isArray(r.logs) ? r.logs : []) if (typeof line === 'string') relay(line);
    const job = mode();
    if (r.skipped === true) { watchStep(job); return; }
    if (typeof r.sharedGoldSpent === 'number') w.sharedGoldSpent = Math.max(0, r.sharedGoldSpent);
    const phase = typeof r.foregroundPhase === 'string' ? r.foregroundPhase : String(r.phase || '');
    const stats = r.stats && typeof r.stats === 'object' ? r.stats : null;
    if (phase) {
      acc.lastPhase = phase;
      const k = phase.replace(/\d+/g, '#');
      if (k !== lastPhaseKey) { lastPhaseKey = k; acc.phases.push({ at: since(), phase }); }
    }
    if (job && job !== SOUL_MODE && jobDone(job, phase, stats || {})) {
      advance(phase, jobOutcome(phase, job, stats || {}));
      return;
    }
    watchStep(job, phase, stats);
  };

  installBot(win, { clock });
  installRunner(win, { clock });

  const endAt = t0 + minutes * 60_000;
  while (clock.now() < endAt && !acc.queueEnded) {
    await clock.advance(Math.min(sliceMs, endAt - clock.now()));
    // The worker also looks between reports (a step may hang).
    watchStep(mode());
  }
  acc.longestNoProgressMs = Math.max(watch.longestMs, watch.waitedMs(clock.now()));
  acc.uncaughtStallMs = watch.waitedMs(clock.now());
  acc.ledger = world.server.ledger;
  acc.gameMinutes = since() / 60_000;
  acc.clockErrors = clock.errors.map((e) => String(e && e.stack || e)).slice(0, 5);
  return acc;
}
