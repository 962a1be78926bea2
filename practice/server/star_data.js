// The star palaces' game data: the 144-row training table, the aptitude odds and fees, and the
// star flower with the shop that sells it.

export const STAR_FLOWER = 3315;
export const STAR_SHOP_ID = 88;
export const STAR_NAMES = [
  'Cung Bạch Dương', 'Cung Kim Ngưu', 'Cung Song Tử', 'Cung Cự Giải', 'Cung Sư Tử', 'Cung Xử Nữ',
  'Cung Thiên Bình', 'Cung Hổ Cáp', 'Cung Nhân Mã', 'Cung Ma Kết', 'Cung Bảo Bình', 'Cung Song Ngư',
];
export const STAR_MONEY = [300, 4500, 18000, 1200, 36000, 18000, 36000, 36000, 4500, 1200, 18000, 9000];
const STAR_BASE = [0, 2, 4, 1, 5, 4, 5, 5, 2, 1, 4, 3];
export const STAR_BASIC = [1, 0.045, 0.0225, 0.01125, 0.005625];
export const STAR_ADD = [0, 0.015, 0.0075, 0.00375, 0.001875];
// What one successful aptitude attempt adds.
export const STAR_ADDITION_STEP = 0.2;

/** The training table: one row per palace type and level. */
export const STAR_ROWS = [];
for (let type = 1; type <= 12; type++) {
  for (let level = 1; level <= 12; level++) {
    const reqMoney = STAR_MONEY[type - 1] * level * level;
    STAR_ROWS.push({
      id: (type - 1) * 12 + level, type, level, name: STAR_NAMES[type - 1],
      reqStarLevel: STAR_BASE[type - 1] + 6 * (level - 1), reqLevel: 75 + 5 * level, reqMoney, reqSeconds: reqMoney / 10,
    });
  }
}
export const starRowById = new Map(STAR_ROWS.map((r) => [r.id, r]));

export const starColour = (addition) => (addition <= 1 ? 0 : Math.min(4, Math.ceil(addition - 1 - 1e-9)));
/** Chance and silver fee of one aptitude attempt. */
export function starQuote(type, addition, flowers) {
  const c = starColour(addition);
  const chance = Math.min(1, STAR_BASIC[c] * flowers + STAR_ADD[c]);
  return { chance, fee: Math.round(20 * STAR_MONEY[type - 1] * chance * addition) };
}

export const STAR_ITEMS = [{ id: STAR_FLOWER, name: 'Hoa Tinh Tú', stack: 999 }];
// A silver slot and a gold slot; the client shows them as the shop's goods.
export const STAR_SHOP = [
  // Slot ids are unique across every shop, as the game's buy message names only the slot.
  { id: 21, itemId: STAR_FLOWER, gold: 0, money: 500, point: 0, amount: -1 },
  { id: 22, itemId: STAR_FLOWER, gold: 2, money: 0, point: 0, amount: -1 },
];
