// The practice world's static content: maps, NPCs, creatures, items and quest templates.
// Positions and sizes are game units (the game shows them divided by 10).
import { BOOK_ITEMS, BOOK_NPCS, BOOK_SHOPS } from './quest_book_data.js';

import { MERCHANT_ITEMS } from './merchant_data.js';
import { TOWER_MAPS, TOWER_NPCS, TOWER_PHANTOM } from './tower_data.js';
import { STAR_ITEMS, STAR_SHOP, STAR_SHOP_ID } from './star_data.js';
import { DESIGNATED_CREATURES, DESIGNATED_ITEMS, DESIGNATED_NPCS, DESIGNATED_TEMPLATES } from './designated_board_data.js';
import { LIFE_MAPS, LIFE_NPCS, LIFE_ITEMS } from './life_data.js';
import { LOOP_MAPS, LOOP_NPCS, LOOP_ITEMS } from './loop_data.js';
import { FUSION_NPCS, FUSION_ITEMS, GOLD_SHOP_PET_ROWS, JERY_SHOP_ID, JERY_SHOP_ROWS } from './pet_fusion_data.js';
import { LOOP_BOSS_MAPS, LOOP_BOSS_NPCS, LOOP_BOSS_CREATURES, LOOP_BOSS_ITEMS } from './loop_boss_data.js';

export const QUEST_TYPE_CALLBOARD = 9;
export const ST_CAN_FINISH = 104;
export const ST_ACCEPTED = 1;
export const MAX_QUEST_NUM = 25;
export const TBL_ITEM_TEMPLATE = 29;
export const CALLBOARD_NPC_ID = 568;
export const ITEM_CALLBOARD = [731, 1330, 1331, 1332, 1333, 1335];
export const TIMED_PASSES = [1515, 2946, 1363, 2948, 2949, 2950, 3722, 4942, 4941];
export const ITEM_TRANSPORT = 1036;
export const ITEM_TRANSPORT_SENIOR = 2947;

// kind: "city" (no monsters), "field" (monsters on the ground), "sky" (monsters met only in the air).
// noTeleport: no teleport reaches the map (the secret passages).
export const MAPS = [
  { id: 9, name: 'Đông Huyền Thành', kind: 'city', width: 3000, height: 2000, flyable: true, airSafe: true, spawn: [1400, 1100], links: [10, 20, 40] },
  { id: 10, name: 'Tinh Linh Thành', kind: 'city', width: 2600, height: 1800, flyable: true, airSafe: true, spawn: [1300, 900], links: [9, 27, 55] },
  { id: 20, name: 'Rừng Trúc', kind: 'field', width: 2400, height: 1600, flyable: true, airSafe: false, spawn: [400, 400], links: [9, 21] },
  { id: 21, name: 'Hắc Phong Lĩnh', kind: 'field', width: 2400, height: 1600, flyable: false, airSafe: false, spawn: [300, 800], links: [20, 61] },
  { id: 27, name: 'Trầm Thụy Lâm', kind: 'field', width: 2800, height: 1800, flyable: true, airSafe: false, spawn: [600, 600], links: [10] },
  { id: 40, name: 'Cự Nhân Cốc', kind: 'field', width: 2200, height: 1500, flyable: true, airSafe: false, spawn: [500, 700], links: [9] },
  { id: 55, name: 'Điêu Linh Thôn', kind: 'sky', width: 2600, height: 1800, flyable: true, airSafe: true, spawn: [800, 900], links: [10] },
  { id: 61, name: 'Mật Đạo 1', kind: 'field', width: 1800, height: 1200, flyable: false, airSafe: false, spawn: [200, 600], links: [21], noTeleport: true },
  ...TOWER_MAPS,
  ...LIFE_MAPS,
  ...LOOP_MAPS,
  ...LOOP_BOSS_MAPS,
];

