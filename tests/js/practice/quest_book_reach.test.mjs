// The default world can finish what its default character is offered: every newcomer, main,
// side and growth quest the character can reach (level, prerequisites) names creatures, pets,
// items and NPCs the world has and a player can get to. Read from the world's own data; a new
// quest whose target the world lacks fails here unless it is listed below with its reason.
import test from 'node:test';
import assert from 'node:assert/strict';
import { createVirtualClock } from '../../../practice/clock.js';
import { createPracticeWorld } from '../../../practice/index.js';
import { MAPS, NPCS, CREATURES, ITEMS, SHOPS } from '../../../practice/server/data.js';
import { BOOK_QUESTS, DROP_TABLE, QUEST_LOOT } from '../../../practice/server/quest_book_data.js';
import { AIR_BOSSES, ITEM_BOSS } from '../../../practice/server/loop_boss_data.js';
import { PET_BAGS } from '../../../practice/server/pet_fusion_data.js';
import { CATCH_LEVEL_GAP } from '../../../practice/server/pet_battle.js';
import { enterWorld } from './helpers.mjs';

const STORY_TYPES = [1, 2, 4, 10];
// Offered only above the default character's level, on purpose.
const ABOVE_DEFAULT_LEVEL = {
  2004: 'the main chain goes on at level 50',
  4010: 'its NPC stands in the secret passage, which only a walk through Hắc Phong Lĩnh reaches',
};
// In the book, but a player's tool is not meant to finish them.
const IMPOSSIBLE_BY_DESIGN = {
  4005: 'a key-formula quest (the item-recipe kind is left to the player)',
  4007: 'a friendship quest: there are no other players to befriend',
};

const mapOf = new Map(MAPS.map((m) => [m.id, m]));
const npcOf = new Map(NPCS.map((n) => [n.id, n]));
const creatureOf = new Map(CREATURES.map((c) => [c.id, c]));
const itemIds = new Set(ITEMS.map((i) => i.id));
const teleportable = (mapId) => !!mapOf.get(mapId) && !mapOf.get(mapId).noTeleport;
const shopItems = new Set(Object.values(SHOPS).flat().map((r) => r.itemId));

function defaultWorld() {
  const world = createPracticeWorld({ clock: createVirtualClock(), scenario: 'normal' });
  const demo = world.server.accounts.get(world.cfg.accountList[0].email);
  return { cfg: world.cfg, level: world.server.characters.get(demo.characterIds[0]).level };
}

// Where a creature is met: on a map it lives on (the ground of a field map, the air of a sky
// map), or in the fight of an NPC that stands on a map.
function meetingMaps(c) {
  const maps = c.maps.filter((id) => mapOf.get(id)?.kind === (c.flying > 0 ? 'sky' : 'field'));
  const fighters = NPCS.filter((n) => (n.battle || []).includes(c.id) || n.creature === c.id).map((n) => n.mapId);
  const air = AIR_BOSSES.filter((b) => b.creature === c.id).map((b) => b.mapId);
  return [...maps, ...fighters, ...air].filter(teleportable);
}

