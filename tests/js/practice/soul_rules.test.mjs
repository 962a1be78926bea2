import test from 'node:test';
import assert from 'node:assert/strict';
import { enterWorld } from './helpers.mjs';
import { md5Hex } from '../../../practice/server/md5.js';
import { soulTemplateById } from '../../../practice/server/souls.js';

const colourOf = (tid) => soulTemplateById.get(tid).color;
const unlock = (w) => w.settle(w.ws.game.unlockMoney(md5Hex('1234')));

test('draws: queued one a second, paid by kind, refused by level, VIP, gold and a full area', async () => {
  const w = await enterWorld({ level: 85, pmLevel: 3, soulPnt: 9000, gold: 500 });
  const { ws, ch, server, clock } = w;
  const led = server.ledger;
  ws.net.notify('preySoul', [5, false, true], { queue: true });
  await clock.advance(200);
  assert.deepEqual(led.soulDrawRefusals, { 'gold locked': 1 });
  await unlock(w);
  assert.equal(ws.game.delPass, true, 'the gold password opens the second level too');
  await clock.advance(1000);
  for (let i = 0; i < 3; i++) ws.net.notify('preySoul', [5, false, true], { queue: true });
  assert.equal(ws.net.queueLength, 2, 'the first goes out at once, the rest wait in the queue');
  await clock.advance(900);
  assert.equal(led.soulDraws, 1);
  await clock.advance(1200);
  assert.equal(led.soulDraws, 2);
  await clock.advance(1200);
  assert.equal(led.soulDraws, 2, 'the third found 100 gold');
  assert.deepEqual(led.soulDrawRefusals, { 'gold locked': 1, 'gold short': 1 });
  assert.equal(led.soulGoldSpent, 400);
  // The panel is closed: the client's cells did not follow the arrivals.
  assert.deepEqual(ws.game.player.data.tempSoulData, {});
  ws.vm.open('PANEL_SOUL_EXP');
  ws.net.notify('preySoul', [4, false, false], { queue: true });
  await clock.advance(1200);
  assert.equal(led.soulPntSpent, 9000);
  assert.equal(ws.game.player.data.soulPnt, 0);
  assert.deepEqual(Object.keys(ws.game.player.data.tempSoulData), ['3']);
  assert.equal(ws.vm.getUI(ws.vm.id('PANEL_SOUL_EXP')).tempList().length, 1);
  ws.net.notify('preySoul', [1, false, false], { queue: true });
  await clock.advance(1200);
  assert.equal(led.soulDrawRefusals['crystals short'], 1);
  assert.equal(ch.souls.cells.size, 3);
});

test('a full area answers the full signal and charges nothing; quick draws need VIP and level 80', async (t) => {
  const full = Array.from({ length: 14 }, (_, i) => `${i + 1}:401`).join(',');
  for (const [name, params, reason] of [
    ['full', { level: 80, pmLevel: 1, preSouls: full }, 'area full'],
    ['no vip', { level: 80, pmLevel: 0 }, 'no vip'],
    ['level', { level: 0, charLevel: 0, pmLevel: 2 }, 'level'],
  ]) {
    await t.test(name, async () => {
      const w = await enterWorld(params);
      await unlock(w);
      const pushes = [];
      w.ws.net.onPush('onPreySoulSingle', ([m]) => pushes.push(m));
      const gold = w.ch.gold;
      w.ws.net.notify('preySoul', [5, false, true], { queue: true });
      w.ws.net.notify('preySoul', [1, true, false], { queue: true });
      await w.clock.advance(2500);
      assert.equal(w.server.ledger.soulDrawRefusals[reason], 2);
      assert.equal(w.ch.gold, gold);
      if (name === 'full') assert.deepEqual(pushes, [{ type: 1 }, { type: 1 }]);
    });
  }
});

test('dissolving needs the second level; bulk clears unlocked cells up to the threshold; the bag takes what fits', async () => {
  const w = await enterWorld({ level: 90, pmLevel: 4, soulBag: 2, preSouls: '1:401,2:411:lock,3:421,4:441,5:402,bag:1:431' });
  const { ws, ch, server, clock } = w;
  const led = server.ledger;
  const pushes = [];
  for (const n of ['onTransAllExpInPanel', 'onTransformExpInPanel', 'onPutSoulToBag']) ws.net.onPush(n, ([m]) => pushes.push([n, m]));
  ws.net.notify('transformExpInPanel', [1, true], { queue: true });
  await clock.advance(200);
  assert.deepEqual(led.soulDissolveRefusals, { 'delPass closed': 1 });
  await unlock(w);
  ws.net.notify('transformExpInPanel', [3, true], { queue: true });
  ws.net.notify('transformExpInPanel', [1, true], { queue: true });
  ws.net.notify('transformExpInPanel', [2, false], { queue: true });
  ws.net.notify('transformExp', [1, false], { queue: true });
  await clock.advance(4500);
  assert.equal(led.soulDissolveRefusals.threshold, 1, 'threshold 3 needs VIP 5');
  assert.equal(led.soulDissolveRefusals.locked, 1);
  assert.deepEqual([...ch.souls.cells.keys()].sort(), [2, 3, 4], 'white gone, locked green, blue and orange stay');
  assert.ok(led.soulDissolved.every((d) => d.where === 'bag' || colourOf(d.tid) <= 1));
  assert.equal(ch.souls.bag.size, 0, 'the bag slot was dissolved');
  ws.net.notify('putSoulToBag', [-1, true], { queue: true });
  await clock.advance(1500);
  assert.equal(ch.souls.bag.size, 2);
  assert.equal(ch.souls.cells.size, 1, 'one did not fit');
  assert.deepEqual(pushes.filter(([n]) => n === 'onPutSoulToBag').map(([, m]) => m.f), [true, true, false]);
  assert.equal(ws.game.player.data.soulBagData.data[2].tid, 421);
  assert.equal(led.soulDissolveCommands, 5);
});

test('the quick world\'s demo has VIP, so an advanced draw goes through without parameters', async () => {
  const w = await enterWorld();
  assert.ok(w.ch.pmLevel > 0);
  await unlock(w);
  const gold = w.ch.gold;
  w.ws.net.notify('preySoul', [5, false, true], { queue: true });
  await w.clock.advance(1500);
  assert.equal(w.server.ledger.soulDraws, 1, JSON.stringify(w.server.ledger.soulDrawRefusals));
  assert.ok(w.ch.gold < gold, 'the draw was paid');
});
