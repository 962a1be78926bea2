// The life trades as the game describes them: a click on a gathering point starts the
// gathering animation and ends with an item and less energy; the game's refusals; rods, baits,
// points that run dry and come back, and walking away cutting the animation short.
import test from 'node:test';
import assert from 'node:assert/strict';
import { enterWorld as enter } from './helpers.mjs';

// The quick world's short trades, made roomy again so that each case sees one rule at a time.
const enterWorld = (params = {}) => enter({ charLevel: 0, lifeEnergy: 200, lifePointUses: 0, ...params });

const standAt = (ch, server, npcId, dx = 0) => {
  const n = server.npcById.get(npcId);
  ch.mapId = n.mapId; ch.x = n.x + dx; ch.y = n.y;
};
const pushes = (ws, name) => { const got = []; ws.net.onPush(name, (a) => got.push(a[0])); return got; };
const wearRod = async (ws, ch, settle) => {
  const slot = ch.bag.find((s) => s.tid === 2275);
  return settle(ws.net.call('useItem', [1, -1, slot.sid, false]));
};

test('a gathering click: animation, then one item of the point level and the energy cost', async () => {
  const { ws, ch, server, clock, settle } = await enterWorld({});
  const started = pushes(ws, 'onGathering');
  assert.deepEqual(await wearRod(ws, ch, settle), { f: true });
  standAt(ch, server, 7102);
  ws.net.notify('clickNpc', [7102]);
  await clock.advance(200);
  assert.equal(started.length, 1);
  assert.equal(started[0].delay, 3000);
  assert.equal(server.itemCount(ch, 3244), 0, 'nothing before the animation ends');
  await clock.advance(3100);
  assert.equal(server.itemCount(ch, 3244), 1);
  assert.equal(ws.game.player.energy, 195);
  assert.ok(ws.game.player.skills.some((s) => s.id === 4934 && s.level === 4));
  assert.equal(server.ledger.gathered, 1);
  assert.equal(server.ledger.energySpent, 5);
  assert.ok(ws.game.slots.rows.find((r) => r.equipped), 'the worn rod shows in the bag');
});

test('refusals: far, no rod worn, skill too low, energy short, bag full, already gathering, point run dry', async () => {
  const cases = [
    ['not near', {}, 7102, { far: true, rod: true }],
    ['rod', {}, 7102, { rod: false }],
    ['skill', { fishSkill: 1 }, 7102, { rod: true }],
    ['energy', { lifeEnergy: 3 }, 7102, { rod: true }],
    ['bag', { bagFull: 1 }, 7201, {}],
    ['busy', {}, 7201, { twice: true }],
    ['dry', { lifePointUses: 1 }, 7201, { again: true }],
  ];
  for (const [why, params, npc, how] of cases) {
    const { ws, ch, server, clock, settle } = await enterWorld(params);
    if (how.rod) await wearRod(ws, ch, settle);
    standAt(ch, server, npc, how.far ? 400 : 0);
    ws.net.notify('clickNpc', [npc]);
    await clock.advance(how.again ? 3500 : 100);
    if (how.twice || how.again) { ws.net.notify('clickNpc', [npc]); await clock.advance(100); }
    assert.equal(server.ledger.gatherRefusals[why], 1, `${why}: ${JSON.stringify(server.ledger.gatherRefusals)}`);
  }
});

test('a dry point leaves the view and comes back after its respawn time', async () => {
  const { ws, ch, server, clock } = await enterWorld({ lifePointUses: 2, lifeRespawnMs: 20000 });
  standAt(ch, server, 7201);
  ws.templateId = 2; ws.player.posX = ch.x; ws.player.posY = ch.y;
  for (let i = 0; i < 2; i++) { ws.net.notify('clickNpc', [7201]); await clock.advance(3200); }
  assert.equal(server.itemCount(ch, 3251), 2);
  assert.equal(ws.npcs.get(7201), undefined);
  assert.ok(!ws.npcs.values().some((n) => n.id === 7201));
  await clock.advance(20000);
  assert.ok(ws.npcs.get(7201));
});

test('walking away cuts the gathering short: no item, no energy spent', async () => {
  const { ws, ch, server, clock } = await enterWorld({});
  const quit = pushes(ws, 'quitGathering');
  standAt(ch, server, 7201);
  ws.net.notify('clickNpc', [7201]);
  await clock.advance(500);
  ws.net.notify('move', [ch.x + 200, ch.y]);
  await clock.advance(4000);
  assert.equal(quit.length, 1);
  assert.equal(server.itemCount(ch, 3251), 0);
  assert.equal(server.ledger.energySpent, 0);
});

test('items: the rod is worn (a rod above the level is refused), a bait is used up, other items refused', async () => {
  const { ws, ch, server, settle } = await enterWorld({ lifeBaits: '2391:2,2394:1' });
  server.addItem(ch, 1700, 1);
  server.addItem(ch, 3001, 1);
  const use = (tid) => settle(ws.net.call('useItem', [1, -1, ch.bag.find((s) => s.tid === tid).sid, false]));
  assert.deepEqual(await use(1700), { f: false });
  assert.deepEqual(await use(2275), { f: true });
  assert.deepEqual(await use(2391), { f: true });
  assert.deepEqual(await use(3001), { f: false });
  assert.equal(server.itemCount(ch, 2391), 1);
  assert.equal(server.ledger.rodsWorn, 1);
  assert.equal(server.ledger.baitsUsed, 1);
});
