import test from 'node:test';
import assert from 'node:assert/strict';
import { createVirtualClock } from '../../../practice/clock.js';
import { createPracticeWorld } from '../../../practice/index.js';
import { enterWorld } from './helpers.mjs';

test('fault "drop": the socket drops the set time after entering and the scene reads closed', async () => {
  const env = await enterWorld({ faults: 'drop', dropAfterMs: 5000 });
  const { session } = env.win.__mc.flow;
  await env.clock.advance(4000);
  assert.equal(session.scene.isOpen, true);
  await env.clock.advance(1500);
  assert.deepEqual([session.state, session.scene.closed, session.scene.isOpen], ['world', true, false]);
  assert.equal(env.server.ledger.disconnects, 1);
});

test('fault "ratelimit": some board reads are refused with a rate-limit text, others answer', async () => {
  const env = await enterWorld({ faults: 'ratelimit', rateLimitRate: 0.5, latencyMs: 0 });
  const outcomes = [];
  for (let i = 0; i < 20; i++) {
    try { outcomes.push((await env.settle(env.ws.net.call('initCB', []))).f); } catch (err) { outcomes.push(err.message); }
    await env.clock.advance(600);
  }
  assert.ok(outcomes.includes(true));
  assert.ok(outcomes.some((o) => typeof o === 'string' && /rate limit/.test(o)));
});

test('fault "slow": answers come late, and a login that hangs past 10 s fails as TIMEOUT', async () => {
  const clock = createVirtualClock();
  const world = createPracticeWorld({ clock, scenario: 'quick', seed: 1, params: { faults: 'slow', slowMs: 12000 } });
  const win = world.createWindow({ account: 'demo' });
  const codes = [];
  const orig = win.__mc.flow.reportError;
  win.__mc.flow.reportError = (err, cb) => { codes.push(err.code); return orig(err, cb); };
  await clock.advance(9000);
  assert.equal(win.__mc.flow.session.state, 'master');
  await clock.advance(1500);
  assert.equal(win.__mc.flow.session.state, 'failed');
  assert.deepEqual(codes, ['TIMEOUT']);
});

test('a page reload with the same storage logs in again by itself; an expired token is refused', async () => {
  const clock = createVirtualClock();
  const world = createPracticeWorld({ clock, scenario: 'quick', seed: 1, params: { tokenTtlMs: 60000 } });
  const first = world.createWindow({ account: 'demo' });
  assert.equal(await clock.runUntil(() => first.__mc.flow.session.state === 'world', { maxMs: 10000 }), true);
  first.__mc.flow.session.close();
  const reload = world.createWindow({ storage: first.localStorage });
  assert.equal(await clock.runUntil(() => reload.__mc.flow.session.state === 'world', { maxMs: 10000 }), true);
  reload.__mc.flow.session.close();
  await clock.advance(61000);
  const late = world.createWindow({ storage: first.localStorage });
  await clock.runUntil(() => late.__mc.flow.session.state === 'failed', { maxMs: 10000 });
  assert.equal(world.server.ledger.loginRefusals.ERR_TOKEN_EXPIRED, 1);
});
