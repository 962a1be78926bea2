import test from 'node:test';
import assert from 'node:assert/strict';
import { enterWorld } from './helpers.mjs';
import { attemptPrice, materialsFor, mystreRecipeTable } from '../../../practice/server/mystery.js';
import { CHANNEL_TOO_FAST } from '../../../practice/client/mystery_channel.js';

// Recipe 12 is the first of level 2: templates 24, 21, 23, 26, 28 in colour 2 (two each) and
// 16 in colour 1 (one).
const L2 = 12;
const rowsOf = (ch) => ch.bag.filter((b) => b.color !== undefined);
// The craft arguments for a recipe from the character's own bag rows.
function craftArgs(ch, recipeId, override = {}) {
  const r = mystreRecipeTable().find((x) => x.id === recipeId);
  const slots = {};
  const counts = {};
  for (let s = 1; s <= 6; s++) {
    if (!(r[`t${s}`] > 0 && r[`n${s}`] > 0)) continue;
    const row = ch.bag.find((b) => b.tid === r[`t${s}`] && b.color === r[`q${s}`]);
    slots[s] = { idx: row ? row.sid : -1 };
    counts[s] = r[`n${s}`];
  }
  return [recipeId, { ...slots, ...override }, counts];
}
const refusedWith = async (p, reason) => assert.rejects(p, (e) => e.message === reason);

test('the recipe table and the attempt prices follow the game', () => {
  const tbl = mystreRecipeTable();
  assert.equal(tbl.length, 66);
  assert.deepEqual([tbl[11].id, tbl[11].name, tbl[11].level, tbl[11].t1, tbl[11].q6, tbl[11].n1], [12, 'Thái Cổ Thần Binh Cấp 2', 2, 24, 1, 2]);
  for (const [bought, price] of [[0, 20], [4, 20], [5, 30], [9, 30], [10, 40], [19, 50], [24, 60], [25, 70], [39, 70], [45, 70]]) {
    assert.equal(attemptPrice(bought), price, `after ${bought} bought`);
  }
});

test('a craft takes the named rows, one attempt and adds to the mystery bag; refusals change nothing', async () => {
  const w = await enterWorld({ mysLearned: `${L2},13`, mysLeft: 2, mysMaterials: materialsFor(L2, 2) + ',24:3:5', mysBagCap: 3 });
  const { ws, ch, server, settle, clock } = w;
  const ask = (name, args = []) => settle(ws.game.mystery.ask(name, args));
  const send = (args) => ws.game.mystery.send('makeMysTre', args);
  const info = await ask('onGetMysMakeData');
  assert.deepEqual(Object.values(info.learnedRec).sort(), [L2, 13]);
  assert.equal(ws.game.slots.all.filter((r) => r.color === 2).length, 5, 'the client sees each row\'s colour');

  await refusedWith(settle(send(craftArgs(ch, 1))), 'not learnt');
  // The channel keeps the client's own pause between crafts: a craft sooner is refused on the
  // spot and never reaches the server.
  const sends = server.ledger.mysCraftSends;
  await refusedWith(settle(send(craftArgs(ch, L2))), CHANNEL_TOO_FAST);
  assert.equal(server.ledger.mysCraftSends, sends);
  assert.equal(ws.game.mystery.counts.craftsHeld, 1);
  await clock.advance(500);
  // The template in the wrong colour is refused.
  const wrongColour = ch.bag.find((b) => b.tid === 24 && b.color === 3).sid;
  await refusedWith(settle(send(craftArgs(ch, L2, { 1: { idx: wrongColour } }))), 'wrong material row');
  assert.equal(server.ledger.mysCrafts, 0);
  await clock.advance(500);

  assert.deepEqual(await settle(send(craftArgs(ch, L2))), { f: true, id: L2 });
  // The plain request skips the channel; the server keeps the same gate.
  await refusedWith(settle(ws.game.net.call('makeMysTre', craftArgs(ch, L2)), 400), 'too fast');
  await clock.advance(500);
  await settle(send(craftArgs(ch, 13)));
  assert.equal((await ask('onGetMakeLimitTimes')).n, 0);
  assert.deepEqual(await ask('onGetMysBagData'), { [L2]: { num: 1 }, 13: { num: 1 } });
  assert.equal(rowsOf(ch).filter((b) => b.color === 2).length, 0, 'both crafts used up the level-2 rows');
  assert.equal(server.ledger.mysMaterialsUsed, 2 * 11);
  await clock.advance(600);
  await refusedWith(settle(send(craftArgs(ch, L2))), 'no attempts');
  assert.equal(server.ledger.mysCrafts, 2);
});

