import test from 'node:test';
import assert from 'node:assert/strict';
import { enterWorld } from './helpers.mjs';
import { md5Hex } from '../../../practice/index.js';

// Puts chosen board quests into the book through the board, as a player would.
async function takeQuests(env, board) {
  const { ch, ws, clock, settle } = env;
  ch.board = { entries: Object.fromEntries(board.map((b, i) => [String(i + 1), { id: b[0], c: 1, k: b.slice(1) }])) };
  for (let i = 1; i <= board.length; i++) {
    const res = await settle(ws.net.call('takeCBQuest', [String(i)]));
    assert.equal(res.f, true, res.msg);
  }
  await clock.advance(100);
}

const killCases = [
  { name: 'a wolf kill advances only the wolf quest', kills: [101], want: { 9101: [[101, 2]], 9102: [[102, 2]] } },
  { name: 'kills beyond the need stop at zero and make the quest ready', kills: [101, 101, 101, 101], want: { 9101: [[101, 0]], 9102: [[102, 2]] }, ready: [9101] },
  { name: 'one kill advances every held quest that needs the creature', kills: [102], want: { 9101: [[101, 3]], 9102: [[102, 1]], 9107: [[101, 1], [102, 0]] }, board: [[9101, 3], [9102, 2], [9107, 1, 1]] },
  { name: 'a creature no quest needs changes nothing', kills: [104], want: { 9101: [[101, 3]], 9102: [[102, 2]] } },
];
for (const c of killCases) {
  test(`kills: ${c.name}`, async () => {
    const env = await enterWorld();
    await takeQuests(env, c.board || [[9101, 3], [9102, 2]]);
    env.server.scene.startBattle(env.ch, c.kills, 'test');
    assert.equal(await env.clock.runUntil(() => env.ws.inBattle, { maxMs: 500 }), true);
    await env.clock.runUntil(() => !env.ws.inBattle, { maxMs: 10000 });
    await env.clock.advance(100);
    const { questList } = env.ws.game.quests.book;
    for (const [id, kills] of Object.entries(c.want)) {
      assert.deepEqual(questList.get(Number(id)).questKill.map((k) => [k.creatureId, k.num]), kills, `quest ${id}`);
    }
    for (const id of c.ready || []) assert.equal(questList.get(id).state, 104);
  });
}

const finishCases = [
  { name: 'a done quest at its NPC is paid and leaves the book', done: true, want: { f: true, gone: true } },
  { name: 'an unfinished quest is refused', done: false, want: { f: false, msg: /chưa hoàn thành/ } },
  { name: 'the wrong finish NPC is refused', done: true, npc: 569, want: { f: false, msg: /Sai NPC/ } },
  { name: 'a quest with an award choice needs awardSel', done: true, quest: 9104, sel: -1, want: { f: false, msg: /chọn phần thưởng/ } },
  { name: 'the award choice picks the award', done: true, quest: 9104, sel: 2, want: { f: true, gone: true, item: 2002 } },
  { name: 'away from the NPC with remote turn-in off', done: true, params: { remoteFinish: 0 }, far: true, want: { f: false, msg: /NPC trả/ } },
  { name: 'away from the NPC with remote turn-in on', done: true, far: true, want: { f: true, gone: true, remote: 1 } },
  { name: 'an unconfirmed turn-in answers yes and keeps the quest', done: true, params: { faults: 'unconfirmed' }, want: { f: true, gone: false } },
];
for (const c of finishCases) {
  test(`turn-in: ${c.name}`, async () => {
    const env = await enterWorld(c.params);
    const qid = c.quest || 9101;
    await takeQuests(env, [[qid, 1]]);
    if (c.done) {
      env.server.quests.noteKill(env.ch, qid === 9104 ? 104 : 101);
      await env.clock.advance(100);
    }
    if (c.far) { env.ch.x = 200; env.ch.y = 200; } else { env.ch.x = 1600; env.ch.y = 1050; }
    const money = env.ws.game.player.money;
    const q = env.ws.game.quests.book.questList.get(qid);
    const res = await env.settle(env.ws.game.quests.finish(q, c.sel ?? 1, c.npc ?? q.data.finishNpc));
    await env.clock.advance(100);
    assert.equal(res.f, c.want.f, res.msg);
    if (c.want.msg) assert.match(res.msg, c.want.msg);
    if ('gone' in c.want) assert.equal(!env.ws.game.quests.book.questList.has(qid), c.want.gone);
    if (c.want.gone) {
      assert.ok(env.ws.game.player.money > money);
      assert.equal(env.ws.game.quests.book.qn, 0);
      assert.equal(env.server.ledger.questsTurnedIn, 1);
    }
    if (c.want.item) assert.equal(env.ws.game.itemNum(29, c.want.item), 1);
    if (c.want.remote) assert.equal(env.server.ledger.remoteTurnIns, c.want.remote);
  });
}

