import test from 'node:test';
import assert from 'node:assert/strict';
import { botInWorld, runStep } from './practice_fixture.mjs';
import { createBot } from '../../../assets/bot/index.js';
import { createVirtualClock } from '../../../practice/clock.js';
import { questTables, heldQuest } from '../../../practice/client/tables.js';
import { STATS_TAKEABLE_MAX_AGE_MS } from '../../../assets/bot/modes/quests/quest_rules.js';

const BOOK = '1001,2001,2002,2003,1298,4001,4002,4003';
const counts = (s) => ({
  main: s.otherQuests.main.canTake,
  side: s.otherQuests.side.canTake,
  tab: Object.fromEntries(s.otherQuests.availableTab.map((t) => [t.type, t.count])),
});

test('the statistics count the takeable quests as the game judges them, once for both readers', async () => {
  const ctx = await botInWorld({ params: { book: BOOK } });
  const ws = ctx.ws();
  const c = counts((await runStep(ctx, { running: false })).stats);
  assert.equal(c.main, ctx.bot.canTakeQuestsOfTypes(ws, [2, 1]).length);
  assert.equal(c.side, ctx.bot.canTakeQuestsOfTypes(ws, [4, 10]).length);
  assert.ok(c.main > 0 && c.side > 0);
  assert.equal(c.tab[2] + c.tab[1], c.main);
  assert.equal(c.tab[4] + c.tab[10], c.side);
});

// After the game stops offering anything, the next report must say so: at once when the level or
// the book changed, else once the counts are older than their bound.
test('the takeable counts follow the level, the book and time', async () => {
  const cases = [
    ['the level changes', (ctx) => { ctx.ws().player.level += 1; }],
    ['a quest enters the book', (ctx) => {
      const q = heldQuest(questTables(), { id: 9101, c: 1, k: [3], questKill: [{ creatureId: 101, num: 3 }], state: 1 });
      ctx.ws().game.quests.book.questList.set(q.id, q);
    }],
    ['nothing it keys on changes, but the bound passes', async (ctx) => { await ctx.clock.advance(STATS_TAKEABLE_MAX_AGE_MS); }],
  ];
  for (const [name, change] of cases) {
    const ctx = await botInWorld({ params: { book: BOOK } });
    const before = counts((await runStep(ctx, { running: false })).stats);
    assert.ok(before.main > 0, name);
    ctx.ws().game.quests.canTake = () => false;
    await change(ctx);
    const after = counts((await runStep(ctx, { running: false })).stats);
    assert.deepEqual([after.main, after.side], [0, 0], name);
  }
});

test('the NPC rows follow the table the bot holds', () => {
  const bot = createBot({}, { clock: createVirtualClock() });
  assert.deepEqual(bot.npcTableRows(), []);
  bot.cachedNpcTable = { cols: ['id', 'name', 'posMapId'], rows: [[568, 'Bảng', 9], [569, 'Sứ Giả', 9]] };
  assert.deepEqual(bot.npcTableRows().map((r) => r.id), [568, 569]);
  bot.cachedNpcTable = [{ id: 570, posMapId: 200, name: 'Wanderer' }];
  assert.deepEqual(bot.npcTableRows().map((r) => [r.id, r.name]), [[570, 'Wanderer']]);
  bot.cachedNpcTable = null;
  assert.deepEqual(bot.npcTableRows(), []);
});

test('flying maps are known by id and by their folded names and aliases', () => {
  const bot = createBot({}, { clock: createVirtualClock() });
  const ws = { templateId: 9, ui: { maps: [{ id: 27, name: 'Trầm Thụy Lâm' }, { id: 301, name: 'TRẦM THUỴ LÂM ' }, { id: 302, name: 'thien khong thanh' }, { id: 303, name: 'Rừng Trúc' }] } };
  // [map id, Trừ Ma flying boss map, flying monster map, flying boss map id]
  const cases = [
    [27, 'Trầm Thụy Lâm', false, null],
    [301, 'Trầm Thụy Lâm', false, null],
    [302, null, true, 88],
    [303, null, false, null],
  ];
  for (const [id, truMa, flying, boss] of cases) {
    assert.equal(bot.truMaFlyingBossMap(ws, id)?.name ?? null, truMa, `Trừ Ma boss map ${id}`);
    assert.equal(bot.isFlyingMonsterMap(ws, id), flying, `flying monsters ${id}`);
    assert.equal(bot.flyingBossMap(ws, id)?.id ?? null, boss, `flying boss ${id}`);
  }
});

test('folded names answer as the folding does and their store stays bounded', async () => {
  const { foldText } = await import('../../../assets/bot/services/util.js');
  const { FOLDED_NAMES_MAX } = await import('../../../assets/bot/services/tables.js');
  const bot = createBot({}, { clock: createVirtualClock() });
  for (const name of ['Đông Huyền Thành', '  Rada Thương Nhân ', 'ĐIÊU LINH THÔN', '', null, undefined, 42]) {
    assert.equal(bot.foldName(name), foldText(name), String(name));
    assert.equal(bot.foldName(name), foldText(name), `${name}, asked again`);
  }
  for (let i = 0; i < FOLDED_NAMES_MAX * 2 + 7; i++) assert.equal(bot.foldName(`Tên Số ${i}`), `ten so ${i}`);
  assert.ok(bot.foldedNames.size <= FOLDED_NAMES_MAX);
});