test('two slots on one row need the sum of their counts; a full mystery bag refuses', async () => {
  const w = await enterWorld({ mysLearned: `${L2}`, mysLeft: 5, mysMaterials: materialsFor(L2, 2), mysBagCap: 1 });
  const { ws, ch, server, settle, clock } = w;
  const send = (args) => settle(ws.game.mystery.send('makeMysTre', args));
  // Slot 1 (24:2 ×2) and slot 2 pointed at the same row: it holds 2, the plan needs 4.
  const row24 = ch.bag.find((b) => b.tid === 24).sid;
  await assert.rejects(send(craftArgs(ch, L2, { 2: { idx: row24 } })), /wrong material row/);
  assert.equal(server.ledger.mysCrafts, 0);
  await clock.advance(600);
  await send(craftArgs(ch, L2));
  await clock.advance(600);
  server.pushBag(ch);
  await assert.rejects(send(craftArgs(ch, L2)), /mystery bag full/);
  assert.deepEqual(server.ledger.mysCraftRefusals, { 'wrong material row': 1, 'mystery bag full': 1 });
});

test('buying attempts: rising price, the 150 ms gate grants nothing, gold lock and the daily 40', async () => {
  const w = await enterWorld({ mysLearned: `${L2}`, mysLeft: 0, mysBought: 3, gold: 1000 });
  const { ws, ch, server, settle, clock } = w;
  const ask = (name) => settle(ws.game.mystery.ask(name, []));
  ch.goldLocked = false;
  const gold0 = ch.gold + ch.goldBind;
  assert.deepEqual(await ask('addLimitMakeTimes'), { n: 1 });
  // Two more at once after that try: the channel answers both without an attempt.
  const fast = ws.game.mystery.ask('addLimitMakeTimes', []);
  const again = await ask('addLimitMakeTimes');
  assert.equal(again.n, undefined, 'a try within 150 ms of the last is not granted');
  assert.equal((await settle(fast)).n, undefined);
  assert.equal(ws.game.mystery.counts.buysHeld, 2);
  // Sent as plain requests, the server's own gate refuses the second.
  await clock.advance(200);
  const plain = [ws.game.net.call('addLimitMakeTimes', []), ws.game.net.call('addLimitMakeTimes', [])];
  assert.equal((await settle(plain[0])).n, 2);
  assert.equal((await settle(plain[1])).n, undefined);
  await clock.advance(200);
  assert.deepEqual(await ask('addLimitMakeTimes'), { n: 3 });
  assert.deepEqual(server.ledger.mysPrices, [20, 20, 30]);
  assert.equal(gold0 - (ch.gold + ch.goldBind), 70, 'only granted attempts were charged');
  const stamp = await ask('onGetMysAddTimes');
  const d = new Date(clock.now());
  assert.deepEqual(stamp, { n: 6, t: `${d.getMonth()}|${d.getDate()}` });

  ch.goldLocked = true;
  await clock.advance(200);
  assert.equal((await ask('addLimitMakeTimes')).n, undefined);
  ch.goldLocked = false;
  ch.mys.bought = 40;
  await clock.advance(200);
  assert.equal((await ask('addLimitMakeTimes')).n, undefined);
  assert.deepEqual(server.ledger.mysBuyRefusals, { 'too fast': 1, 'gold locked': 1, 'day limit': 1 });
  assert.equal(server.ledger.mysBuys, 3);
  // The next day starts the count afresh.
  await clock.advance(24 * 3600 * 1000);
  assert.equal((await ask('onGetMysAddTimes')).n, 0);
});

test('the dropped-answer fault charges and grants but never answers', async () => {
  const w = await enterWorld({ mysLearned: `${L2}`, mysLeft: 0, faults: 'dropAnswer' });
  const { ws, ch, server, settle } = w;
  ch.goldLocked = false;
  await assert.rejects(settle(ws.game.mystery.ask('addLimitMakeTimes', []), 3000), /no answer/);
  assert.equal(server.ledger.mysBuys, 1);
  assert.equal(ch.mys.left, 1);
});
