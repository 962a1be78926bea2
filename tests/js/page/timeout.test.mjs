import test from 'node:test';
import assert from 'node:assert/strict';
import { createVirtualClock } from '../../../practice/clock.js';
import { safeStringify, withTimeout } from '../../../assets/page/timeout.js';

test('withTimeout answers the value, or the fallback on rejection or time-out, and leaves no timer', async (t) => {
  const cases = [
    { name: 'value in time', make: (c) => c.sleep(100).then(() => 'v'), want: 'v' },
    { name: 'rejection', make: () => Promise.reject(new Error('x')), want: 'fb' },
    { name: 'too late', make: (c) => c.sleep(5_000).then(() => 'late'), want: 'fb' },
    { name: 'never settles', make: () => new Promise(() => {}), want: 'fb' },
    { name: 'plain value', make: () => 7, want: 7 },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const clock = createVirtualClock(0);
      let got = 'unset';
      withTimeout(c.make(clock), 1_000, 'fb', clock).then((v) => { got = v; });
      await clock.advance(1_000);
      assert.equal(got, c.want);
      await clock.advance(5_000);
      assert.equal(clock.pendingTimers(), 0);
    });
  }
});

test('safeStringify reduces a result that cannot be serialised', () => {
  const cyclic = { inWorld: 1, phase: 'p', logs: Array.from({ length: 40 }, (_, i) => `l${i}`), stats: {} };
  cyclic.stats.self = cyclic;
  assert.deepEqual(JSON.parse(safeStringify(cyclic)), { inWorld: true, activeTask: '', phase: 'p', logs: cyclic.logs.slice(0, 30) });
  assert.deepEqual(JSON.parse(safeStringify({ big: 1n })), { inWorld: false, activeTask: '', phase: '', logs: [] });
  assert.equal(safeStringify({ phase: 'ok' }), '{"phase":"ok"}');
});
