import test from 'node:test';
import assert from 'node:assert/strict';
import { createVirtualClock } from '../../../practice/clock.js';
import { createPracticeWorld } from '../../../practice/index.js';
import { installBot } from '../../../assets/bot/index.js';
import { installRunner } from '../../../assets/page/install.js';
import { installFakeBindings } from './fake_window.mjs';

test('the runner drives the real bot in a practice world window and reports its steps', async () => {
  const clock = createVirtualClock();
  const world = createPracticeWorld({ clock, scenario: 'quick', seed: 1 });
  const win = world.createWindow({ account: 'demo' });
  win.top = win;
  win.parent = win;
  win.frames = [];
  const worker = installFakeBindings(win, clock, {
    task: { accountId: 'demo', accountName: 'Demo', cfg: { running: true, runMode: 'bounty_only', autoReconnect: true },
      autoclickRunning: false, autoclickPoints: null, autoclickRepeat: 0, actions: ['reset_all_flags'] },
  });
  installBot(win, { clock });
  installRunner(win, { clock });
  const inWorld = await clock.runUntil(() => worker.reports.some((r) => r.inWorld === true), { maxMs: 60_000, sliceMs: 200 });
  assert.ok(inWorld, `phases: ${worker.reports.map((r) => r.phase).slice(-3).join(' | ')}`);
  await clock.advance(20_000);
  const steps = worker.reports.filter((r) => !r.skipped);
  assert.ok(steps.length >= 10, `${steps.length} steps reported`);
  assert.ok(steps.every((r) => typeof r.phase === 'string' && Array.isArray(r.logs)));
  assert.equal(worker.reports.filter((r) => r.skipped).length, 0, 'steps never overlap');
});
