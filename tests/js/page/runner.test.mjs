import test from 'node:test';
import assert from 'node:assert/strict';
import { createVirtualClock } from '../../../practice/clock.js';
import { installRunner } from '../../../assets/page/install.js';
import { KICK_LINE, STALL_LINE, STEP_TIMEOUT_PHASE } from '../../../assets/page/runner.js';
import { createFakeWindow, installFakeBindings, placeholderBot } from './fake_window.mjs';

const runningTask = (extra = {}) => ({
  accountId: 'a1', accountName: 'A', cfg: { running: true, runMode: 'bounty_only' },
  autoclickRunning: false, autoclickPoints: null, autoclickRepeat: 0, actions: null, ...extra,
});

// A top window with bindings, a game client and a bot, with the runner installed.
function setup({ task = runningTask(), bot = {} } = {}) {
  const clock = createVirtualClock(1_000_000);
  const win = createFakeWindow();
  const worker = installFakeBindings(win, clock, { task });
  win.__mc = { flow: {} };
  win.__bountyBot = placeholderBot(clock, bot);
  const rt = installRunner(win, { clock });
  return { clock, win, worker, rt, bot: win.__bountyBot };
}

test('a step that outlives 25 s is abandoned once, its lock freed once, and the next step runs', async () => {
  const { clock, worker, bot } = setup({ bot: { stepMs: (n) => (n === 1 ? 30_000 : 0), result: (n) => ({ inWorld: true, phase: `step-${n}`, activeTask: 'bounty', logs: [] }) } });
  await clock.advance(300 + 24_900);
  assert.equal(worker.reports.length, 0, 'nothing reported while the step is inside its limit');
  await clock.advance(200);
  assert.equal(worker.reports.length, 1);
  assert.deepEqual(worker.reports[0], { skipped: true, busyForMs: 25_000, phase: STEP_TIMEOUT_PHASE });
  await clock.advance(10_000);
  assert.equal(bot.forcedReleases(), 1);
  assert.ok(bot.bodies >= 2, 'a new step ran after the release');
  assert.ok(!worker.reports.some((r) => r.phase === 'step-1'), 'the late result is dropped');
  assert.equal(worker.reports[1].phase, 'step-2');
});

test('kick restarts only a loop idle for more than 5 s, and keeps a young step\'s lock', async (t) => {
  await t.test('while the loop sleeps its idle pause, a kick does nothing', async () => {
    const { clock, win, worker, rt } = setup({ task: runningTask({ cfg: { running: false } }) });
    await clock.advance(300 + 700);
    const gen = rt.loopGen;
    win.__veskKickLoop();
    await clock.advance(100);
    assert.equal(rt.loopGen, gen);
    assert.ok(!worker.logs.includes(KICK_LINE));
  });
  await t.test('while a step has hung 8 s, a kick starts a new loop but the lock stays', async () => {
    const { clock, win, worker, rt, bot } = setup({ bot: { stepMs: (n) => (n === 1 ? 20_000 : 0) } });
    await clock.advance(300 + 8_000);
    const gen = rt.loopGen;
    win.__veskKickLoop();
    await clock.advance(3_000);
    assert.equal(rt.loopGen, gen + 1);
    assert.deepEqual(worker.logs, [KICK_LINE]);
    assert.equal(bot.forcedReleases(), 0, 'a step inside the 25 s limit keeps its lock');
    assert.equal(bot.maxRunning, 1, 'never two step bodies side by side');
    assert.ok(bot.calls.length >= 2 && worker.reports.some((r) => r.skipped === true && r.busyForMs >= 8_000));
    await clock.advance(15_000);
    assert.equal(bot.forcedReleases(), 0, 'the hung step released its own lock at 20 s');
    assert.ok(bot.bodies >= 2, 'steps run again once the first one is over');
  });
});

test('a loop replaced during a long export neither clicks nor steps when the export ends', async () => {
  const task = runningTask({ actions: ['export_items'] });
  const { clock, win, worker, bot } = setup({ task });
  bot.exportItemTemplates = () => clock.sleep(10_000).then(() => ({ ok: true }));
  await clock.advance(300 + 6_000);
  win.__veskKickLoop();
  await clock.advance(8_000);
  assert.deepEqual(worker.saves.map((s) => s.kind), ['item_templates'], 'the old loop still saves its export');
  const at = bot.calls.map((c) => c.at);
  const gaps = at.slice(1).map((v, i) => v - at[i]);
  assert.ok(at.length >= 8 && gaps.every((g) => g >= 850), `step gaps ${gaps}`);
});

