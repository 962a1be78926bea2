import test from 'node:test';
import assert from 'node:assert/strict';
import { botInWorld, runStep } from './practice_fixture.mjs';
import { createBot } from '../../../assets/bot/index.js';
import { createVirtualClock } from '../../../practice/clock.js';
import { questTables, heldQuest } from '../../../practice/client/tables.js';

test('statistics of a character in the practice world', async () => {
  const ctx = await botInWorld();
  const ws = ctx.ws();
  // The first step syncs the quest book from the server; quests are added after it.
  await runStep(ctx, { running: false });
  const held = heldQuest(questTables(), { id: 9101, c: 3, k: [3], questKill: [{ creatureId: 101, num: 1 }], state: 1 });
  const ready = heldQuest(questTables(), { id: 9102, c: 5, k: [2], questKill: [{ creatureId: 102, num: 0 }], state: 104 });
  ws.game.quests.book.questList.set(held.id, held);
  ws.game.quests.book.questList.set(ready.id, ready);
  const r = await runStep(ctx, { running: false });
  const s = r.stats;
  assert.equal(s.playerName, 'Demo');
  assert.equal(s.mapId, 9);
  assert.equal(s.mapName, 'Đông Huyền Thành');
  assert.equal(s.lineId, ws.mapCtx.lineId + 1);
  assert.deepEqual([s.inBattle, s.autoOn, s.maxQn], [false, false, 25]);
  assert.equal(s.gold, 20000);
  assert.deepEqual(s.flags, { any: 0, white: 0, green: 0, blue: 0, purple: 0, orange: 2 });
  assert.equal(s.qn, 2);
  assert.equal(ws.game.quests.book.qn, 2);
  assert.deepEqual([s.cbCount, s.cbDoneCount], [2, 1]);
  const row = s.quests.find((q) => q.id === 9101);
  assert.deepEqual(
    { name: row.name, grade: row.grade, finishNpc: row.finishNpc, finishNpcName: row.finishNpcName, finishMapId: row.finishMapId, done: row.done },
    { name: 'Diệt Sói Xám', grade: 3, finishNpc: 568, finishNpcName: 'Bảng Nhiệm Vụ Treo Thưởng', finishMapId: 9, done: false },
  );
  assert.deepEqual(row.reqs.map((q) => [q.kind, q.have, q.need]), [['kill', 2, 3]]);
  for (const k of ['xcds', 'otherQuests', 'merchant', 'petFusion', 'parallelSoul']) assert.ok(k in s, k);
  assert.doesNotThrow(() => JSON.stringify(r));
});

test('the held-quest counter is corrected to the real list size', () => {
  const bot = createBot({}, { clock: createVirtualClock() });
  const questList = new Map(Array.from({ length: 26 }, (_, i) => [i + 1, { data: { id: i + 1, type: 2 } }]));
  const book = { questList, qn: 24 };
  const s = bot.collectStats({ game: { quests: { book }, player: {} } });
  assert.equal(s.qn, 26);
  assert.equal(book.qn, 26);
});

test('bag scan counts slots the game skips and reports unresolved ones', async () => {
  const bot = createBot({}, { clock: createVirtualClock() });
  const ws = {
    game: {
      itemNum: () => 2,
      slots: {
        all: [{ id: 1, tid: 1036, stackNum: 2 }],
        bySid: new Map([[2, { sid: 2, itemId: 902, num: 3 }], [1, { id: 1, tid: 1036, stackNum: 2 }]]),
        list: { 3: { id: 3, itemId: 903, count: 1 } },
      },
      data: { get: (type, id) => (id === 902 ? { tid: 1036 } : null) },
    },
  };
  assert.equal(bot.merchantBagRows(ws).length, 3);
  assert.deepEqual(bot.fusionBagScan(ws, 1036), { count: 5, itemNum: 2, direct: 5, unresolved: 1 });

  // The practice world's unloaded transport slots: the game's count misses them.
  const ctx = await botInWorld({ params: { unloadedSlots: 1, charms: 4 } });
  const scan = ctx.bot.fusionBagScan(ctx.ws(), 1036);
  assert.equal(scan.itemNum, 0);
  assert.equal(scan.direct, 4);
  assert.equal(scan.count, 4);
});

