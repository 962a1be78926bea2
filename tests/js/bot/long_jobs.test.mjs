// Long jobs on the practice world, 20 game minutes each, driven by the real page runner and bot
// on virtual time. The worker's stuck watch (its rule copied in the soak harness) must never find
// one of them overdue while it gets on, and since the figures in a phase fold away, it must be
// the statistics that show something new every few minutes; a job that ends tells how.
import test from 'node:test';
import assert from 'node:assert/strict';
import { createPracticeWorld } from '../../../practice/index.js';
import { createVirtualClock } from '../../../practice/clock.js';
import { installBot } from '../../../assets/bot/index.js';
import { installRunner } from '../../../assets/page/install.js';
import {
  ProgressWatch, defaultSettings, defaultStuckMinutes, jobDone, practiceDemoGoldPassword, progressMark,
} from '../soak/harness.mjs';

const MIN = 60_000;
const RUN_MIN = 20;

/**
 * Runs one job alone for `minutes` of game time or until it ends, as the worker would: the
 * default settings with the job's own, the stuck watch over every report, the end taken from the
 * step's outcome or else the job's done-test. Answers the reports seen and how the run went.
 */
async function runJob({ job, params, settings = {}, minutes = RUN_MIN }) {
  const clock = createVirtualClock();
  const world = createPracticeWorld({ clock, scenario: 'quick', seed: 3, params });
  const win = world.createWindow({ account: 'demo' });
  win.top = win;
  win.parent = win;
  win.frames = [];
  const t0 = clock.now();
  const cfg = { ...defaultSettings(), ...settings, goldPassword: await practiceDemoGoldPassword(), running: true, runMode: job, foregroundRunning: true };
  const watch = new ProgressWatch(defaultStuckMinutes() * MIN);
  const run = { reports: [], end: null, overdueAt: null, phases: [] };
  let actions = ['reset_all_flags'];
  win.__veskGetWorkerTask = async () => ({
    accountId: '1', accountName: 'Tài khoản 1', cfg: { ...cfg, running: !run.end, foregroundRunning: !run.end },
    autoclickRunning: false, autoclickPoints: [], autoclickRepeat: 0, actions: actions.splice(0),
  });
  win.__veskAutoclickLog = async () => {};
  win.__veskReportStep = async (text) => {
    const r = JSON.parse(text);
    if (run.end || r.skipped === true || r.inWorld !== true) return;
    const at = clock.now() - t0;
    const phase = typeof r.foregroundPhase === 'string' ? r.foregroundPhase : String(r.phase || '');
    run.reports.push({ at, phase, stats: r.stats });
    if (run.phases.at(-1) !== phase) run.phases.push(phase);
    if (r.outcome || jobDone(job, phase, r.stats || {})) {
      run.end = { at, phase, outcome: r.outcome ?? null };
      return;
    }
    if (!watch.job) watch.start(job, clock.now());
    watch.observe(phase, r.stats, clock.now());
    if (run.overdueAt === null && watch.overdue(clock.now())) run.overdueAt = at;
  };
  installBot(win, { clock });
  installRunner(win, { clock });
  const endAt = t0 + minutes * MIN;
  while (clock.now() < endAt && !run.end) {
    await clock.advance(5_000);
    if (run.overdueAt === null && watch.overdue(clock.now())) run.overdueAt = clock.now() - t0;
  }
  run.minutes = (clock.now() - t0) / MIN;
  run.clockErrors = clock.errors.map((e) => String((e && e.stack) || e)).slice(0, 3);
  run.ledger = world.server.ledger;
  return run;
}

/** The longest time, in minutes, without a statistics mark not seen before in the run. */
function longestQuiet(run, strip = (s) => s) {
  const seen = new Set();
  let last = 0, worst = 0;
  for (const r of run.reports) {
    if (!r.stats) continue;
    const mark = progressMark(strip(r.stats));
    if (seen.has(mark)) continue;
    seen.add(mark);
    worst = Math.max(worst, r.at - last);
    last = r.at;
  }
  const until = run.end ? run.end.at : run.minutes * MIN;
  return Math.max(worst, until - last) / MIN;
}

const without = (key) => (stats) => { const { [key]: _, ...rest } = stats; return rest; };

