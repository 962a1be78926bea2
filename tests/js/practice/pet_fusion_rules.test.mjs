// Pet fusion as the game runs it: five pets of one species and tier fuse into the next tier
// with the tier's odds, protected pets are refused, a failure costs the four materials, bags
// open into pets until the pet bag is full, and bags are sold for gold on the gold shop's pet
// shelf and for silver at the envoy Jery, who sells only near her with her shop open.
import test from 'node:test';
import assert from 'node:assert/strict';
import { enterWorld } from './helpers.mjs';
import { tierOf, growInTier } from '../../../practice/server/pet_fusion_data.js';

const greens = (n, tid = 7201, flags = []) => Array.from({ length: n }, (_, i) => `${tid}:${(1.15 + i * 0.02).toFixed(2)}${flags[i] ? `:${flags[i]}` : ''}`).join(',');
const idsOf = (ws) => ws.game.pets.list().map((p) => p.id);

test('tiers: the growth bounds and a grown rate lands inside the next band', () => {
  assert.deepEqual([1.0, 1.1, 1.11, 1.3, 1.31, 1.6, 1.61, 2.0, 2.01, NaN].map(tierOf), [0, 0, 1, 1, 2, 2, 3, 3, 4, -1]);
  for (let t = 0; t <= 4; t++) for (const u of [0, 0.5, 1]) assert.equal(tierOf(growInTier(t, u)), t);
});

test('petJoin: five greens of one species become one blue; the materials are gone and counted', async () => {
  const ctx = await enterWorld({ pets: greens(6), petMaxNum: 30, petJoinRate: 100 });
  const { ws, server, settle, clock } = ctx;
  await clock.runUntil(() => ws.game.pets.count === 6, { maxMs: 3000 });
  const ids = idsOf(ws);
  const res = await settle(ws.net.call('petJoin', ids.slice(0, 5)));
  assert.equal(res.flag, true);
  assert.equal(tierOf(res.grow), 2);
  await clock.advance(200);
  assert.equal(ws.game.pets.count, 2);
  assert.equal(tierOf(ws.game.pets.list().find((p) => p.id === ids[0]).growRate), 2);
  assert.deepEqual(server.ledger.destroyedPetIds, ids.slice(1, 5));
  assert.equal(server.ledger.fusions, 1);
});

test('petJoin refusals: protected, mixed, missing and repeated pets cost nothing', async (t) => {
  const cases = [
    ['deployed', greens(5, 7201, ['d']), (ids) => ids],
    ['bound', greens(5, 7201, [0, 'b']), (ids) => ids],
    ['equipped', greens(5, 7201, [0, 0, 'e']), (ids) => ids],
    ['soul attached', greens(5, 7201, [0, 0, 0, 'o']), (ids) => ids],
    ['another species', `${greens(4)},7203:1.2`, (ids) => ids],
    ['another tier', `${greens(4)},7201:1.5`, (ids) => ids],
    ['a missing id', greens(5), (ids) => [...ids.slice(0, 4), 99999]],
    ['a repeated id', greens(5), (ids) => [...ids.slice(0, 4), ids[0]]],
  ];
  for (const [name, pets, pick] of cases) {
    await t.test(name, async () => {
      const { ws, server, settle, clock } = await enterWorld({ pets, petMaxNum: 30, petJoinRate: 100 });
      await clock.runUntil(() => ws.game.pets.count === 5, { maxMs: 3000 });
      const res = await settle(ws.net.call('petJoin', pick(idsOf(ws))));
      assert.equal(res.flag, false);
      assert.ok(res.msg);
      assert.equal(server.ledger.petsDestroyed, 0);
      await clock.advance(200);
      assert.equal(ws.game.pets.count, 5);
    });
  }
});

test('a failed fusion consumes the four materials and keeps the main pet', async () => {
  const { ws, server, settle, clock } = await enterWorld({ pets: greens(5), petMaxNum: 30, petJoinRate: 0 });
  await clock.runUntil(() => ws.game.pets.count === 5, { maxMs: 3000 });
  const ids = idsOf(ws);
  const res = await settle(ws.net.call('petJoin', ids));
  assert.deepEqual([res.flag, res.fail], [false, true]);
  await clock.advance(200);
  assert.deepEqual(idsOf(ws), [ids[0]]);
  assert.equal(server.ledger.petsDestroyed, 4);
  assert.equal(server.ledger.fusionFails, 1);
});