/** What keeps quest `t` from being finished in this world, as a list of texts (empty: nothing). */
function gapsOf(t, { cfg, level, reachable }) {
  const gaps = [];
  for (const npcId of new Set([t.startNpc, t.finishNpc].filter((id) => id > 0))) {
    const npc = npcOf.get(npcId);
    if (!npc) gaps.push(`NPC ${npcId} does not exist`);
    else if (!teleportable(npc.mapId)) gaps.push(`NPC ${npcId} stands on map ${npc.mapId}, which no teleport reaches`);
  }
  for (const [cid] of t.kills || []) {
    const c = creatureOf.get(cid);
    if (!c) gaps.push(`creature ${cid} does not exist`);
    else if (!meetingMaps(c).length) gaps.push(`creature ${cid} is met on no map a teleport reaches`);
  }
  for (const [pid] of t.pets || []) {
    const c = creatureOf.get(pid);
    if (!c || !c.pet) { gaps.push(`pet ${pid} does not exist`); continue; }
    const wild = cfg.petShare > 0 && c.maps.some((id) => teleportable(id) && mapOf.get(id).kind === 'field');
    const catchable = c.level - CATCH_LEVEL_GAP < level;
    const bag = PET_BAGS.some((b) => b.species.includes(pid) && shopItems.has(b.id));
    if (!(wild && catchable) && !bag) {
      gaps.push(`pet ${pid}: ${wild ? `lv ${c.level} cannot be caught at lv ${level}` : 'no wild pet on a map and no pet bag for sale'}`);
    }
  }
  const items = [...(t.items || []), ...(t.pre || []).filter((p) => p.kind === 1).map((p) => [p.itemId, p.num || 1])];
  for (const [id] of items) {
    if (!itemIds.has(id)) { gaps.push(`item ${id} does not exist`); continue; }
    const sources = [
      (t.delivery || []).some(([d]) => d === id),
      shopItems.has(id),
      Object.entries(DROP_TABLE).some(([cid, rows]) => rows.some((r) => r.itemId === id) && meetingMaps(creatureOf.get(Number(cid))).length),
      Object.entries(QUEST_LOOT).some(([key, loot]) => key === `${t.id}:${id}` && loot.creatures.some((c) => meetingMaps(creatureOf.get(c)).length)),
      ITEM_BOSS.itemId === id && ITEM_BOSS.questId === t.id && teleportable(ITEM_BOSS.mapId),
      BOOK_QUESTS.some((q) => q.id !== t.id && reachable.has(q.id) && (q.award || []).some(([a]) => a === id)),
    ];
    if (!sources.some(Boolean)) gaps.push(`item ${id} has no source`);
  }
  const cond = /cấp độ lên đến\s*(\d+)/u.exec(t.name);
  if (cond && Number(cond[1]) > level) gaps.push(`asks for level ${cond[1]}, and the world has no levelling`);
  return gaps;
}

test('every story quest the default character can reach has its targets in the default world', () => {
  const { cfg, level } = defaultWorld();
  assert.ok(level > 0);
  const book = BOOK_QUESTS.filter((q) => STORY_TYPES.includes(q.type) && (!cfg.bookIds.length || cfg.bookIds.includes(q.id)));
  const byId = new Map(book.map((q) => [q.id, q]));
  for (const id of [...Object.keys(ABOVE_DEFAULT_LEVEL), ...Object.keys(IMPOSSIBLE_BY_DESIGN)].map(Number)) {
    assert.ok(byId.has(id), `listed quest ${id} is no longer in the default book`);
  }

  // Reachable: offered at the default level, every prerequisite quest reachable and finishable.
  const reachable = new Set();
  for (let grew = true; grew;) {
    grew = false;
    for (const q of book) {
      if (reachable.has(q.id) || q.minLevel > level || IMPOSSIBLE_BY_DESIGN[q.id]) continue;
      const pre = (q.pre || []).filter((p) => p.kind === 2).map((p) => p.itemId);
      if (pre.every((id) => reachable.has(id))) { reachable.add(q.id); grew = true; }
    }
  }
  // Every problem at once, so one run names every gap.
  const problems = [];
  for (const q of book) {
    if (IMPOSSIBLE_BY_DESIGN[q.id]) continue;
    const aboveLevel = q.minLevel > level;
    if (aboveLevel !== !!ABOVE_DEFAULT_LEVEL[q.id]) {
      problems.push(`${q.id} "${q.name}": minLevel ${q.minLevel} at default level ${level}, ${aboveLevel ? 'not listed as above the level' : 'listed as above the level, yet offered'}`);
    }
    if (aboveLevel) continue;
    if (!reachable.has(q.id)) { problems.push(`${q.id} "${q.name}": its prerequisites are out of reach`); continue; }
    for (const g of gapsOf(q, { cfg, level, reachable })) problems.push(`${q.id} "${q.name}": ${g}`);
  }
  assert.deepEqual(problems, []);
});

