// The boss NPCs of the loop quests and of a few side quests: Trừ Ma bosses that roam their map
// and are met only in the air, a boss of the flying-boss map 88, the five Ma Thần of Thần Tu
// (each on the channel the child was taken on, at the place the child names), and an item
// boss that holds a side quest's item. `roaming` NPCs are in the NPC table but shown only by
// their rules, never as fixed NPCs.

export const AIR_BOSS_MAP_88 = { id: 88, name: 'Thiên Không Thành', kind: 'sky', width: 2400, height: 1600, flyable: true, airSafe: true, spawn: [600, 800], links: [10] };
export const LOOP_BOSS_MAPS = [AIR_BOSS_MAP_88];

// path: the loop a roaming boss flies along, in game units.
export const AIR_BOSSES = [
  { npcId: 2168, creature: 1875, name: 'Viễn Cổ Cự Ma', mapId: 27, level: 60, path: [[1900, 500], [2400, 1300], [1500, 1400], [1100, 700]] },
  { npcId: 2169, creature: 1876, name: 'Viễn Cổ Cự Thú', mapId: 27, level: 60, path: [[700, 1300], [1300, 1500], [900, 400]] },
  { npcId: 1173, creature: 837, name: 'Thủ Lĩnh Phi Ma', mapId: 10, level: 60, path: [[2000, 1300], [2300, 500], [1700, 400]] },
  { npcId: 2881, creature: 881, name: 'Thiên Không Ma Tướng', mapId: 88, level: 40, path: [[1700, 900], [1900, 500]], subType: '4014' },
];
const MA_THAN = ['Ám', 'Phong', 'Địa', 'Thủy', 'Hỏa'];
// Ma Thần n stands at its child's place; the children name it in their text.
const MA_THAN_PLACES = [[20, 1500, 900], [21, 1800, 1100], [27, 2000, 800], [40, 900, 1100], [20, 500, 1300]];
export const THAN_TU_BOSSES = MA_THAN.map((e, i) => ({
  npcId: 1158 + i, creature: 801 + i, questId: 7661 + i, name: 'Thượng Cổ Ma Thần', creatureName: `Ma Thần【${e}】`,
  mapId: MA_THAN_PLACES[i][0], x: MA_THAN_PLACES[i][1], y: MA_THAN_PLACES[i][2], level: 55,
}));
export const ITEM_BOSS = { npcId: 576, creature: 167, name: 'Yêu Vương Giữ Ngọc', questId: 4013, itemId: 3005, mapId: 40, x: 600, y: 1200 };

export const LOOP_BOSS_NPCS = [
  ...AIR_BOSSES.map((b) => ({ id: b.npcId, name: b.name, mapId: b.mapId, x: b.path[0][0], y: b.path[0][1], type: 20, subType: b.subType || 'boss', shopId: 0, level: b.level, layer: 3, roaming: true })),
  ...THAN_TU_BOSSES.map((b) => ({ id: b.npcId, name: b.name, mapId: b.mapId, x: b.x, y: b.y, type: 20, subType: String(b.questId), shopId: 0, level: b.level, layer: 1, roaming: true })),
  // The item boss is an ordinary quest boss NPC (dialog, challenge, fight); its item drops from the fight.
  { id: ITEM_BOSS.npcId, name: ITEM_BOSS.name, mapId: ITEM_BOSS.mapId, x: ITEM_BOSS.x, y: ITEM_BOSS.y, type: 20, subType: String(ITEM_BOSS.questId), shopId: 0, battle: [ITEM_BOSS.creature], questBoss: true, level: 30 },
];
export const LOOP_BOSS_CREATURES = [
  { id: 1875, name: 'Viễn Cổ Cự Ma', level: 60, flying: 1, maps: [] },
  { id: 1876, name: 'Viễn Cổ Cự Thú', level: 60, flying: 1, maps: [] },
  { id: 837, name: 'Phi Ma Thủ Lĩnh', level: 60, flying: 1, maps: [] },
  { id: 881, name: 'Thiên Không Ma Tướng', level: 40, flying: 1, maps: [] },
  ...THAN_TU_BOSSES.map((b) => ({ id: b.creature, name: b.creatureName, level: b.level, flying: 0, maps: [] })),
  { id: ITEM_BOSS.creature, name: 'Yêu Vương', level: 30, flying: 0, maps: [] },
];
export const LOOP_BOSS_ITEMS = [{ id: ITEM_BOSS.itemId, name: 'Ngọc Yêu Vương', stack: 99 }];

// Side quests whose target is a boss NPC: the item boss, and the air boss of map 88.
export const BOSS_SIDE_QUESTS = [
  { id: ITEM_BOSS.questId, type: 4, name: 'Ngọc Của Yêu Vương', minLevel: 1, startNpc: 569, finishNpc: 569, items: [[ITEM_BOSS.itemId, 1]],
    award: [[2001, 1]], info: 'Yêu Vương ở Cự Nhân Cốc giữ viên Ngọc Yêu Vương, hãy đánh bại hắn lấy ngọc.' },
  { id: 4014, type: 4, name: 'Hạ Ma Tướng Thiên Không', minLevel: 1, startNpc: 569, finishNpc: 569, kills: [[881, 1]],
    award: [[2001, 1]], info: 'Ma Tướng bay trên trời Thiên Không Thành, hãy khiêu chiến hắn.', pos: { map: 88, name: 'Thiên Không Ma Tướng' } },
];
