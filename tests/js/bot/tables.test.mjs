import test from 'node:test';
import assert from 'node:assert/strict';
import { botInWorld, settle } from './practice_fixture.mjs';
import { createBot } from '../../../assets/bot/index.js';
import { createVirtualClock } from '../../../practice/clock.js';
import { convertExport } from '../../../assets/bot/data/convert_export.mjs';

// One set of records handed out in every shape the game uses.
const RECORDS = [
  { id: 11, name: 'Alpha', mapId: 20 },
  { id: 12, name: 'Beta', mapId: 21 },
];
const SHAPES = {
  'packed at the top': () => ({ cols: ['id', 'name', 'mapId'], rows: RECORDS.map((r) => [r.id, r.name, r.mapId]) }),
  'packed under packed': () => ({ packed: { cols: ['id', 'name', 'mapId'], rows: RECORDS.map((r) => [r.id, r.name, r.mapId]) } }),
  'ids() and get()': () => { const m = new Map(RECORDS.map((r) => [r.id, r])); return { ids: () => [...m.keys()], get: (id) => m.get(id) }; },
  'byId map': () => ({ byId: new Map(RECORDS.map((r) => [r.id, r])) }),
  'map-like': () => new Map(RECORDS.map((r) => [r.id, r])),
  'array of records': () => RECORDS.map((r) => ({ ...r })),
  'plain object keyed by id': () => Object.fromEntries(RECORDS.map((r) => [r.id, r])),
  'keyed object without ids': () => Object.fromEntries(RECORDS.map(({ id, ...rest }) => [id, rest])),
};

test('every table shape reads alike', () => {
  const bot = createBot({}, { clock: createVirtualClock() });
  for (const [name, make] of Object.entries(SHAPES)) {
    bot.cachedNpcTable = make();
    const npc = bot.npcTableRows().map((r) => [r.id, r.name]);
    assert.deepEqual(npc, [[11, 'Alpha'], [12, 'Beta']], `npc rows: ${name}`);
    assert.equal(bot.npcTableRow(12).name, 'Beta', `npc row: ${name}`);
    bot.cachedCreatures = make();
    assert.deepEqual(bot.creatureRows({}).map((r) => [r.id, r.name]), [[11, 'Alpha'], [12, 'Beta']], `creature rows: ${name}`);
    assert.deepEqual(bot.mystreNormalizeRecipes(make()).map((r) => [r.id, r.name]), [[11, 'Alpha'], [12, 'Beta']], `table rows: ${name}`);
  }
});

test('map-creature tables normalise to map id -> distinct creature ids', () => {
  const bot = createBot({}, { clock: createVirtualClock() });
  const want = [[20, [101, 102]], [21, [103]]];
  const cases = {
    packed: { packed: { cols: ['key', 'map_id', 'creature_id'], rows: [[1, 20, 101], [2, 20, 102], [3, 20, 101], [4, 21, 103], [5, 0, 9]] } },
    pairs: [[20, 101], [20, 102], [21, 103], [21, -1]],
    records: [{ mapId: 20, creatureId: 101 }, { map: 20, cid: 102 }, { _key: 21, value: 103 }],
    'object of lists': { 20: [101, 102], 21: 103 },
    'map of records': new Map([[20, [{ value: 101 }, { value: 102 }]], [21, { creatureId: 103 }]]),
    byId: { byId: { 20: [101, 102, 102], 21: [103] } },
  };
  for (const [name, tbl] of Object.entries(cases)) {
    assert.deepEqual([...bot.normalizeMapCreatures(tbl)], want, name);
  }
});

test('ensureTables loads the live tables with bounded waits and retries an empty NPC table after 30 s', async () => {
  const clock = createVirtualClock();
  const bot = createBot({}, { clock });
  let npcCalls = 0;
  let npcRows = [];
  const ws = {
    game: { quests: {} },
    ui: {
      loadNpcTable: () => { npcCalls++; return Promise.resolve({ cols: ['id', 'posMapId'], rows: npcRows }); },
      table: () => null,
      loadMapCreatures: () => new Promise(() => {}), // hangs
      loadCreatures: () => { throw new Error('not loaded'); },
      loadQuestTables: () => ({ awardOf: () => [] }),
    },
  };
  const t0 = clock.now();
  await settle(clock, bot.ensureTables(ws));
  assert.ok(clock.now() - t0 >= 8_000 && clock.now() - t0 < 9_000, 'the hanging load is cut at 8 s');
  assert.equal(bot.cachedNpcTable, null);
  assert.equal(bot.cachedMapCreatures, null);
  assert.equal(bot.cachedCreatures, null);
  assert.ok(ws.game.quests.tables);
  assert.equal(bot.npcMapId(573), 40, 'lookups answer from the embedded table meanwhile');

  npcRows = [[573, 55]];
  await settle(clock, bot.ensureTables(ws));
  assert.equal(npcCalls, 1, 'no retry before 30 s');
  await clock.advance(30_000);
  await settle(clock, bot.ensureTables(ws));
  assert.equal(npcCalls, 2);
  assert.equal(bot.npcMapId(573), 55);
  assert.equal(bot.npcTableRetryAt, 0);
  assert.equal(clock.pendingTimers(), 0, 'no wait timer outlives its race');
});