test('the check itself finds each kind of gap', () => {
  const { cfg, level } = defaultWorld();
  const reachable = new Set(BOOK_QUESTS.map((q) => q.id));
  const base = { id: 9999, type: 4, name: 'x', minLevel: 1, startNpc: 569, finishNpc: 569 };
  const cases = [
    [{}, null, []],
    [{ startNpc: 575 }, null, ['NPC 575 stands on map 61']],
    [{ finishNpc: 1 }, null, ['NPC 1 does not exist']],
    [{ kills: [[301, 1]] }, null, ['creature 301 is met on no map']],
    [{ kills: [[166, 1]] }, null, []],
    [{ kills: [[881, 1]] }, null, []],
    [{ pets: [[401, 1]] }, { petShare: 0 }, ['pet 401: no wild pet on a map']],
    [{ pets: [[401, 1]] }, null, []],
    [{ pets: [[402, 1]] }, null, []],
    [{ pets: [[403, 1]] }, { petShare: 0 }, []],
    [{ items: [[3001, 1]] }, null, []],
    [{ items: [[3004, 1]] }, null, []],
    [{ items: [[850, 1]] }, null, ['item 850 has no source']],
    [{ items: [[850, 1]], delivery: [[850, 1]] }, null, []],
    [{ name: 'Rèn Luyện: cấp độ lên đến 99' }, null, ['asks for level 99']],
  ];
  for (const [extra, cfgOver, want] of cases) {
    const gaps = gapsOf({ ...base, ...extra }, { cfg: { ...cfg, ...(cfgOver || {}) }, level, reachable });
    assert.equal(gaps.length, want.length, `${JSON.stringify(extra)}: ${gaps.join('; ')}`);
    want.forEach((w, i) => assert.ok(gaps[i].startsWith(w), `${JSON.stringify(extra)}: ${gaps[i]}`));
  }
  // A pet above the catch gap is a gap unless it has a bag for sale.
  assert.deepEqual(gapsOf({ ...base, pets: [[402, 1]] }, { cfg, level: 20, reachable }), ['pet 402: lv 30 cannot be caught at lv 20']);
});

test('on the default world a patrol battle on Rừng Trúc holds Thỏ Ngọc often enough to catch two', async () => {
  const { world, ch } = await enterWorld({}, { scenario: 'normal' });
  const map = world.server.mapById.get(20);
  const met = Array.from({ length: 400 }, () => world.server.petBattle.encounter(ch, map)).filter(Boolean);
  assert.ok(met.length > 60 && met.length < 200, `${met.length} of 400 battles`);
  assert.ok(met.every((p) => p.id === 401 && p.level >= 8 && p.level <= 14));
  // The quick world keeps its battles free of pets unless a test asks for them.
  const quick = await enterWorld();
  assert.equal(quick.world.server.petBattle.encounter(quick.ch, map), null);
});

test('the phoenix of quest 2012 comes from its bag: bought for silver at the quest shop, opened, handed in', async () => {
  const { ws, ch, server, settle, clock } = await enterWorld({ book: '2012' });
  const shop = server.npcById.get(574);
  ch.mapId = shop.mapId; ch.x = shop.x; ch.y = shop.y;
  const silver = ch.money;
  ws.game.net.notify('openShopDirect', [68]);
  await clock.advance(300);
  assert.equal((await settle(ws.net.call('buyAmountItemClient', [13, 1]))).f, true);
  assert.equal(ch.money, silver - 3000);
  const row = ch.bag.find((s) => s.tid === 7306);
  assert.ok(row, 'the bag is in the bag');
  assert.equal((await settle(ws.net.call('useItem', [1, -1, row.sid]))).f, true);
  assert.deepEqual(ch.pets.filter((p) => p.tid === 403).map((p) => p.petName), ['Phượng Hoàng Dung Hợp']);

  const giver = server.npcById.get(569);
  ch.mapId = giver.mapId; ch.x = giver.x; ch.y = giver.y;
  assert.deepEqual(await settle(ws.net.call('takeQuest', [2012])), { f: true });
  await clock.advance(1200);
  assert.equal((await settle(ws.net.call('finishQuest', [2012, -1, 569]))).f, true);
  assert.equal(server.ledger.petsHandedIn, 1);
});
