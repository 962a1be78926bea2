import test from 'node:test';
import assert from 'node:assert/strict';
import { createAlertHost } from '../../../practice/client/ui_nodes.js';
import { enterWorld } from './helpers.mjs';

test('a box node switched off is hidden: it leaves the box list and the popups, other boxes stay', () => {
  const popups = [];
  const host = createAlertHost(popups);
  let called = 0;
  const tower = host.info('Tháp 20 tầng mỗi ngày', () => { called++; });
  const gold = host.confirm('Dùng 1.000 vàng?', () => { called++; }, () => { called++; });
  tower.node.active = false;
  assert.equal(tower.node.active, false);
  assert.deepEqual(host.boxes, [gold]);
  assert.deepEqual(popups, [gold]);
  assert.deepEqual(host.layer.children, [gold.node]);
  assert.equal(called, 0, 'hiding runs no callback');
  assert.equal(tower.press('ok'), false, 'a hidden box no longer answers');
  gold.node.active = true;
  assert.deepEqual(host.boxes, [gold], 'switching a shown box on changes nothing');
});

test('the world screen hides a box switched off and lists its shop goods', async () => {
  const { ws, win } = await enterWorld();
  const box = ws.alert.info('Thông báo');
  assert.ok(win.__mc.screens.popups.includes(box));
  box.node.active = false;
  assert.ok(!win.__mc.screens.popups.includes(box));
  assert.deepEqual(ws.game.shops.slotsOf(67).map((r) => [r.sid, r.id, r.itemId]),
    [[67, 1, 1036], [67, 2, 731], [67, 3, 2947], [67, 6701, 7301], [67, 6702, 7303], [67, 6703, 7302]]);
  assert.deepEqual(ws.game.shops.slotsOf(5), []);
  assert.deepEqual(ws.game.shops.slotsOf(68).map((r) => r.itemId), [3003, 3004, 7306], 'the silver shop sells the phoenix bag too');
  assert.equal(ws.game.shops.slots.length, 13, 'the general store with its pet shelf, Jery\'s pet bags, the silver shop and the star flower shop');
});
