// The loop quests' content: the loop rows, their NPCs and map, and the child quests (type 7)
// a loop NPC hands out one at a time.

export const QUEST_TYPE_LOOP = 7;
export const TRU_MA_LOOP_ID = 16;
export const THAN_TU_LOOP_ID = 7;
export const DAY_S = 24 * 3600;

export const LOOPS = [
  { id: TRU_MA_LOOP_ID, name: 'Vòng Trừ Ma', nid: 3, num: 10, minLevel: 50, maxLevel: 0, refresh: DAY_S, team: 0 },
  { id: THAN_TU_LOOP_ID, name: 'Vòng Thần Tu', nid: 929, num: 10, minLevel: 50, maxLevel: 0, refresh: 600, team: 0 },
];
export const LOOP_ITEMS = [
  { id: 5261, name: 'Chứng Nhận Tịnh Hóa', stack: 1 },
  ...[['Bàn Địa', 3260], ['Liêu Vân', 3261], ['Linh Vũ', 3262], ['Thiên Khung', 3263], ['Huyền Lâm', 3264], ['Lưu Hỏa', 3265]]
    .map(([n, id]) => ({ id, name: `Dược Liệu Quý ${n}`, stack: 99 })),
];
// The rare herbs of the six clan lands: one herb NPC per land, one herb child per herb.
export const THAN_TU_HERBS = [
  { questId: 7672, itemId: 3260, npcId: 1681, mapId: 12, x: 980, y: 620, name: 'Dược Liệu Quý Bàn Địa' },
  { questId: 7673, itemId: 3261, npcId: 1682, mapId: 13, x: 310, y: 1260, name: 'Dược Liệu Quý Liêu Vân' },
  { questId: 7674, itemId: 3262, npcId: 1683, mapId: 11, x: 780, y: 520, name: 'Dược Liệu Quý Linh Vũ' },
  { questId: 7675, itemId: 3263, npcId: 1684, mapId: 32, x: 370, y: 940, name: 'Dược Liệu Quý Thiên Khung' },
  { questId: 7676, itemId: 3264, npcId: 1685, mapId: 39, x: 1700, y: 1280, name: 'Dược Liệu Quý Huyền Lâm' },
  { questId: 7677, itemId: 3265, npcId: 1686, mapId: 25, x: 430, y: 1540, name: 'Dược Liệu Quý Lưu Hỏa' },
];
export const THAN_TU_HERB_NPC_IDS = new Set(THAN_TU_HERBS.map((h) => h.npcId));
export const LOOP_MAPS = [
  { id: 30, name: 'Quyến Cố Thành', kind: 'city', width: 2600, height: 1800, flyable: true, airSafe: true, spawn: [1300, 900], links: [9] },
  // The clan lands where the rare herbs grow (map 12 is the lake's map, shared with fishing).
  ...[[11, 'Linh Vũ Tộc'], [13, 'Liêu Vân Tộc'], [25, 'Lưu Hỏa Tộc'], [32, 'Thiên Khung Tộc'], [39, 'Huyền Lâm Tộc']]
    .map(([id, name]) => ({ id, name, kind: 'city', width: 2600, height: 1800, flyable: true, airSafe: true, spawn: [1300, 900], links: [30] })),
];
export const LOOP_NPCS = [
  { id: 2333, name: 'Sứ Giả Thần Tu', mapId: 30, x: 1600, y: 1000, type: 1, subType: 'envoy', shopId: 0 },
  { id: 3, name: 'Quan Quân Nhu', mapId: 9, x: 1700, y: 1250, type: 1, subType: 'loop', shopId: 0 },
  { id: 929, name: 'Thành Chủ Quyến Cố', mapId: 30, x: 1200, y: 800, type: 1, subType: 'loop', shopId: 0 },
  ...THAN_TU_HERBS.map((h) => ({ id: h.npcId, name: h.name, mapId: h.mapId, x: h.x, y: h.y, type: 1, subType: 'herb', shopId: 0 })),
];

