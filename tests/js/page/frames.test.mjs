import test from 'node:test';
import assert from 'node:assert/strict';
import { createVirtualClock } from '../../../practice/clock.js';
import { installRunner } from '../../../assets/page/install.js';
import { resolveTargetBotWindow } from '../../../assets/page/frames.js';
import { createFakeWindow, installFakeBindings, placeholderBot } from './fake_window.mjs';

const task = () => ({ cfg: { running: true }, autoclickRunning: false, autoclickPoints: null, autoclickRepeat: 0, actions: null });

test('the loop drives the bot where the game runs', async (t) => {
  const bot = { step() {} };
  const cases = [
    { name: 'game in this window', build: (top) => { top.__mc = {}; top.__bountyBot = bot; return top; } },
    { name: 'game in a child frame, top has its own bot', build: (top) => { top.__bountyBot = {}; const f = createFakeWindow({ parent: top }); f.__mc = {}; f.__bountyBot = bot; return f; } },
    { name: 'canvas in a child frame', build: (top) => { const f = createFakeWindow({ parent: top }); f.document.addCanvas(); f.__bountyBot = bot; return f; } },
    { name: 'cross-origin frame is out of reach: the top bot', build: (top) => { top.__bountyBot = bot; const f = createFakeWindow({ parent: top, crossOrigin: true }); f.__mc = {}; f.__bountyBot = {}; return top; } },
    { name: 'no bot anywhere', build: () => null },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const top = createFakeWindow();
      const want = c.build(top);
      assert.equal(resolveTargetBotWindow(top), want);
    });
  }
});

test('one loop per window: a frame the top can reach runs no loop of its own', async (t) => {
  await t.test('same-origin game frame with bindings: only the top loop steps its bot', async () => {
    const clock = createVirtualClock(0);
    const top = createFakeWindow();
    const worker = installFakeBindings(top, clock, { task: task() });
    top.__bountyBot = placeholderBot(clock);
    const frame = createFakeWindow({ parent: top });
    const frameWorker = installFakeBindings(frame, clock, { task: task() });
    frame.__mc = {};
    frame.__bountyBot = placeholderBot(clock, { stepMs: () => 200 });
    installRunner(frame, { clock });
    installRunner(top, { clock });
    await clock.advance(300 + 5_000);
    assert.equal(frame.__veskWorkerRunnerActive, undefined);
    assert.equal(frameWorker.fetches.length, 0, 'the frame never fetches a task');
    assert.equal(frame.__bountyBot.bodies, worker.reports.length, 'every step is one of the top loop');
    assert.equal(frame.__bountyBot.calls.length, frame.__bountyBot.bodies, 'no step found the lock taken');
    assert.equal(top.__bountyBot.calls.length, 0);
  });
  await t.test('cross-origin game frame with bindings runs its own loop', async () => {
    const clock = createVirtualClock(0);
    const top = createFakeWindow();
    const frame = createFakeWindow({ parent: top, crossOrigin: true });
    const frameWorker = installFakeBindings(frame, clock, { task: task() });
    frame.__mc = {};
    frame.__bountyBot = placeholderBot(clock);
    installRunner(frame, { clock });
    await clock.advance(300 + 2_000);
    assert.equal(frame.__veskWorkerRunnerActive, true);
    assert.ok(frameWorker.reports.length >= 2);
  });
  await t.test('a second injection into the same document installs nothing', async () => {
    const clock = createVirtualClock(0);
    const top = createFakeWindow();
    const worker = installFakeBindings(top, clock, { task: task() });
    top.__mc = {};
    top.__bountyBot = placeholderBot(clock);
    assert.ok(installRunner(top, { clock }));
    assert.equal(installRunner(top, { clock }), null);
    await clock.advance(300 + 850 * 4);
    assert.equal(worker.fetches.length, 5);
  });
});

test('frame messages are taken only from the top window\'s own frames', async () => {
  const clock = createVirtualClock(0);
  const top = createFakeWindow();
  const worker = installFakeBindings(top, clock);
  let cleared = 0;
  top.__veskClearAutoclick = async () => { cleared += 1; return { cleared: 0 }; };
  installRunner(top, { clock });
  const frame = createFakeWindow({ parent: top, crossOrigin: true });
  const stranger = createFakeWindow();
  const post = (data, source) => top.dispatchEvent(Object.assign(new Event('message'), { data, source }));

  post({ __veskMsg: 'hotkey', kind: 'F1', mouse: null }, stranger);
  post({ __veskMsg: 'mouse', x: 1, y: 2, w: 10, h: 10, xPct: 10, yPct: 20, t: 0 }, stranger);
  await clock.advance(10);
  assert.equal(cleared, 0);
  assert.equal(top.__veskMouse, undefined);

  post({ __veskMsg: 'mouse', x: 1, y: 2, w: 10, h: 10, xPct: 10, yPct: 20, t: 0 }, frame.opaque);
  post({ __veskMsg: 'hotkey', kind: 'F1', mouse: null }, frame.opaque);
  await clock.advance(10);
  assert.equal(cleared, 1);
  assert.deepEqual(top.__veskMouse, { x: 1, y: 2, w: 10, h: 10, xPct: 10, yPct: 20, t: 0 });
  assert.equal(worker.captures.length, 0);
});

test('the frame-rate limiter follows cfg.lowPowerMode and focus', async (t) => {
  const cases = [
    { name: 'absent, unfocused', cfg: { running: true }, focused: false, want: 6 },
    { name: 'true, unfocused', cfg: { running: true, lowPowerMode: true }, focused: false, want: 6 },
    { name: 'false, unfocused', cfg: { running: true, lowPowerMode: false }, focused: false, want: 60 },
    { name: 'absent, focused', cfg: { running: true }, focused: true, want: 60 },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const clock = createVirtualClock(0);
      const top = createFakeWindow();
      installFakeBindings(top, clock, { task: { ...task(), cfg: c.cfg } });
      top.document.focused = c.focused;
      const rates = [];
      top.__mc = { cc: { game: { setFrameRate: (r) => rates.push(r) } } };
      top.__bountyBot = placeholderBot(clock);
      installRunner(top, { clock });
      top.dispatchEvent(new Event(c.focused ? 'focus' : 'blur'));
      await clock.advance(300 + 31_000);
      assert.equal(rates.at(-1), c.want);
      assert.ok(rates.length <= 3, `applied ${rates.length} times`);
    });
  }
});