// battle: creature ids an NPC fights when clicked.
export const NPCS = [
  { id: CALLBOARD_NPC_ID, name: 'Bảng Nhiệm Vụ Treo Thưởng', mapId: 9, x: 1600, y: 1000, type: 1, subType: 'callboard', shopId: 0 },
  { id: 569, name: 'Sứ Giả Treo Thưởng', mapId: 9, x: 2100, y: 700, type: 1, subType: 'quest', shopId: 0 },
  { id: 570, name: 'Lão Thợ Săn', mapId: 20, x: 700, y: 500, type: 1, subType: 'quest', shopId: 0 },
  { id: 571, name: 'Trưởng Lão Tinh Linh', mapId: 10, x: 1200, y: 800, type: 1, subType: 'quest', shopId: 0 },
  { id: 572, name: 'Tạp Hóa Đông Huyền', mapId: 9, x: 1100, y: 1300, type: 2, subType: 'shop', shopId: 67 },
  // questBoss: answers a click with its dialog (challenge and retreat rows); the fight follows the challenge.
  { id: 573, name: 'Thủ Lĩnh Cự Nhân', mapId: 40, x: 1600, y: 900, type: 3, subType: 'boss', shopId: 0, battle: [166], questBoss: true, level: 25 },
  ...BOOK_NPCS,
  ...TOWER_NPCS,
  ...DESIGNATED_NPCS,
  ...FUSION_NPCS,
  // Field bosses (type 10, subType "all"): one of each per channel, fought through their dialog.
  { id: 3101, name: 'Hắc Lang Vương (lv30)', mapId: 20, x: 1800, y: 1150, type: 10, subType: 'all', shopId: 0, level: 30, layer: 1, fieldBoss: true, creature: 3101 },
  { id: 3102, name: 'Độc Nhện Hậu (lv38)', mapId: 27, x: 2100, y: 1300, type: 10, subType: 'all', shopId: 0, level: 38, layer: 1, fieldBoss: true, creature: 3102 },
  { id: 3103, name: 'Phong Điêu Vương (lv42)', mapId: 55, x: 1500, y: 600, type: 10, subType: 'all', shopId: 0, level: 42, layer: 3, fieldBoss: true, creature: 3103 },
  { id: 3104, name: 'Cự Thạch Vương (lv44)', mapId: 40, x: 1700, y: 400, type: 10, subType: 'all', shopId: 0, level: 44, layer: 1, fieldBoss: true, creature: 3104 },
  { id: 3105, name: 'Viễn Cổ Long Vương (lv90)', mapId: 27, x: 600, y: 1400, type: 10, subType: 'all', shopId: 0, level: 90, layer: 1, fieldBoss: true, creature: 3105 },
  ...LIFE_NPCS,
  ...LOOP_NPCS,
  ...LOOP_BOSS_NPCS,
];

// flying > 0: met only while in the air on a sky map.
export const CREATURES = [
  { id: 101, name: 'Sói Xám', level: 5, flying: 0, maps: [20] },
  { id: 102, name: 'Heo Rừng', level: 8, flying: 0, maps: [20, 21] },
  { id: 103, name: 'Nhện Độc', level: 12, flying: 0, maps: [21, 27] },
  { id: 104, name: 'Cự Nhân Đá', level: 18, flying: 0, maps: [40] },
  { id: 166, name: 'Thủ Lĩnh Khổng Lồ', level: 25, flying: 0, maps: [] },
  { id: 201, name: 'Điêu Ưng', level: 20, flying: 1, maps: [55] },
  { id: 301, name: 'Quỷ Mật Đạo', level: 30, flying: 0, maps: [61] },
  TOWER_PHANTOM,
  ...DESIGNATED_CREATURES,
  { id: 3101, name: 'Hắc Lang Vương', level: 30, flying: 0, maps: [] },
  { id: 3102, name: 'Độc Nhện Hậu', level: 38, flying: 0, maps: [] },
  { id: 3103, name: 'Phong Điêu Vương', level: 42, flying: 1, maps: [] },
  { id: 3104, name: 'Cự Thạch Vương', level: 44, flying: 0, maps: [] },
  { id: 3105, name: 'Viễn Cổ Long Vương', level: 90, flying: 0, maps: [] },
  // Wild pets (pet: true): met only as an extra enemy of a patrol battle, levels vary.
  { id: 401, name: 'Thỏ Ngọc', level: 8, levelMax: 14, flying: 0, maps: [20], pet: true },
  { id: 402, name: 'Hỏa Long Con', level: 30, levelMax: 38, flying: 0, maps: [21], pet: true },
  { id: 403, name: 'Phượng Hoàng Dung Hợp', level: 30, flying: 0, maps: [], pet: true },
  ...LOOP_BOSS_CREATURES,
];

