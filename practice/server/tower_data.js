// The illusion tower's places and people: the guard's city, the tower map and its NPCs.

export const TOWER_ENTRY_MAP = 38;
export const TOWER_MAP = 515;
export const TOWER_GUARD = 1135;
export const TOWER_TELEPORTER = 1136;
export const TOWER_GUARDIANS = [1137, 1138, 1139, 1140, 1141, 1142];
export const TOWER_TOP = 400;
export const TOWER_MIN_LEVEL = 60;
export const TOWER_SPAWN = [640, 300];
// The phantom a floor's guardian fights with.
export const TOWER_PHANTOM = { id: 901, name: 'Ma Ảnh', level: 60, flying: 0, maps: [] };

export const TOWER_MAPS = [
  { id: TOWER_ENTRY_MAP, name: 'Bàng Bối Thành', kind: 'city', width: 3200, height: 2000, flyable: true, airSafe: true, spawn: [2400, 1100], links: [9] },
  { id: TOWER_MAP, name: 'Ảo Ma Tháp', kind: 'tower', width: 1400, height: 800, flyable: false, airSafe: true, spawn: TOWER_SPAWN, links: [], noTeleport: true },
];

export const TOWER_NPCS = [
  { id: TOWER_GUARD, name: 'Thủ Vệ Ảo Ma Tháp', mapId: TOWER_ENTRY_MAP, x: 2690, y: 1210, type: 1, subType: 'tower', shopId: 0 },
  { id: TOWER_TELEPORTER, name: 'Dịch Chuyển Ảo Ma Tháp', mapId: TOWER_MAP, x: 484, y: 183, type: 1, subType: 'tower', shopId: 0 },
  ...TOWER_GUARDIANS.map((id, i) => ({ id, name: `Ma Ảnh ${i + 1}`, mapId: TOWER_MAP, x: 791, y: 185, type: 3, subType: 'tower', shopId: 0 })),
];