// Ten children per loop, hunts on the ground near the cities, turned in at the loop NPC.
const child = (loop, n, id, nid, kills) => ({
  id, type: QUEST_TYPE_LOOP, subType: `7-${loop}`,
  name: loop === TRU_MA_LOOP_ID ? `Trừ Ma ${n}: Diệt yêu quái` : `Thần Tu: Tuần tra ${kills[0][0] === 101 ? 'rừng sói' : 'bãi heo'} ${id - 7677}`,
  minLevel: 1, startNpc: -1, finishNpc: nid, kills, award: [[2001, 1]], info: 'Diệt yêu quái quấy nhiễu bách tính.',
});
export const THAN_TU_ANSWER_NPC_ID = 2333;
export const THAN_TU_ANSWER_QUEST_ID = 7683;
export const THAN_TU_ANSWER_ITEM_ID = 5261;
// The envoy's child: three right answers earn the certificate, handed in at the loop NPC.
const ANSWER_CHILD = {
  id: THAN_TU_ANSWER_QUEST_ID, type: QUEST_TYPE_LOOP, subType: `7-${THAN_TU_LOOP_ID}`, name: 'Thần Tu: Chứng Nhận Tịnh Hóa',
  minLevel: 1, startNpc: -1, finishNpc: 929, items: [[THAN_TU_ANSWER_ITEM_ID, 1]], award: [[2001, 1]],
  info: 'Tới gặp Sứ Giả Thần Tu ở Quyến Cố Thành, trả lời đúng 3 câu hỏi.',
};
const HERB_CHILDREN = THAN_TU_HERBS.map((h) => ({
  id: h.questId, type: QUEST_TYPE_LOOP, subType: `7-${THAN_TU_LOOP_ID}`, name: `Thần Tu: Hái ${h.name}`,
  minLevel: 1, startNpc: -1, finishNpc: 929, items: [[h.itemId, 1]], award: [[2001, 1]],
  info: `Tới lãnh địa của tộc hái ${h.name} mang về cho Thành Chủ Quyến Cố.`,
}));
// Boss children: the third Trừ Ma child is the air boss of Trầm Thụy Lâm; the third and eighth
// Thần Tu children fight a Ma Thần at the place their text names (on the channel they were
// taken on). Hunt child 7680 names a place too, yet is an ordinary hunt of three.
const TRU_MA_BOSS_CHILD = {
  id: 7503, type: QUEST_TYPE_LOOP, subType: `7-${TRU_MA_LOOP_ID}`, name: 'Trừ Ma 3: Viễn Cổ Cự Ma', minLevel: 1, startNpc: -1, finishNpc: 3,
  kills: [[1875, 1]], award: [[2001, 1]], info: 'Viễn Cổ Cự Ma bay lượn trên trời Trầm Thụy Lâm, hãy hạ nó.',
};
const MA_THAN_TEXT = [['Ám', 'Rừng Trúc', 150, 90], ['Phong', 'Hắc Phong Lĩnh', 180, 110]];
const maThanChild = (n) => ({
  id: 7661 + n, type: QUEST_TYPE_LOOP, subType: `7-${THAN_TU_LOOP_ID}`, name: `Thần Tu: Phong Ấn Ma Thần【${MA_THAN_TEXT[n][0]}】`, minLevel: 1,
  startNpc: -1, finishNpc: 929, kills: [[801 + n, 1]], award: [[2001, 1]],
  info: `Ma Thần【${MA_THAN_TEXT[n][0]}】 hiện ở ${MA_THAN_TEXT[n][1]} tọa độ [${MA_THAN_TEXT[n][2]},${MA_THAN_TEXT[n][3]}], hãy tới phong ấn.`,
  pos: { map: n === 0 ? 20 : 21, name: `Ma Thần【${MA_THAN_TEXT[n][0]}】` },
});
const PLACED_HUNT = { ...child(THAN_TU_LOOP_ID, 5, 7680, 929, [[101, 3]]), pos: { map: 20, x: 800, y: 600, name: 'Sói Xám' } };
const thanTuChild = (i) => {
  if (i === 1) return ANSWER_CHILD;
  if (i === 2) return maThanChild(0);
  if (i === 7) return maThanChild(1);
  if (i === 4) return PLACED_HUNT;
  return child(THAN_TU_LOOP_ID, i + 1, 7678 + (i % 5), 929, [[i % 2 ? 102 : 101, 1]]);
};
// A Thần Tu loop: a hunt, the envoy's questions, a Ma Thần, hunts, the herb (chosen by the
// world's settings) sixth, another Ma Thần eighth. `herbFirst` puts the herb first and a plain
// hunt third, so a short loop holds a herb and no boss.
export const thanTuChildren = (herbQuestId = 7672, herbFirst = false) => {
  const herb = HERB_CHILDREN.find((c) => c.id === herbQuestId) || HERB_CHILDREN[0];
  const list = Array.from({ length: 10 }, (_, i) => thanTuChild(i));
  list[5] = herb;
  if (herbFirst) [list[0], list[2], list[5]] = [herb, list[0], list[2]];
  return list;
};
export const LOOP_CHILDREN = {
  [TRU_MA_LOOP_ID]: Array.from({ length: 10 }, (_, i) => (i === 2 ? TRU_MA_BOSS_CHILD : child(TRU_MA_LOOP_ID, i + 1, 7501 + i, 3, [[i % 2 ? 102 : 101, 1]]))),
  [THAN_TU_LOOP_ID]: thanTuChildren(),
};
// The envoy's question bank (the game's "answer" table): `r` is the right option's letter.
export const ANSWER_BANK = [
  { t: 'Thần Tu là vòng nhiệm vụ của thành nào?', a: 'Đông Huyền Thành', b: 'Quyến Cố Thành', c: 'Tinh Linh Thành', d: 'Thiên Không Thành', r: 'B' },
  { t: 'Dược liệu quý mọc ở đâu?', a: 'Trong thành', b: 'Dưới biển', c: 'Lãnh địa các tộc', d: 'Trên trời', r: 'C' },
  { t: 'Ma Thần có bao nhiêu vị?', a: '3', b: '4', c: '5', d: '6', r: 'C' },
];
// Quest templates, each id once (Thần Tu hunts repeat their five ids across the ten children).
export const LOOP_QUESTS = [...new Map([...Object.values(LOOP_CHILDREN).flat(), ...HERB_CHILDREN].map((q) => [q.id, q])).values()];