test('turn-ins within 1000 ms of the previous one are refused with a pacing error', async () => {
  const env = await enterWorld();
  await takeQuests(env, [[9101, 1], [9102, 1]]);
  const { questList } = env.ws.game.quests.book;
  await env.settle(env.ws.game.quests.finish(questList.get(9101), 1, 568));
  await assert.rejects(env.settle(env.ws.game.quests.finish(questList.get(9102), 1, 568)), /within 1000 ms/);
  await env.clock.advance(1000);
  const res = await env.settle(env.ws.game.quests.finish(questList.get(9102), 1, 568));
  assert.equal(res.msg, 'Nhiệm vụ chưa hoàn thành.');
});

const boardPacing = [
  { name: 'a second read within 500 ms', first: 'initCB', second: 'initCB', gap: 200, refused: true },
  { name: 'a redraw within 500 ms of a read', first: 'initCB', second: 'initCBByItem', gap: 400, refused: true },
  { name: 'a read 500 ms later', first: 'initCB', second: 'initCB', gap: 500, refused: false },
];
for (const c of boardPacing) {
  test(`board pacing: ${c.name}`, async () => {
    const env = await enterWorld({ latencyMs: 0 });
    await env.settle(env.ws.net.call(c.first, [5]));
    await env.clock.advance(c.gap);
    const p = env.settle(env.ws.net.call(c.second, [5]));
    if (c.refused) {
      await assert.rejects(p, /sent again within 500 ms/);
      assert.equal(env.server.ledger.boardRefusals, 1);
    } else {
      assert.equal((await p).f, true);
    }
  });
}

const redrawCases = [
  { name: 'a redraw spends one flag of the chosen colour and counts', flags: '1335:2', index: 5, want: { f: true, n: 1, left: 1 } },
  { name: 'the any-colour flag is index 0', flags: '731:1', index: 0, want: { f: true, n: 1, left: 0, item: 731 } },
  { name: 'without the flag the redraw is refused', flags: '1335:0', index: 5, want: { f: false, t: 2 } },
  { name: 'past the daily cap it is refused with t=1 and no flag is spent', flags: '1335:5', index: 5, cap: 2, before: 2, want: { f: false, t: 1, n: 2, left: 3 } },
];
for (const c of redrawCases) {
  test(`redraw: ${c.name}`, async () => {
    const env = await enterWorld({ flags: c.flags, dailyCap: c.cap ?? 1000, latencyMs: 0 });
    for (let i = 0; i < (c.before || 0); i++) {
      assert.equal((await env.settle(env.ws.net.call('initCBByItem', [c.index]))).f, true);
      await env.clock.advance(600);
    }
    const res = await env.settle(env.ws.net.call('initCBByItem', [c.index]));
    await env.clock.advance(50);
    assert.equal(res.f, c.want.f);
    if ('t' in c.want) assert.equal(res.t, c.want.t);
    if ('n' in c.want) assert.equal(res.n, c.want.n);
    if (res.f) assert.equal(Object.keys(res.data).length, 3);
    const item = c.want.item || 1335;
    if ('left' in c.want) assert.equal(env.ws.game.itemNum(29, item), c.want.left);
  });
}

test('the redraw cap starts again on the next day', async () => {
  const env = await enterWorld({ flags: '1335:5', dailyCap: 1, latencyMs: 0 });
  assert.equal((await env.settle(env.ws.net.call('initCBByItem', [5]))).f, true);
  await env.clock.advance(600);
  assert.equal((await env.settle(env.ws.net.call('initCBByItem', [5]))).t, 1);
  await env.clock.advance(24 * 3600 * 1000);
  const res = await env.settle(env.ws.net.call('initCBByItem', [5]));
  assert.deepEqual([res.f, res.n], [true, 1]);
});

test('taking quests: an emptied entry, a held quest and a full book are refused', async () => {
  const env = await enterWorld();
  await takeQuests(env, [[9101, 1]]);
  const again = await env.settle(env.ws.net.call('takeCBQuest', ['1']));
  assert.match(again.msg, /không còn/);
  env.ch.board.entries['2'] = { id: 9101, c: 1, k: [2] };
  assert.match((await env.settle(env.ws.net.call('takeCBQuest', ['2']))).msg, /Đã nhận/);
  for (let i = 0; i < 24; i++) env.ch.quests.set(100000 + i, { id: 9102, c: 1, k: [1], kills: [{ creatureId: 102, num: 1 }], state: 1 });
  env.ch.board.entries['3'] = { id: 9103, c: 1, k: [2] };
  assert.match((await env.settle(env.ws.net.call('takeCBQuest', ['3']))).msg, /đầy/);
});

