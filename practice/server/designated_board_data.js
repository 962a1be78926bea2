// The designated board's content: the stone quests a designated bounty run looks for, the
// near-miss names it must leave alone, the stones they ask for and one hermit NPC on a secret
// passage. The templates are rare on the board (`weight` is scaled by the scenario's
// `designatedWeight`; 0 keeps them off the board unless the scenario lists them).

export const DESIGNATED_NPCS = [
  { id: 580, name: 'Ẩn Sĩ Mật Đạo', mapId: 61, x: 900, y: 600, type: 1, subType: 'quest', shopId: 0 },
];

// A creature that lives on no map: a kill row for it can never be hunted.
export const DESIGNATED_CREATURES = [
  { id: 105, name: 'Bóng Ma Vô Ảnh', level: 15, flying: 0, maps: [] },
];

export const DESIGNATED_ITEMS = [
  { id: 5101, name: 'Thần Thạch Vỡ', stack: 99 },
  { id: 5102, name: 'Trí Thạch Vỡ', stack: 99 },
  { id: 5103, name: 'Mệnh Thạch Vỡ', stack: 99 },
  { id: 5104, name: 'Lục Thạch Vỡ', stack: 99 },
  { id: 5105, name: 'Xảo Thạch Vỡ', stack: 99 },
  { id: 5106, name: 'Thăng Tinh Thạch', stack: 99 },
];

// Board templates (the shape of the plain board's). finishNpc -1: turned in anywhere.
export const DESIGNATED_TEMPLATES = [
  { id: 9201, name: 'Toái Liệt Thần Thạch', item: [5101, 2], mapId: 9, finishNpc: 568, weight: 1, designated: true },
  { id: 9202, name: 'Toái Liệt Trí Thạch', item: [5102, 2], mapId: 9, finishNpc: 569, weight: 1, designated: true },
  { id: 9203, name: 'Toái Liệt Mệnh Thạch', item: [5103, 2], mapId: 9, finishNpc: 568, weight: 1, designated: true },
  { id: 9204, name: 'Toái Liệt Lục Thạch', item: [5104, 2], mapId: 9, finishNpc: 580, weight: 1, designated: true },
  { id: 9205, name: 'Toái Liệt Xảo Thạch', kills: [[101, 1, 2]], mapId: 20, finishNpc: 568, weight: 1, designated: true },
  { id: 9206, name: 'Tìm Kiếm Thăng Tinh Thạch', item: [5106, 1], mapId: 9, finishNpc: -1, weight: 1, designated: true },
  // Near misses: a stray that matches no entry, and a hunt that no map hosts.
  { id: 9207, name: 'Ngũ Sắc Thần Thạch', item: [5101, 1], mapId: 9, finishNpc: 568, weight: 1, designated: true },
  { id: 9208, name: 'Thần Thạch', item: [5101, 1], mapId: 9, finishNpc: 568, weight: 1, designated: true },
  { id: 9209, name: 'Toái Liệt Nhẫn Thạch', kills: [[105, 1, 1]], mapId: 0, finishNpc: 568, weight: 1, designated: true },
];