test('bags open into pets of their species until the pet bag is full', async () => {
  const { ws, server, clock } = await enterWorld({ petBags: '7301:3', petMaxNum: 2 });
  const row = () => ws.game.slotOfTemplate(7301);
  ws.game.useItem(row(), 1, -1, false);
  await clock.runUntil(() => ws.game.pets.count === 1, { maxMs: 3000 });
  ws.game.useItem(row(), 1, -1, false);
  await clock.runUntil(() => ws.game.pets.count === 2, { maxMs: 3000 });
  ws.game.useItem(row(), 1, -1, false);
  await clock.advance(500);
  assert.equal(ws.game.pets.count, 2, 'a full pet bag refuses the third');
  assert.equal(ws.game.itemNum(29, 7301), 1);
  assert.ok(ws.game.pets.list().every((p) => p.tid === 7201 && tierOf(p.growRate) === 0));
  assert.deepEqual([server.ledger.petBagsOpened, server.ledger.petsMade, server.ledger.openRefusals], [2, 2, 1]);
});

test('the gold shop pet shelf: gold per bag, the lock, short gold and the 150 ms gate', async () => {
  const { ws, server, settle, clock, ch } = await enterWorld({ gold: 5000 });
  ch.goldLocked = true;
  assert.equal((await settle(ws.net.call('buySystemItemClient', [6701, 1]))).code, 'locked');
  ch.goldLocked = false;
  await clock.advance(200);
  const ok = await settle(ws.net.call('buySystemItemClient', [6701, 2]));
  assert.equal(ok.f, true);
  const fast = await settle(ws.net.call('buySystemItemClient', [6701, 1]));
  assert.equal(fast.code, 'gate');
  await clock.advance(200);
  assert.equal((await settle(ws.net.call('buySystemItemClient', [6701, 1]))).code, 'short');
  await clock.advance(200);
  assert.equal(ws.game.itemNum(29, 7301), 2);
  assert.equal(server.ledger.petBagGold, 2 * 1788);
  assert.equal(ch.gold + ch.goldBind, 5000 - 2 * 1788);
});

test('a late bag push: gold is taken at once, the bag shows only after the delay', async () => {
  const { ws, settle, clock, ch } = await enterWorld({ gold: 5000, petBagLateMs: 20000 });
  ch.goldLocked = false;
  await settle(ws.net.call('buySystemItemClient', [6701, 1]));
  await clock.advance(1000);
  assert.equal(ws.game.itemNum(29, 7301), 0);
  assert.equal(ws.game.player.gold + ws.game.player.goldBind, 5000 - 1788);
  await clock.advance(20000);
  assert.equal(ws.game.itemNum(29, 7301), 1);
  assert.equal(ch.gold + ch.goldBind, 5000 - 1788);
});

test('Jery sells for silver only near her with her shop open', async () => {
  const { ws, settle, clock, ch, server } = await enterWorld({ money: 12000 });
  assert.equal((await settle(ws.net.call('buyAmountItemClient', [12301, 1]))).f, false, 'far away');
  ws.npcHost.openShop(123);
  await clock.advance(200);
  assert.equal(ch.openShop?.shopId === 123, false, 'the shop does not open from afar');
  Object.assign(ch, { mapId: 9, x: 2450, y: 400 });
  ws.npcHost.openShop(123);
  await clock.advance(200);
  const res = await settle(ws.net.call('buyAmountItemClient', [12301, 2]));
  assert.equal(res.f, true);
  assert.equal((await settle(ws.net.call('buyAmountItemClient', [12301, 1]))).msg, 'Không đủ bạc.');
  await clock.advance(200);
  assert.equal(ws.game.itemNum(29, 7302), 2);
  assert.equal(server.ledger.petBagSilver, 10000);
});

test('a choice bag shows its pets in a panel; the bag goes only with the pick', async () => {
  const { ws, server, clock } = await enterWorld({ petBags: '7305:1', petMaxNum: 10 });
  ws.game.useItem(ws.game.slotOfTemplate(7305), 1, -1, false);
  await clock.advance(300);
  const panel = [...Object.values(ws.vm.uis)].find((p) => p.name === 'PANEL_PET_CHOICE');
  assert.deepEqual(panel.nodes.map((n) => n.text), ['Sói Con', 'Rùa Đá']);
  assert.equal(ws.game.itemNum(29, 7305), 1, 'nothing taken before the pick');
  panel.nodes[1].click();
  await clock.runUntil(() => ws.game.pets.count === 1, { maxMs: 3000 });
  assert.equal(ws.game.pets.list()[0].tid, 7203);
  assert.equal(ws.game.itemNum(29, 7305), 0);
  assert.equal(server.ledger.petBagsOpened, 1);
});