// Each row: a long job as a player runs it, the most minutes its statistics may stay the same,
// its end within the 20 minutes (null: still on), and the statistics block that alone shows its
// progress (null where the run is short or other figures move too).
const JOBS = [
  {
    name: 'tower climb without a target floor', job: 'hmt_tower_only', params: { towerTop: 400 }, settings: { hmtMaxFloor: 0 },
    shownBy: 'hmtTower', quiet: 3, end: null, check: (run) => assert.ok(run.reports.at(-1).stats.hmtTower.beatenFloor >= 20),
  },
  {
    name: 'train map without a battle limit', job: 'train_map_only', params: {}, settings: { trainMapId: 20, trainMaxBattles: 0 },
    shownBy: 'trainMap', quiet: 3, end: null, check: (run) => assert.ok(run.reports.at(-1).stats.trainMap.battles >= 20),
  },
  {
    // A short crop with the wait task off: plant, stand by the farm for it, harvest, again.
    name: 'farming waiting on short crops', job: 'plant_only', params: { lifeEnergy: 1000 }, settings: { plantWaitTask: 'stop' },
    shownBy: 'life', quiet: 3, end: null, check: (run) => assert.ok(run.reports.at(-1).stats.life.harvests >= 3),
  },
  {
    // A 40-minute crop: twenty minutes of nothing but its growth.
    name: 'farming waiting on a long crop', job: 'plant_only', params: { lifeEnergy: 1000 }, settings: { plantWaitTask: 'stop', plantMode: 'long' },
    shownBy: 'life', quiet: 5, end: null, check: (run) => assert.ok(run.reports.at(-1).stats.life.cropGrowth >= 40),
  },
  {
    name: 'fishing until the energy runs out', job: 'fishing_only', params: { lifeEnergy: 400, lifePointUses: 0, book: '1001' }, settings: {},
    shownBy: 'life', quiet: 3, end: 'done', check: (run) => assert.match(run.end.phase, /hết sức lực/),
  },
  {
    name: 'herb gathering until the points run dry', job: 'herb_only', params: { lifeEnergy: 400, lifePointUses: 6, book: '1001' }, settings: {},
    shownBy: null, quiet: 3, end: 'done', check: (run) => assert.match(run.end.phase, /không còn điểm thu thập/),
  },
  {
    name: 'star palace training and aptitude', job: 'star_palace_only', params: { starFlowers: 200 }, settings: {},
    shownBy: null, quiet: 3, end: 'done', check: (run) => assert.match(run.end.phase, /Đang chờ tu luyện/),
  },
  {
    // Level 35 bosses on two channels, then the recheck the user set (10 minutes) and a sweep again.
    name: 'field bosses over channels and a recheck', job: 'field_boss_only',
    params: { charLevel: 0, lines: 2, guildLine: -1, auctionLine: -1, encounterRate: 0, radars: '1397:40' }, settings: { bossRecheckMinutes: 10 },
    shownBy: null, quiet: 11, end: null, check: (run) => assert.ok(run.reports.at(-1).stats.fieldBoss.cycles >= 1),
  },
];

for (const row of JOBS) {
  test(`a long job gets on where the stuck watch can see it: ${row.name}`, async () => {
    const run = await runJob(row);
    const recent = run.phases.slice(-5).join(' | ');
    assert.deepEqual(run.clockErrors, [], 'no timer threw');
    assert.equal(run.overdueAt, null, `overdue at ${(run.overdueAt / MIN).toFixed(1)} min; ${recent}`);
    const quiet = longestQuiet(run);
    assert.ok(quiet <= row.quiet, `statistics unchanged for ${quiet.toFixed(1)} min; ${recent}`);
    if (row.end === null) {
      assert.equal(run.end, null, `ended: ${run.end?.phase}`);
    } else {
      assert.ok(run.end, `never ended; ${recent}`);
      assert.equal(run.end.outcome?.outcome, row.end, run.end.phase);
      assert.ok(!run.end.phase.includes('⛔'), run.end.phase);
    }
    row.check(run);
    // Where the job's own block is what shows the progress, without it the marks would repeat.
    if (row.shownBy) assert.ok(longestQuiet(run, without(row.shownBy)) > row.quiet, `${row.shownBy} is not what shows the progress`);
  });
}