test('the watchdog replaces a loop stuck in a long await', async () => {
  const task = runningTask({ actions: ['export_gamedata'] });
  const { clock, worker, rt, bot } = setup({ task });
  bot.exportAllGameData = () => new Promise(() => {});
  await clock.advance(300);
  const gen = rt.loopGen;
  await clock.advance(34_000);
  assert.ok(worker.logs.includes(STALL_LINE), 'restart logged');
  assert.equal(rt.loopGen, gen + 1);
  assert.ok(bot.bodies >= 1, 'the new loop steps the bot');
});

test('the pause between steps follows the task and the outcome', async (t) => {
  const cases = [
    { name: 'bounty step', task: runningTask(), activeTask: 'bounty', gap: 850 },
    { name: 'soul draws', task: runningTask(), activeTask: 'soul_vip', gap: 110 },
    { name: 'mystery craft', task: runningTask(), activeTask: 'mystre_craft', gap: 110 },
    { name: 'match board', task: runningTask(), activeTask: 'xcds', gap: 420 },
    { name: 'not running', task: runningTask({ cfg: { running: false } }), activeTask: 'none', gap: 1400 },
    { name: 'no task', task: null, activeTask: 'bounty', gap: 1000 },
    { name: 'replay point of 30 ms', task: runningTask({ autoclickRunning: true, autoclickPoints: [{ xPct: 50, yPct: 50, waitMs: 30, button: 'left' }] }), activeTask: 'bounty', gap: 35 },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const { clock, worker } = setup({ task: c.task, bot: { result: () => ({ inWorld: true, phase: 'p', activeTask: c.activeTask, logs: [] }) } });
      await clock.advance(300 + 6 * c.gap);
      const gaps = worker.fetches.slice(1).map((t2, i) => t2 - worker.fetches[i]);
      assert.ok(gaps.length >= 3, `several iterations (${gaps.length})`);
      assert.deepEqual(new Set(gaps), new Set([c.gap]));
    });
  }
  await t.test('a bot without step idles 1400 ms; a script error pauses 1500 ms and logs once per 15 s', async () => {
    const idle = setup();
    idle.win.__bountyBot = { busy: false };
    await idle.clock.advance(300 + 5_000);
    const idleGaps = idle.worker.fetches.slice(1).map((t2, i) => t2 - idle.worker.fetches[i]);
    assert.deepEqual(new Set(idleGaps), new Set([1400]));

    const broken = setup();
    // A task whose cfg cannot be read throws inside the iteration itself.
    broken.worker.task = () => ({ actions: null, get cfg() { throw new Error('boom'); } });
    await broken.clock.advance(300 + 16_000);
    const errGaps = broken.worker.fetches.slice(1).map((t2, i) => t2 - broken.worker.fetches[i]);
    assert.deepEqual(new Set(errGaps), new Set([1500]));
    assert.deepEqual(broken.worker.logs, ['⚠️ [Watchdog] Phục hồi sau lỗi JS: boom', '⚠️ [Watchdog] Phục hồi sau lỗi JS: boom']);
  });
});

// The worker hands a pending action out once, with the task that carries it; a fetch answered
// too late to be used must not take the action with it.
test('an action handed out with a task fetch that comes back unused is delivered at the next iteration', async (t) => {
  const cases = [
    { name: 'answer after the 6 s fetch limit', answerMs: 7_000, kickAt: null },
    { name: 'answer to a loop a kick replaced meanwhile', answerMs: 5_800, kickAt: 5_500 },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const { clock, win, worker, rt, bot } = setup();
      let resets = 0;
      bot.resetSoulFlag = () => { resets += 1; };
      let n = 0;
      worker.task = () => {
        n += 1;
        if (n !== 2) return runningTask();
        // The second fetch: the worker takes the pending action now and answers late.
        return clock.sleep(c.answerMs).then(() => runningTask({ actions: ['reset_soul'] }));
      };
      await clock.advance(300 + 100);
      assert.equal(n, 1);
      await clock.advance(850);
      assert.equal(n, 2, 'the slow fetch is in flight');
      if (c.kickAt !== null) {
        await clock.advance(c.kickAt);
        const gen = rt.loopGen;
        win.__veskKickLoop();
        assert.equal(rt.loopGen, gen + 1);
      }
      await clock.advance(12_000);
      assert.equal(resets, 1, 'delivered exactly once');
      assert.ok(bot.calls.length >= 3, 'the loop steps on');
    });
  }
});