export const ITEMS = [
  { id: 731, name: 'Lệnh Kỳ', stack: 999 },
  { id: 1330, name: 'Lệnh Kỳ Trắng', stack: 999 },
  { id: 1331, name: 'Lệnh Kỳ Lục', stack: 999 },
  { id: 1332, name: 'Lệnh Kỳ Lam', stack: 999 },
  { id: 1333, name: 'Lệnh Kỳ Tím', stack: 999 },
  { id: 1335, name: 'Lệnh Kỳ Cam', stack: 999 },
  { id: 1036, name: 'Phù Dịch Chuyển', stack: 99 },
  { id: 2947, name: 'Phù Dịch Chuyển Cao Cấp', stack: 99 },
  { id: 1515, name: 'Vé Tháng Dịch Chuyển', stack: 1 },
  { id: 2001, name: 'Túi Bạc Nhỏ', stack: 99 },
  { id: 2002, name: 'Rương Kinh Nghiệm', stack: 99 },
  { id: 3001, name: 'Da Sói', stack: 99 },
  ...BOOK_ITEMS,
  ...MERCHANT_ITEMS,
  ...STAR_ITEMS,
  // Mystery-craft materials; each comes in colours 0..4.
  { id: 7, name: 'Mảnh Thần Binh', stack: 999 },
  { id: 16, name: 'Tinh Hoa Mật Bảo', stack: 999 },
  { id: 18, name: 'Mảnh Chiến Trang', stack: 999 },
  { id: 21, name: 'Cổ Ngọc', stack: 999 },
  { id: 22, name: 'Huyền Thiết', stack: 999 },
  { id: 23, name: 'Linh Mộc', stack: 999 },
  { id: 24, name: 'Tinh Sa', stack: 999 },
  { id: 25, name: 'Thú Cốt', stack: 999 },
  { id: 26, name: 'Phong Thạch', stack: 999 },
  { id: 27, name: 'Hỏa Tinh', stack: 999 },
  { id: 28, name: 'Hàn Băng', stack: 999 },
  ...DESIGNATED_ITEMS,
  ...LIFE_ITEMS,
  ...LOOP_ITEMS,
  ...FUSION_ITEMS,
  ...LOOP_BOSS_ITEMS,
];

// Shop goods by shop id (the shop NPC's `shopId`). Prices are in gold, bound money or points;
// an amount of -1 is unlimited.
export const SHOPS = {
  67: [
    { id: 1, itemId: 1036, gold: 1000, money: 0, point: 0, amount: -1 },
    { id: 2, itemId: 731, gold: 0, money: 200, point: 0, amount: 5 },
    { id: 3, itemId: 2947, gold: 0, money: 0, point: 30, amount: 2 },
    ...GOLD_SHOP_PET_ROWS,
  ],
  [JERY_SHOP_ID]: JERY_SHOP_ROWS,
  ...BOOK_SHOPS,
  [STAR_SHOP_ID]: STAR_SHOP,
};

// Board quest templates. kills: creature id and the range of kills a drawn quest asks for.
// item: an item delivery (kind 1), which a kill-only bounty run never takes.
export const QUEST_TEMPLATES = [
  { id: 9101, name: 'Diệt Sói Xám', kills: [[101, 2, 5]], mapId: 20, finishNpc: CALLBOARD_NPC_ID, weight: 4 },
  { id: 9102, name: 'Săn Heo Rừng', kills: [[102, 2, 4]], mapId: 20, finishNpc: CALLBOARD_NPC_ID, weight: 3 },
  { id: 9103, name: 'Trừ Nhện Độc', kills: [[103, 2, 4]], mapId: 21, finishNpc: 569, weight: 2 },
  { id: 9104, name: 'Phá Cự Nhân Đá', kills: [[104, 1, 3]], mapId: 40, finishNpc: CALLBOARD_NPC_ID, weight: 2, awardChoice: true },
  { id: 9105, name: 'Bắn Hạ Điêu Ưng', kills: [[201, 1, 3]], mapId: 55, finishNpc: 571, weight: 1 },
  { id: 9106, name: 'Quét Sạch Mật Đạo', kills: [[301, 2, 3]], mapId: 61, finishNpc: CALLBOARD_NPC_ID, weight: 1 },
  { id: 9107, name: 'Song Sát Rừng Trúc', kills: [[101, 1, 2], [102, 1, 2]], mapId: 20, finishNpc: 569, weight: 1 },
  { id: 9108, name: 'Thu Thập Da Sói', item: [3001, 3], mapId: 20, finishNpc: CALLBOARD_NPC_ID, weight: 2 },
  ...DESIGNATED_TEMPLATES,
];

export const AWARDS = {
  normal: [{ itemId: 2001, id: 2001, name: 'Túi Bạc Nhỏ', num: 1 }],
  choice: [{ itemId: 2001, id: 2001, name: 'Túi Bạc Nhỏ', num: 2 }, { itemId: 2002, id: 2002, name: 'Rương Kinh Nghiệm', num: 1 }],
};

export const GRADE_NAMES = ['', 'Trắng', 'Lục', 'Lam', 'Tím', 'Cam'];

export const mapById = new Map(MAPS.map((m) => [m.id, m]));
export const npcById = new Map(NPCS.map((n) => [n.id, n]));
export const creatureById = new Map(CREATURES.map((c) => [c.id, c]));
export const itemById = new Map(ITEMS.map((i) => [i.id, i]));
export const questTemplateById = new Map(QUEST_TEMPLATES.map((q) => [q.id, q]));

/** Creatures that live on a map (the boss of map 40 is met only through its NPC). */
export function creaturesOnMap(mapId) {
  return CREATURES.filter((c) => c.maps.includes(mapId));
}
