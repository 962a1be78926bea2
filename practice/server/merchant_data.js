// Static content of the travelling merchant and the VIP shop: radar items, skill books, the
// merchant's NPC templates and the VIP shop's goods.

export const RADAR_ITEMS = [1397, 1615, 1484];
export const MERCHANT_NAME = 'Thương Nhân Thần Bí';
/** NPC template ids the game uses for the merchant; only the first is live in this world. */
export const MERCHANT_TEMPLATES = [62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80, 81, 82, 83, 85, 86, 87];
export const BOOK_ITEMS = [4101, 4102, 4103];
/** Where the merchant of each channel stands, picked by the seed; map 61 cannot be teleported to. */
export const MERCHANT_SPOTS = [
  { mapId: 9, x: 1900, y: 1300 }, { mapId: 10, x: 900, y: 700 }, { mapId: 20, x: 900, y: 600 },
  { mapId: 27, x: 1200, y: 900 }, { mapId: 40, x: 800, y: 900 }, { mapId: 9, x: 700, y: 800 },
];
export const SECRET_SPOT = { mapId: 61, x: 600, y: 500 };

// The VIP shop's goods (shop row id, item table, item id, price, name): a subset of the real
// catalogue with its look-alike names.
export const VIP_GOODS = [
  { id: 4283, type: 29, itemId: 3547, gold: 858, name: 'Tinh Hồn Linh Giáp (4 cái)' },
  { id: 4284, type: 29, itemId: 3548, gold: 1608, name: 'Tinh Hồn Linh Giáp (8 cái)' },
  { id: 4285, type: 29, itemId: 3690, gold: 288, name: 'Chìa Khóa Linh Vũ' },
  { id: 4286, type: 19, itemId: 1626, gold: 619, name: 'Phi Long (15 Ngày)' },
  { id: 4290, type: 29, itemId: 408, gold: 1111, name: 'Nội Đơn Huyền Thú' },
  { id: 4291, type: 29, itemId: 2335, gold: 268, name: 'Tinh Hồn Linh Giáp' },
  { id: 4292, type: 29, itemId: 3354, gold: 268, name: 'Chìa Khóa Tinh Tú' },
  { id: 4293, type: 29, itemId: 3021, gold: 688, name: 'Lông Vũ Chúc Phúc' },
  { id: 4296, type: 29, itemId: 3312, gold: 1252, name: 'Túi quà Loni' },
  { id: 4298, type: 29, itemId: 1529, gold: 799, name: 'Túi Thần Long' },
  { id: 4324, type: 29, itemId: 1367, gold: 536, name: 'Sách Huấn Luyện Pet Cao Cấp' },
  { id: 4335, type: 29, itemId: 55, gold: 260, name: 'Thượng Hạng Mệnh Thạch' },
  { id: 4346, type: 29, itemId: 133, gold: 180, name: 'Thẻ Hối Cải' },
];

/** Item templates these features add to the world. */
export const MERCHANT_ITEMS = [
  { id: 1397, name: 'Rada Thường', stack: 99 },
  { id: 1615, name: 'Rada Tuần', stack: 99 },
  { id: 1484, name: 'Rada Tháng', stack: 99 },
  { id: 4101, name: 'Sách Kỹ Năng Hỏa Cầu', stack: 99 },
  { id: 4102, name: 'Sách Kỹ Năng Băng Tiễn', stack: 99 },
  { id: 4103, name: 'Sách Yếu Quyết Phong Lôi', stack: 99 },
  ...VIP_GOODS.map((g) => ({ id: g.itemId, name: g.name, stack: 99 })),
];

/** NPC table rows of the merchant templates (`fd` 1 marks the template the game spawns). */
export const MERCHANT_NPC_ROWS = MERCHANT_TEMPLATES.map((id, i) => ({ id, name: MERCHANT_NAME, fd: i === 0 ? 1 : 0 }));
