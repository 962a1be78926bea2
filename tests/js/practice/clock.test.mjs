import test from 'node:test';
import assert from 'node:assert/strict';
import { createVirtualClock } from '../../../practice/clock.js';

test('virtual clock fires timers in time order and lets awaiting loops progress', async () => {
  const clock = createVirtualClock(1000);
  const seen = [];
  clock.setTimeout(() => seen.push('b@300'), 300);
  clock.setTimeout(() => seen.push('a@100'), 100);
  clock.setTimeout(() => seen.push('c@100'), 100);
  (async () => {
    for (let i = 0; i < 3; i++) {
      await clock.sleep(250);
      seen.push(`loop${i}@${clock.now() - 1000}`);
    }
  })();
  await clock.advance(800);
  assert.deepEqual(seen, ['a@100', 'c@100', 'loop0@250', 'b@300', 'loop1@500', 'loop2@750']);
  assert.equal(clock.now(), 1800);
});

test('runUntil stops as soon as the condition holds', async () => {
  const clock = createVirtualClock(0);
  let flag = false;
  clock.setTimeout(() => { flag = true; }, 420);
  assert.equal(await clock.runUntil(() => flag, { maxMs: 5000, sliceMs: 100 }), true);
  assert.ok(clock.now() >= 420 && clock.now() <= 500);
});
