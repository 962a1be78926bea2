import test from 'node:test';
import assert from 'node:assert/strict';
import { createVirtualClock } from '../../../practice/clock.js';
import { installRunner } from '../../../assets/page/install.js';
import { createFakeWindow, installFakeBindings, placeholderBot } from './fake_window.mjs';

function setup({ points, repeat }) {
  const clock = createVirtualClock(9_000_000);
  const win = createFakeWindow({ width: 1000, height: 500 });
  const canvas = win.document.addCanvas();
  const worker = installFakeBindings(win, clock, {
    task: { cfg: { running: true }, autoclickRunning: true, autoclickPoints: points, autoclickRepeat: repeat, actions: ['reset_autoclick'] },
  });
  win.__mc = { flow: {} };
  win.__bountyBot = placeholderBot(clock);
  installRunner(win, { clock });
  const clicks = () => canvas.events.filter((e) => e.type === 'click' || e.type === 'contextmenu');
  return { clock, win, worker, canvas, clicks };
}

const STOP_LINE = (n) => `🖱 [Auto Click] Đã hoàn thành ${n} vòng click, tự động dừng.`;

test('replay clicks each point with its wait and stops itself after the repeat count', async () => {
  const points = [
    { xPct: 10, yPct: 20, waitMs: 500, button: 'left' },
    { xPct: 50, yPct: 50, waitMs: 500, button: 'left' },
    { xPct: 90, yPct: 80, waitMs: 500, button: 'left' },
  ];
  const { clock, worker, clicks } = setup({ points, repeat: 2 });
  await clock.advance(300 + 10_000);
  const got = clicks();
  assert.equal(got.length, 6);
  assert.deepEqual(got.slice(0, 3).map((e) => [e.clientX, e.clientY]), [[100, 100], [500, 250], [900, 400]]);
  assert.deepEqual(worker.logs, [STOP_LINE(2)]);
});

test('replay with repeat 0 never stops by itself', async () => {
  const { clock, worker, clicks } = setup({ points: [{ xPct: 50, yPct: 50, waitMs: 500, button: 'left' }], repeat: 0 });
  await clock.advance(300 + 20_000);
  assert.ok(clicks().length >= 39, `clicked ${clicks().length} times`);
  assert.deepEqual(worker.logs, []);
});

test('points are clicked no sooner than their wait, which has a floor of 30 ms', async (t) => {
  const cases = [
    { name: '500 ms wait', waitMs: 500, gap: 500 },
    { name: 'missing wait means 1000 ms', waitMs: undefined, gap: 1000 },
    { name: '10 ms wait is raised to 35 ms of loop rhythm', waitMs: 10, gap: 35 },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const { clock, canvas } = setup({ points: [{ xPct: 50, yPct: 50, waitMs: c.waitMs, button: 'left' }], repeat: 0 });
      const at = [];
      canvas.addEventListener('click', () => at.push(clock.now()));
      await clock.advance(300 + 8 * c.gap);
      const gaps = at.slice(1).map((v, i) => v - at[i]);
      assert.ok(gaps.length >= 4);
      assert.ok(gaps.every((g) => g >= c.gap && g < c.gap + 300), `gaps ${gaps}`);
    });
  }
});

test('a synthetic click sends the events of a real one, in order', async (t) => {
  const cases = [
    { name: 'left', button: 'left', want: ['pointermove', 'mousemove', 'pointerdown', 'mousedown', 'pointerup', 'mouseup', 'click'], buttons: [0, 0, 1, 1, 0, 0, 0], btn: 0 },
    { name: 'Right in any case', button: 'Right', want: ['pointermove', 'mousemove', 'pointerdown', 'mousedown', 'pointerup', 'mouseup', 'contextmenu'], buttons: [0, 0, 2, 2, 0, 0, 2], btn: 2 },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const { clock, canvas } = setup({ points: [{ xPct: 25, yPct: 50, waitMs: 5000, button: c.button }], repeat: 0 });
      await clock.advance(300);
      assert.deepEqual(canvas.events.map((e) => e.type), c.want);
      assert.deepEqual(canvas.events.map((e) => e.buttons), c.buttons);
      assert.ok(canvas.events.every((e) => e.button === c.btn && e.clientX === 250 && e.clientY === 250 && e.bubbles && e.cancelable));
    });
  }
});
