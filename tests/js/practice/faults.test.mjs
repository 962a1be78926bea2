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

// Walks back and forth on Rừng Trúc (a monster map) and answers whether any battle began.
async function walkForBattles(env) {
  const { ws, ch, clock } = env;
  Object.assign(ch, { mapId: 20, x: 400, y: 400 });
  ws.templateId = 20;
  for (let i = 0; i < 40; i++) {
    ws.net.notify('move', [400 + (i % 2) * 300, 400]);
    await clock.advance(300);
    if (ws.inBattle) return true;
  }
  return false;
}

test('fault "noEncounter": walking a monster map never meets a creature', async () => {
  assert.equal(await walkForBattles(await enterWorld({ encounterRate: 1 })), true, 'without the fault creatures come');
  const env = await enterWorld({ faults: 'noEncounter', encounterRate: 1 });
  assert.equal(await walkForBattles(env), false);
  assert.equal(env.server.ledger.battles, 0);
});

test('fault "noDialog": a click near an NPC is taken but its dialog never opens', async () => {
  const clickFarmPlot = async (params) => {
    const env = await enterWorld({ lifeEnergy: 200, ...params });
    const lists = [];
    env.ws.net.onPush('onList', ([d]) => lists.push(d));
    const n = env.server.npcById.get(1228);
    Object.assign(env.ch, { mapId: 57, x: n.x, y: n.y });
    env.ws.templateId = 57; env.ws.player.posX = n.x; env.ws.player.posY = n.y;
    env.ws.net.notify('clickNpc', [1228]);
    await env.clock.advance(5000);
    return { env, lists };
  };
  assert.equal((await clickFarmPlot({})).lists.length, 1, 'without the fault the plot answers');
  const { env, lists } = await clickFarmPlot({ faults: 'noDialog' });
  assert.equal(lists.length, 0);
  assert.equal(env.server.ledger.unopenedDialogs, 1);
});

test('fault "noAnswer": the named requests never settle while others answer', async () => {
  const env = await enterWorld({ faults: 'noAnswer', noAnswerCalls: 'initCB' });
  let settled = false;
  env.ws.net.call('initCB', []).then(() => { settled = true; }, () => { settled = true; });
  await env.clock.advance(10 * 60_000);
  assert.equal(settled, false, 'the board read is still waiting ten minutes on');
  assert.equal(env.server.ledger.unanswered, 1);
  // Another request is answered as usual.
  assert.ok(await env.settle(env.ws.net.call('questList', [])));
});
