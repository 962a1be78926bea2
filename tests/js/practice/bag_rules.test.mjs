import test from 'node:test';
import assert from 'node:assert/strict';
import { enterWorld } from './helpers.mjs';

// A bag slot whose item data the client has not loaded shows no template; the game loads it on
// request, and the server answers with the bag rows that hold the item.
test('item data requests: a bag item is answered with its rows and its slot loads; a foreign item is refused', async () => {
  const env = await enterWorld({ unloadedSlots: 2, flags: '1335:3' });
  const { ws, ch, server, settle } = env;
  const bagFlag = ch.bag.find((s) => s.tid === 1335);
  assert.ok(bagFlag, 'the character carries flags');
  const slot = ws.game.slots.all.find((r) => r.itemId === bagFlag.itemId);
  assert.equal(slot.tid ?? slot.templateId, undefined, 'the slot is not loaded yet');
  assert.equal(ws.game.data.get(29, bagFlag.itemId), null);
  assert.equal(ws.game.itemNum(29, 1335), 0, 'the game counts no flag it has not loaded');

  const cases = [
    { name: 'an item in the bag', itemId: bagFlag.itemId, want: { f: true, rows: [{ sid: bagFlag.sid, itemId: bagFlag.itemId, tid: 1335, num: 3 }] } },
    { name: 'an item the character does not hold', itemId: 999_999, want: { f: false } },
  ];
  for (const c of cases) {
    const res = await settle(ws.game.data.request(29, c.itemId));
    assert.equal(res.f, c.want.f, c.name);
    if (c.want.rows) assert.deepEqual(res.rows, c.want.rows, c.name);
    else assert.ok(res.msg, c.name);
  }
  assert.equal(server.ledger.itemDataRequests, 2);
  assert.equal(server.ledger.refusals.filter((r) => r.name === 'itemData').length, 1);
  assert.equal(ws.game.data.get(29, bagFlag.itemId).tid, 1335, 'the item is known once loaded');
  assert.equal(ws.game.itemNum(29, 1335), 3, 'and the game counts it');
});
