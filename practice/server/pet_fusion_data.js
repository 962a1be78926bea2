// Pet fusion content: the species a bag can hold, the bags, the envoy's city and shop, and the
// gold shop's pet shelf. Growth rates set the quality tier the game shows.

export const JERY_NPC_ID = 2549;
export const JERY_SHOP_ID = 123;
export const GOLD_SHOP_ID = 67;
// Jery stands in the capital, Đông Huyền Thành (map 9).
export const DONG_HUYEN_MAP_ID = 9;
export const CREATURE_TABLE = 12;
export const ITEM_TEMPLATE_TABLE = 28;
export const DIVINE_CLASS = 10;
export const FIRST_PET_ID = 50001;

// Upper growth bound of each tier: Trắng, Lục, Lam, Tím; above the last is Cam.
export const TIER_BOUNDS = [1.1, 1.3, 1.6, 2.0];
export const TIER_NAMES = ['Trắng', 'Lục', 'Lam', 'Tím', 'Cam'];
/** Success percentage of a fusion from each tier (the divine purple uses the game's `petRate`). */
export const FUSION_ODDS = [100, 80, 50, 30];

export const SPECIES = [
  { tid: 7201, name: 'Sói Con', classIds: 1 },
  { tid: 7202, name: 'Kim Hổ', classIds: DIVINE_CLASS },
  { tid: 7203, name: 'Rùa Đá', classIds: 1 },
  // The phoenix of the story quest "Phượng Hoàng Dung Hợp": never wild, only from its bag.
  { tid: 403, name: 'Phượng Hoàng Dung Hợp', classIds: 1 },
];

// kind: single (one species), random (one of `species`), choice (the player picks in a panel).
export const PET_BAGS = [
  { id: 7301, name: 'Túi Pet Sói Con', desc: 'Mở nhận 1 pet Sói Con.', kind: 'single', species: [7201], stack: 99 },
  { id: 7302, name: 'Túi Pet Kim Hổ', desc: 'Mở nhận 1 pet thần thú Kim Hổ.', kind: 'single', species: [7202], stack: 99 },
  { id: 7303, name: 'Túi Pet Ngẫu Nhiên', desc: 'Mở nhận ngẫu nhiên 1 pet: Sói Con, Kim Hổ, Rùa Đá.', kind: 'random', species: [7201, 7202, 7203], stack: 99 },
  { id: 7304, name: 'Túi Rùa Đá', desc: 'Mở nhận 1 pet Rùa Đá.', kind: 'single', species: [7203], stack: 99 },
  { id: 7305, name: 'Túi Chọn Pet', desc: 'Mở rồi chọn 1 pet: Sói Con hoặc Rùa Đá.', kind: 'choice', species: [7201, 7203], stack: 99 },
  // Sold for silver at the quest book's shop (68), not on a fusion shelf.
  { id: 7306, name: 'Túi Pet Phượng Hoàng', desc: 'Mở nhận 1 pet Phượng Hoàng Dung Hợp.', kind: 'single', species: [403], stack: 99 },
];
export const PET_CHOICE_PANEL = 'PANEL_PET_CHOICE';
export const SYSTEM_SHOP_PANEL = 'PANEL_SYSTEM_SHOP';

export const FUSION_NPCS = [
  { id: JERY_NPC_ID, name: 'Sứ Giả Thủ Hộ Jery', mapId: DONG_HUYEN_MAP_ID, x: 2500, y: 400, type: 2, subType: 'shop', shopId: JERY_SHOP_ID },
];
export const FUSION_ITEMS = PET_BAGS.map((b) => ({ id: b.id, name: b.name, stack: b.stack }));

// Slot ids are unique across all shops. `st` 5 marks a shelf row that is not for sale.
export const GOLD_SHOP_PET_ROWS = [
  { id: 6701, itemId: 7301, gold: 1788, money: 0, point: 0, amount: -1, st: 1, tab: 'Pet' },
  { id: 6702, itemId: 7303, gold: 900, money: 0, point: 0, amount: -1, st: 1, tab: 'Pet' },
  { id: 6703, itemId: 7302, gold: 18888, money: 0, point: 0, amount: -1, st: 1, tab: 'Pet' },
];
export const JERY_SHOP_ROWS = [
  { id: 12301, itemId: 7302, gold: 0, money: 5000, point: 0, amount: -1 },
  { id: 12302, itemId: 7304, gold: 0, money: 2000, point: 0, amount: -1 },
];

export const speciesById = new Map(SPECIES.map((s) => [s.tid, s]));
export const bagById = new Map(PET_BAGS.map((b) => [b.id, b]));

/** Quality tier of a growth rate. */
export function tierOf(grow) {
  const g = Number(grow);
  if (!Number.isFinite(g)) return -1;
  const i = TIER_BOUNDS.findIndex((b) => g <= b);
  return i < 0 ? 4 : i;
}

/** A growth rate inside a tier's band, `u` in 0..1 placing it. */
export function growInTier(tier, u) {
  const lo = tier <= 0 ? 1.0 : TIER_BOUNDS[tier - 1] + 0.01;
  const hi = tier >= 4 ? 2.5 : TIER_BOUNDS[tier];
  return Math.round((lo + (hi - lo) * Math.min(1, Math.max(0, u))) * 1000) / 1000;
}