test('shop slots read long and short keys, drop bad and duplicate slots', () => {
  const bot = createBot({}, { clock: createVirtualClock() });
  const ws = {
    game: {
      shops: {
        slotsOf: (id) => (id === 67 ? [{ id: 1, sid: 67, i: 1036, g: 1000, a: 5 }, { id: 2, sid: 67, itemId: 2947, gold: 3000 }] : null),
        byId: { x: { id: 1, sid: 67, i: 1036 }, y: { id: 3, sid: 123, itemId: 0 } },
        rows: { cols: ['id', '_key', 'i', 'm', 'p'], rows: [[4, 9, 2001, 50, 7]] },
      },
    },
  };
  const slots = bot.fusionShopSlots(ws);
  assert.deepEqual(slots, [
    { id: 1, sid: 67, itemId: 1036, gold: 1000, money: 0, point: 0, amount: 5 },
    { id: 2, sid: 67, itemId: 2947, gold: 3000, money: 0, point: 0, amount: -1 },
    { id: 4, sid: 9, itemId: 2001, gold: 0, money: 50, point: 7, amount: -1 },
  ]);
});

test('pet bag, templates and the table-row reader', () => {
  const bot = createBot({}, { clock: createVirtualClock() });
  const pets = (count, max) => ({ game: { pets: { count }, player: { petMaxNum: max } } });
  const cases = [[pets(20, 20), true], [pets(20, 0), false], [pets(3, 20), false], [{ game: { pets: { list: () => [1, 2] }, player: { petMaxNum: 2 } } }, true]];
  for (const [ws, full] of cases) assert.equal(bot.petBagInfo(ws).full, full);

  const tpl = { item: { byId: new Map([[5, { id: 5, name: 'Kiếm' }]]) } };
  const ws = { game: { data: { templates: tpl, get: (t, id) => (id === 9 ? { template: { id: 9, name: 'Live' } } : null) } } };
  assert.equal(bot.fusionTemplate(ws, 'item', 9).name, 'Live');
  assert.equal(bot.fusionTemplate(ws, 'item', 5).name, 'Kiếm');
  assert.equal(bot.fusionTemplate(ws, 'item', 6), undefined);

  const rows = (t) => bot.mystreNormalizeRecipes(t).map((r) => r.id);
  assert.deepEqual(rows({ byId: { 7: { name: 'a' }, x: { name: 'b' }, 8: { id: 3 } } }), [7, 3]);
  assert.deepEqual(rows({ byId: {}, byType: { 1: [{ id: 4 }], 2: new Map([[1, { id: 5 }]]) } }), [4, 5]);
  assert.deepEqual(rows(null), []);
  assert.deepEqual(rows([{ id: 1 }, 7, { id: -1 }]), [1]);
  const failing = { ids: () => [1, 2, 3], get: (id) => { if (id === 3) throw new Error('x'); return { id }; } };
  assert.deepEqual(rows(failing), [1, 2], 'a failure keeps the rows read so far');
});

test('shop slots of the practice world shop are read as the game lists them', async () => {
  const { bot, ws } = await botInWorld();
  assert.deepEqual(bot.fusionShopSlots(ws()), [
    { id: 1, sid: 67, itemId: 1036, gold: 1000, money: 0, point: 0, amount: -1 },
    { id: 2, sid: 67, itemId: 731, gold: 0, money: 200, point: 0, amount: 5 },
    { id: 3, sid: 67, itemId: 2947, gold: 0, money: 0, point: 30, amount: 2 },
    { id: 6701, sid: 67, itemId: 7301, gold: 1788, money: 0, point: 0, amount: -1 },
    { id: 6702, sid: 67, itemId: 7303, gold: 900, money: 0, point: 0, amount: -1 },
    { id: 6703, sid: 67, itemId: 7302, gold: 18888, money: 0, point: 0, amount: -1 },
    { id: 12301, sid: 123, itemId: 7302, gold: 0, money: 5000, point: 0, amount: -1 },
    { id: 12302, sid: 123, itemId: 7304, gold: 0, money: 2000, point: 0, amount: -1 },
    { id: 11, sid: 68, itemId: 3003, gold: 0, money: 300, point: 0, amount: 10 },
    { id: 12, sid: 68, itemId: 3004, gold: 50, money: 0, point: 0, amount: 5 },
    { id: 13, sid: 68, itemId: 7306, gold: 0, money: 3000, point: 0, amount: 3 },
    { id: 21, sid: 88, itemId: 3315, gold: 0, money: 500, point: 0, amount: -1 },
    { id: 22, sid: 88, itemId: 3315, gold: 2, money: 0, point: 0, amount: -1 },
  ]);
});
