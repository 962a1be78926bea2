// The life trades' content: the lake, herb fields and the farm, gathering points by level,
// what they yield, the trades' skills, rods, baits and the daily trade quests.

export const NPC_TYPE_FISH = 21;
export const NPC_TYPE_PLOT = 22;
export const NPC_TYPE_HERB = 23;

export const FISH_SKILL_IDS = [4931, 4932, 4933, 4934, 4935, 4936, 4937, 4938, 4939, 4940];
export const HERB_SKILL_IDS = [4975, 4974, 4973, 4972, 4971, 4970, 4969, 4968, 4967, 4966];
export const PLANT_SKILL_IDS = [4965, 4964, 4963, 4962, 4961, 4960, 4959, 4958, 4957, 4956];

export const FISH_ITEM_BASE = 3240; // "Cá Cấp n" is 3240 + n
export const HERB_ITEM_BASE = 3250; // "Thảo Dược Cấp n" is 3250 + n
export const ROD_ITEMS = [2275, 1700];
export const BAIT_ITEMS = [2391, 2392, 2393, 2394];

export const LIFE_MAPS_BASE = [
  { id: 2, name: 'Ngoại Ô Đông Huyền', kind: 'city', width: 2400, height: 1600, flyable: true, airSafe: true, spawn: [500, 500], links: [9] },
  { id: 12, name: 'Bàn Địa Tộc', kind: 'city', width: 2400, height: 1600, flyable: true, airSafe: true, spawn: [600, 700], links: [9] },
  { id: 15, name: 'Thanh Khê Cốc', kind: 'city', width: 2400, height: 1600, flyable: true, airSafe: true, spawn: [500, 900], links: [9] },
];

// Gathering points: one NPC each, a level in the name; `level` is what the trade's skill must reach.
const point = (id, type, level, mapId, x, y) => ({
  id, name: type === NPC_TYPE_FISH ? `Đàn Cá Cấp ${level}` : `Dược Thảo Cấp ${level}`,
  mapId, x, y, type, subType: 'gather', shopId: 0, level,
});
export const LIFE_POINTS = [
  point(7101, NPC_TYPE_FISH, 1, 12, 900, 800),
  point(7102, NPC_TYPE_FISH, 4, 12, 1500, 900),
  point(7103, NPC_TYPE_FISH, 4, 12, 1800, 1200),
  point(7201, NPC_TYPE_HERB, 1, 2, 900, 700),
  point(7202, NPC_TYPE_HERB, 1, 15, 1200, 1000),
  point(7203, NPC_TYPE_HERB, 3, 15, 1700, 800),
];
export const LIFE_POINT_IDS = new Set(LIFE_POINTS.map((p) => p.id));

export const LIFE_NPCS_BASE = [
  { id: 280, name: 'Tiệm Pet Tôn Lệ (Hồ Đông Huyền)', mapId: 12, x: 700, y: 600, type: 1, subType: 'quest', shopId: 0 },
  { id: 412, name: 'Tiệm Thuốc Bác Sĩ Vương (Đông Huyền Thành)', mapId: 9, x: 1900, y: 1300, type: 1, subType: 'quest', shopId: 0 },
  ...LIFE_POINTS,
];

export const LIFE_ITEMS_BASE = [
  ...Array.from({ length: 10 }, (_, i) => ({ id: FISH_ITEM_BASE + i + 1, name: `Cá Cấp ${i + 1}`, stack: 99 })),
  ...Array.from({ length: 10 }, (_, i) => ({ id: HERB_ITEM_BASE + i + 1, name: `Thảo Dược Cấp ${i + 1}`, stack: 99 })),
  { id: 2275, name: 'Cần Câu Trúc', stack: 1, subType: 1201, reqLevel: 1 },
  { id: 1700, name: 'Cần Câu Bạch Ngọc', stack: 1, subType: 1201, reqLevel: 80 },
  { id: 2391, name: 'Bột Mì', stack: 99 },
  { id: 2392, name: 'Tôm', stack: 99 },
  { id: 2393, name: 'Giun Đất', stack: 99 },
  { id: 2394, name: 'Tôm Viên Dinh Dưỡng', stack: 99 },
];

// Daily trade quests (type 6): hand in gathered items at the NPC that gave them.
export const LIFE_QUESTS = [
  { id: 5011, type: 6, name: 'Câu Cá Hằng Ngày Cấp 1', minLevel: 1, startNpc: 280, finishNpc: 280, items: [[FISH_ITEM_BASE + 1, 2]], award: [[2001, 1]] },
  { id: 5014, type: 6, name: 'Câu Cá Hằng Ngày Cấp 4', minLevel: 1, startNpc: 280, finishNpc: 280, items: [[FISH_ITEM_BASE + 4, 2]], award: [[2001, 1]] },
  { id: 5015, type: 6, name: 'Câu Cá Hằng Ngày Cấp 5', minLevel: 1, startNpc: 280, finishNpc: 280, items: [[FISH_ITEM_BASE + 5, 2]], hiddenRefuse: true },
  { id: 5226, type: 6, name: 'Hái Thuốc Hằng Ngày Cấp 1', minLevel: 1, startNpc: 412, finishNpc: 412, items: [[HERB_ITEM_BASE + 1, 2]], award: [[2001, 1]] },
];

// The farm: plots on map 57 (one NPC id each; the crop on a plot lives on one channel only),
// the farmer who hands out the daily farming quest, and the crops with the skill they need.
export const FARM_MAP_ID = 57;
export const FARM_PLOT_IDS = [1228, 1707, 1708, 1709];
export const FARM_MAP = { id: FARM_MAP_ID, name: 'Nông Trường Pháp Thuật', kind: 'city', width: 3000, height: 1400, flyable: true, airSafe: true, spawn: [1200, 500], links: [9] };
export const FARM_NPCS = [
  { id: 1263, name: 'Lão nông phu (Nông Trường Số 1)', mapId: FARM_MAP_ID, x: 1100, y: 400, type: 1, subType: 'quest', shopId: 0 },
  ...FARM_PLOT_IDS.map((id, i) => ({ id, name: 'Ô Đất Trống', mapId: FARM_MAP_ID, x: 1400 + i * 120, y: 500 + (i % 2) * 80, type: NPC_TYPE_PLOT, subType: 'plot', shopId: 0 })),
];
// Crops by list page; `item` is what a harvest gives.
export const FARM_CROPS = [
  { id: 1, name: 'Lúa Mạch', level: 1, item: 3271 },
  { id: 2, name: 'Cà Rốt', level: 1, item: 3272 },
  { id: 3, name: 'Bí Ngô', level: 1, item: 3273 },
  { id: 4, name: 'Dưa Thất Vị', level: 5, item: 3274 },
];
export const FARM_PAGE_SIZE = 2;
export const FARM_ITEMS = FARM_CROPS.map((c) => ({ id: c.item, name: c.name, stack: 99 }));

export const LIFE_MAPS = [...LIFE_MAPS_BASE, FARM_MAP];
export const LIFE_NPCS = [...LIFE_NPCS_BASE, ...FARM_NPCS];
export const LIFE_ITEMS = [...LIFE_ITEMS_BASE, ...FARM_ITEMS];