const unlockCases = [
  { name: 'the MD5 hex of the gold password opens the lock', digest: md5Hex('1234'), want: true },
  { name: 'upper-case hex of the same digest also opens it', digest: md5Hex('1234').toUpperCase(), want: true },
  { name: 'the plain password is not a digest', digest: '1234', want: false },
  { name: 'the digest of another password', digest: md5Hex('4321'), want: false },
];
for (const c of unlockCases) {
  test(`gold lock: ${c.name}`, async () => {
    const env = await enterWorld();
    assert.equal(env.ws.game.locks.gold, true);
    assert.equal(await env.settle(env.ws.game.unlockMoney(c.digest)), c.want);
    assert.equal(env.ws.game.locks.gold, !c.want);
    assert.equal(env.server.ledger.unlockFailures, c.want ? 0 : 1);
  });
}

test('buying a teleport with gold asks the lock password, then a spend box, then spends and moves', async () => {
  const env = await enterWorld({ charms: 0 });
  const popups = env.win.__mc.screens.popups;
  const gold = env.ws.game.player.gold;
  env.ws.links.transToMap(20);
  assert.match(popups.at(-1).text, /1\.000 vàng/);
  popups.at(-1).press('yes');
  assert.equal(popups.at(-1).name, 'goldPassword', 'the gold lock opens its own prompt window');
  popups.at(-1).answer('wrong');
  await env.clock.advance(200);
  assert.equal(env.ws.game.locks.gold, true);
  assert.equal(env.ws.templateId, 9);

  env.ws.game.useItemGold(1036, 20);
  popups.at(-1).answer('1234');
  await env.clock.advance(200);
  const box = popups.at(-1);
  assert.equal(box.name, 'confirm');
  assert.match(box.text, /Tiêu 1\.000 vàng/);
  box.press('yes');
  await env.clock.advance(2000);
  assert.equal(env.ws.templateId, 20);
  assert.equal(env.ws.game.player.gold, gold - 1000);
  assert.equal(env.server.ledger.goldSpent, 1000);
});

const teleportCases = [
  { name: 'a charm is used up and the map changes', call: (g) => g.useTransport(40, true), want: { map: 40, charms: 19 } },
  { name: 'without a timed pass the pass teleport is refused', call: (g) => g.useTransport(40, false), want: { map: 9, charms: 20 } },
  { name: 'a timed pass is kept', params: { passes: 1 }, call: (g) => g.useTransport(40, false), want: { map: 40, charms: 20, pass: 1 } },
  { name: 'no teleport reaches the secret passage', call: (g) => g.useTransport(61, true), want: { map: 9, charms: 20 } },
];
for (const c of teleportCases) {
  test(`teleport: ${c.name}`, async () => {
    const env = await enterWorld(c.params);
    c.call(env.ws.game);
    await env.clock.advance(300);
    assert.equal(env.ws.templateId, 9, 'the map changes only after the teleport delay');
    await env.clock.advance(2000);
    assert.equal(env.ws.templateId, c.want.map);
    assert.equal(env.ws.game.itemNum(29, 1036), c.want.charms);
    if (c.want.pass) assert.equal(env.ws.game.itemNum(29, 1515), c.want.pass);
  });
}

test('flight: one command per 3000 ms, landing only from the air, no take-off on a no-fly map', async () => {
  const env = await enterWorld();
  const { flights, ctrl } = env.ws.flight;
  const pf = flights.get(env.ws.game.player.id);
  assert.equal(ctrl.stopFlying(pf), false);
  assert.equal(ctrl.beginFlying(pf), true);
  assert.equal(pf.flight.state, 1);
  await env.clock.advance(1000);
  assert.deepEqual([pf.flight.state, pf.flight.airborne], [2, true]);
  assert.equal(ctrl.stopFlying(pf), false, 'within 3000 ms');
  await env.clock.advance(2000);
  assert.equal(ctrl.stopFlying(pf), true);
  assert.equal(pf.flight.state, 3);
  await env.clock.advance(1000);
  assert.deepEqual([pf.flight.state, pf.flight.airborne], [0, false]);
  env.ws.game.useTransport(21, true);
  await env.clock.advance(4000);
  assert.equal(env.ws.templateId, 21);
  assert.equal(ctrl.beginFlying(pf), false);
});

test('patrols meet monsters on field maps on the ground and on sky maps only in the air', async () => {
  const env = await enterWorld();
  const walk = async (n) => {
    for (let i = 0; i < n && !env.ws.inBattle; i++) {
      env.ws.move.closeTo(i % 2 ? 400 : 1600, 900);
      await env.clock.runUntil(() => env.ws.inBattle || !env.ws.move.target, { maxMs: 5000 });
    }
    return env.ws.inBattle;
  };
  assert.equal(await walk(6), false, 'no monsters in the city');
  env.ws.game.useTransport(55, true);
  await env.clock.advance(2000);
  assert.equal(await walk(6), false, 'sky monsters are not met on the ground');
  const pf = env.ws.flight.flights.get(env.ws.game.player.id);
  env.ws.flight.ctrl.beginFlying(pf);
  await env.clock.advance(1500);
  assert.equal(await walk(10), true);
  assert.deepEqual(env.ws.battle.creatures.map((c) => c.id).filter((id) => id !== 201), []);
});
