// The quest book as the game describes it: takes from NPCs with their refusals, turn-ins with
// item hand-in and award choice, drops, quest-only loot and the silver shop.
import test from 'node:test';
import assert from 'node:assert/strict';
import { enterWorld } from './helpers.mjs';

const stand = (ch, server, npcId) => {
  const n = server.npcById.get(npcId);
  ch.mapId = n.mapId; ch.x = n.x; ch.y = n.y;
};

test('takes are refused for level, prerequisites, held, finished, distance and a hidden rule; the client check agrees', async () => {
  const { ws, ch, server, settle } = await enterWorld({ charLevel: 0, book: '' });
  const take = (id) => settle(ws.net.call('takeQuest', [id]));
  const cases = [
    [2004, 569, 'Chưa đủ cấp nhận nhiệm vụ.'],
    [2002, 571, 'Chưa hoàn thành nhiệm vụ tiền đề.'],
    [2001, 571, 'Hãy tới gặp NPC nhận nhiệm vụ.'],
    [6004, 570, 'Chưa đủ điều kiện nhận nhiệm vụ.'],
  ];
  for (const [id, npc, msg] of cases) {
    stand(ch, server, npc);
    assert.deepEqual(await take(id), { f: false, msg }, `quest ${id}`);
  }
  assert.equal(ws.game.quests.canTake(2004), false);
  assert.equal(ws.game.quests.canTake(2002), false);
  assert.equal(ws.game.quests.canTake(2001), true);
  stand(ch, server, 569);
  assert.deepEqual(await take(2001), { f: true });
  await settle(new Promise((r) => setTimeout(r, 0)), 500).catch(() => {});
  assert.deepEqual(await take(2001), { f: false, msg: 'Đã nhận nhiệm vụ này rồi.' });
  ch.finished.add(1001);
  assert.deepEqual(await take(1001), { f: false, msg: 'Nhiệm vụ đã hoàn thành.' });
  for (let i = 0; ch.quests.size < 25; i++) ch.quests.set(90000 + i, { id: 90000 + i, c: 0, k: [], kills: [], state: 1 });
  assert.deepEqual(await take(4011), { f: false, msg: 'Sổ nhiệm vụ đã đầy.' });
  assert.equal(server.ledger.bookTaken, 1);
});

test('turn-in: not done, items handed in, award choice, full bag, and the quest is then finished', async () => {
  const { ws, ch, server, clock, settle } = await enterWorld({ charLevel: 0, bagSize: 2, book: '' });
  const finish = async (id, sel = -1, npc = 0) => { await clock.advance(1100); return settle(ws.net.call('finishQuest', [id, sel, npc])); };
  stand(ch, server, 569);
  assert.deepEqual(await settle(ws.net.call('takeQuest', [4002])), { f: true });
  assert.deepEqual(await finish(4002), { f: false, msg: 'Nhiệm vụ chưa hoàn thành.' });
  server.addItem(ch, 3003, 2);
  server.questBook.refreshHeld(ch);
  // The bag holds flags, charms and the gems: the award (a new kind) has no slot left.
  assert.ok(ch.bag.length >= 3);
  const full = await finish(4002);
  assert.equal(full.f, false);
  assert.match(full.msg, /Túi đồ đã đầy/);
  ch.bag = ch.bag.filter((s) => s.tid === 3003);
  assert.deepEqual(await finish(4002), { f: true });
  assert.equal(server.itemCount(ch, 3003), 0, 'the items were handed in');
  assert.equal(server.itemCount(ch, 2002), 1, 'the award was given');
  assert.ok(ch.finished.has(4002));
  await clock.advance(200);
  assert.equal(ws.game.quests.book.isFinished(4002), true);
  // at = 2: no choice is refused, a choice gives only that award.
  ch.quests.set(4008, { id: 4008, c: 0, k: [], kills: [], state: 104 });
  assert.deepEqual(await finish(4008), { f: false, msg: 'Hãy chọn phần thưởng.' });
  assert.deepEqual(await finish(4008, 1), { f: true });
  assert.equal(server.itemCount(ch, 2001), 2);
});

test('delivery items come with the take; drops and quest-only loot fall from battles', async () => {
  const { ws, ch, server, settle } = await enterWorld({ charLevel: 0, book: '' });
  stand(ch, server, 569);
  await settle(ws.net.call('takeQuest', [4003]));
  assert.equal(server.itemCount(ch, 850), 1);
  assert.equal(ch.quests.get(4003).state, 104, 'the delivery quest is done at once');
  for (let i = 0; i < 40; i++) server.quests.noteKill(ch, 103);
  assert.ok(server.itemCount(ch, 3002) > 0, 'spiders drop venom');
  for (let i = 0; i < 40; i++) server.quests.noteKill(ch, 102);
  assert.equal(server.itemCount(ch, 3004), 0, 'no loot without its quest');
  await settle(ws.net.call('takeQuest', [4012]));
  for (let i = 0; i < 40 && server.itemCount(ch, 3004) === 0; i++) server.quests.noteKill(ch, 102);
  assert.ok(server.itemCount(ch, 3004) > 0, 'loot while the quest is held');
  assert.equal(ws.ui.table('item_drop')['29:3002'][0].c, 103);
  // The shipped drop table names quest-only loot too: who drops it, whatever the quest.
  assert.deepEqual(ws.ui.table('item_drop')['29:3004'], [{ c: 102, n: 'Heo Rừng' }]);
});

test('silver shop: open first, silver only, stock, wallet and bag limits', async () => {
  const { ws, ch, server, clock, settle } = await enterWorld({ charLevel: 0, book: '' });
  const buy = (slot, n) => settle(ws.net.call('buyAmountItemClient', [slot, n]));
  assert.equal((await buy(11, 1)).msg, 'Chưa mở cửa hàng.');
  ws.npcHost.openShop(68);
  await clock.advance(200);
  assert.match((await buy(12, 1)).msg, /bán bằng vàng/);
  assert.equal((await buy(11, 11)).msg, 'Cửa hàng đã hết hàng.');
  ch.money = 500;
  assert.equal((await buy(11, 2)).msg, 'Không đủ bạc.');
  assert.deepEqual(await buy(11, 1), { f: true, itemId: 3003, num: 1, money: 300 });
  assert.equal(ch.money, 200);
  assert.equal(server.ledger.silverSpent, 300);
  assert.equal(server.questBook.stockOf(ch, 68, 11), 9);
  await clock.advance(31_000);
  assert.equal((await buy(11, 1)).msg, 'Chưa mở cửa hàng.', 'an open shop closes after 30 s');
});