test('ensureTables on the practice world fills the caches', async () => {
  const ctx = await botInWorld();
  const { bot, clock } = ctx;
  await settle(clock, bot.ensureTables(ctx.ws()));
  assert.ok(bot.npcTableRows().some((r) => r.id === 568 && r.posMapId === 9));
  assert.deepEqual(bot.cachedMapCreatures.get(20), [101, 102, 401], "the wild pet of the map is listed too");
  assert.ok(bot.creatureRows(ctx.ws()).some((r) => r.id === 166 && r.name === 'Thủ Lĩnh Khổng Lồ'));
  assert.equal(bot.mapNameOf(ctx.ws(), 27), 'Trầm Thụy Lâm');
  assert.equal(bot.mapInfoOf(ctx.ws(), 55).airSafe, true);
  assert.equal(bot.isFieldMonsterMap(ctx.ws(), 9), false);
  assert.equal(bot.isFieldMonsterMap(ctx.ws(), 61), true);
});

test('lookups fall back from live rows to the embedded tables to neutral values', () => {
  const bot = createBot({}, { clock: createVirtualClock() });
  bot.cachedNpcTable = [{ id: 570, posMapId: 200, name: 'Wanderer' }, { id: 9999, posMapId: 200 }, { id: 571, posMapId: 27 }];
  bot.cachedMapCreatures = new Map([[9, [101]], [300, [101]], [150, [101]]]);
  const cases = [
    ['NPC with map 200 takes the embedded map', () => bot.npcMapId(570), 20],
    ['live map wins', () => bot.npcMapId(571), 27],
    ['unknown NPC without map', () => bot.npcMapId(9999), 0],
    ['creature maps: no city maps, up to 200 first', () => bot.findMapsForCreature(101), [20, 150, 300]],
    ['embedded creature name', () => bot.authCreatureName(201), 'Điêu Ưng'],
    ['embedded creature flies', () => bot.authCreatureFly(201), true],
    ['item name under type 29 by default', () => bot.authItemName(undefined, 1335), 'Lệnh Kỳ Cam'],
    ['item name falls back to type 29', () => bot.authItemName(19, 1036), 'Phù Dịch Chuyển'],
    ['unknown map name', () => bot.mapNameOf({}, 4242), 'Map #4242'],
    ['embedded map name', () => bot.mapNameOf({}, 21), 'Hắc Phong Lĩnh'],
    ['embedded NPC row', () => bot.authNpcRow(572).shopId, 67],
    ['no NPC row', () => bot.authNpcRow(1), null],
  ];
  for (const [name, fn, want] of cases) assert.deepEqual(fn(), want, name);
});

test('the converter reads an export with loose column names', () => {
  const { db, fallbacks } = convertExport({
    tables: {
      map: { cols: ['id', 'name', 'kind'], rows: [[1, 'Town', 'city'], [2, 'Woods', 'field']] },
      map_creature: { cols: ['map_id', 'creature_id'], rows: [[2, 7], [1, 7]] },
      creature: { cols: ['id', 'n', 'fly'], rows: [[7, 'Wolf', 0]] },
      npc: { cols: ['nid', 'mapId', 'x', 'y', 'name', 'type', 'subType', 'shopId'], rows: [[5, 1, 10, 20, 'Guard', 1, 'quest', 0]] },
      quest_require: { cols: ['quest_id', 'kind', 'type', 'itemId', 'num', 'q'], rows: [[900, 2, 0, 7, 3, 0]] },
      item_template: { cols: ['id', 'name', 'password'], rows: [[3, 'Herb', null]] },
    },
  });
  assert.deepEqual(db.cityMaps, [1]);
  assert.deepEqual(db.monsterMaps, [2]);
  assert.deepEqual(db.creatures[7], ['Wolf', 0, [2, 1]]);
  assert.deepEqual(db.npcs[5], [1, 10, 20, 'Guard', 1, 'quest', 0]);
  assert.deepEqual(db.questReqs[900], [[2, 29, 7, 3, 0]]);
  assert.equal(db.itemNames['29:3'], 'Herb');
  assert.equal(fallbacks.npcMaps[5], 1);
});
