// The quest book's content: the story, side, growth and daily quests a character takes from
// NPCs (board quests live in data.js), the creature drop table, quest-only loot and the silver shop.

import { LIFE_QUESTS } from './life_data.js';
import { LOOP_QUESTS } from './loop_data.js';
import { BOSS_SIDE_QUESTS } from './loop_boss_data.js';

export const QUEST_TYPE_NEWHAND = 1;
export const QUEST_TYPE_MAIN = 2;
export const QUEST_TYPE_WORLD = 4;
export const QUEST_TYPE_DAILY = 6;
export const QUEST_TYPE_GROWUP = 10;

// Extra items, NPCs and shop goods of the quest book (merged into the world's tables).
export const BOOK_ITEMS = [
  { id: 3002, name: 'Nọc Nhện', stack: 99 },
  { id: 3003, name: 'Ngọc Trúc', stack: 99 },
  { id: 3004, name: 'Lông Vũ Vàng', stack: 99 },
  { id: 968, name: 'Lệ Hồi Ức', stack: 99 },
  { id: 850, name: 'Thư Tay Trưởng Lão', stack: 1 },
  { id: 2003, name: 'Bảo Kiếm Gia Truyền', stack: 1 },
];
export const BOOK_NPCS = [
  { id: 574, name: 'Tiệm Bạc Đông Huyền', mapId: 9, x: 800, y: 900, type: 2, subType: 'shop', shopId: 68 },
  { id: 575, name: 'Ẩn Sĩ Mật Đạo', mapId: 61, x: 600, y: 600, type: 1, subType: 'quest', shopId: 0 },
];
// Shop 68 sells for silver (`money`); slot 12 is gold-priced and never a silver buy. Slot 13
// is the phoenix's pet bag (7306), the one source of pet 403.
export const BOOK_SHOPS = {
  68: [
    { id: 11, itemId: 3003, gold: 0, money: 300, point: 0, amount: 10 },
    { id: 12, itemId: 3004, gold: 50, money: 0, point: 0, amount: 5 },
    { id: 13, itemId: 7306, gold: 0, money: 3000, point: 0, amount: 3 },
  ],
};

// Creature id → items it may drop in any battle, with the chance per creature beaten.
export const DROP_TABLE = {
  103: [{ itemId: 3002, rate: 0.5 }],
  101: [{ itemId: 3001, rate: 0.3 }],
};
// "{quest}:{item}" → creatures that drop the item only while the quest is held.
export const QUEST_LOOT = {
  '4012:3004': { creatures: [102], rate: 0.5 },
};

// Book quest templates. kills: [creature, count]; items: [item, count] handed in at the finish;
// pets: [pet, count] caught pets handed over at the finish;
// pre: prerequisite rows (kind 1 item, kind 2 quest); award: rows given at the finish (kind 1
// item); at 2 asks the player to pick one award; delivery: items handed over on take;
// hiddenRefuse: a take the server refuses although every listed rule passes.
export const BOOK_QUESTS = [
  { id: 1001, type: 1, name: 'Làm Quen Đông Huyền Thành', minLevel: 1, startNpc: 569, finishNpc: 569, award: [[2001, 1]],
    info: 'Chào tân thủ, hãy gặp Sứ Giả Treo Thưởng ở Đông Huyền Thành.' },
  { id: 1002, type: 1, name: 'Bài Học Săn Sói', minLevel: 1, startNpc: 570, finishNpc: 570, kills: [[101, 2]], award: [[2001, 1]],
    info: 'Lão Thợ Săn dạy cách săn Sói Xám ở Rừng Trúc.' },
  { id: 2001, type: 2, name: 'Khởi Đầu Chính Tuyến', minLevel: 10, startNpc: 569, finishNpc: 571, kills: [[102, 2]],
    award: [[2001, 1]], info: 'Heo Rừng phá ruộng, hãy dẹp chúng rồi báo Trưởng Lão Tinh Linh.' },
  { id: 2002, type: 2, name: 'Điêu Ưng Trên Trời', minLevel: 10, startNpc: 571, finishNpc: 571, kills: [[201, 1]],
    pre: [{ kind: 2, itemId: 2001 }], award: [[2001, 1]], info: 'Điêu Ưng bay lượn trên trời Điêu Linh Thôn.' },
  { id: 2003, type: 2, name: 'Ký Ức Người Xưa', minLevel: 10, startNpc: 571, finishNpc: 571, items: [[968, 1]],
    pre: [{ kind: 2, itemId: 2002 }], award: [[2001, 2]], info: 'Trưởng Lão cần một giọt Lệ Hồi Ức.' },
  { id: 2004, type: 2, name: 'Thử Thách Cấp Cao', minLevel: 50, startNpc: 571, finishNpc: 571, kills: [[104, 3]],
    pre: [{ kind: 2, itemId: 2003 }], info: 'Chỉ cao thủ mới vào được Cự Nhân Cốc.' },
  { id: 2010, type: 2, name: 'Thỏ Ngọc Cho Trưởng Lão', minLevel: 10, startNpc: 569, finishNpc: 569, pets: [[401, 2]],
    award: [[2001, 1]], info: 'Trưởng Lão muốn nuôi hai con Thỏ Ngọc hoang ở Rừng Trúc.' },
  { id: 2011, type: 2, name: 'Hỏa Long Con', minLevel: 10, startNpc: 569, finishNpc: 569, pets: [[402, 1]],
    award: [[2001, 1]], info: 'Bắt một Hỏa Long Con ở Hắc Phong Lĩnh.' },
  { id: 2012, type: 2, name: 'Phượng Hoàng Dung Hợp', minLevel: 10, startNpc: 569, finishNpc: 569, pets: [[403, 1]],
    award: [[2001, 1]], info: 'Chỉ dung hợp mới có được.' },
  { id: 2013, type: 2, name: 'Đánh Bại Thủ Lĩnh Cự Nhân', minLevel: 10, startNpc: 569, finishNpc: 569, kills: [[166, 1]],
    award: [[2001, 1]], info: 'Thủ Lĩnh Khổng Lồ chiếm Cự Nhân Cốc, hãy khiêu chiến và đánh bại hắn.' },
  { id: 1298, type: 4, name: 'Nước Mắt Hồi Ức', minLevel: 5, startNpc: 569, finishNpc: 569, kills: [[101, 2]],
    award: [[968, 1]], info: 'Săn Sói Xám để lấy lại ký ức.' },
  { id: 4001, type: 4, name: 'Thu Thập Nọc Nhện', minLevel: 5, startNpc: 571, finishNpc: 571, items: [[3002, 2]],
    award: [[2001, 1]], info: 'Nhện Độc ở Trầm Thụy Lâm có nọc quý.' },
  { id: 4002, type: 4, name: 'Ngọc Trúc Quý', minLevel: 5, startNpc: 569, finishNpc: 569, items: [[3003, 2]],
    award: [[2002, 1]], info: 'Tìm Ngọc Trúc cho Sứ Giả.' },
  { id: 4003, type: 4, name: 'Giao Thư Cho Trưởng Lão', minLevel: 5, startNpc: 569, finishNpc: 571, items: [[850, 1]],
    delivery: [[850, 1]], award: [[2001, 1]], info: 'Hãy giao thư tay này cho Trưởng Lão Tinh Linh.' },
  { id: 4004, type: 4, name: 'Diệt Thủ Lĩnh Khổng Lồ', minLevel: 20, startNpc: 569, finishNpc: 569, kills: [[166, 1]],
    award: [[2001, 1]], info: 'Một kẻ khổng lồ quấy phá Cự Nhân Cốc, tọa độ [160,90].' },
  { id: 4005, type: 4, name: 'Công Thức Chìa Khóa 3', minLevel: 1, startNpc: 569, finishNpc: 569, kills: [[101, 1]] },
  { id: 4006, type: 4, name: 'Công Thức Chìa Khóa Y Thánh', minLevel: 1, startNpc: 569, finishNpc: 569, kills: [[101, 1]],
    award: [[2001, 1]], info: 'Sói Xám giữ mảnh công thức.' },
  { id: 4007, type: 4, name: 'Kết Giao 3 Người Bạn', minLevel: 1, startNpc: 569, finishNpc: 569 },
  { id: 4008, type: 4, name: 'Chọn Quà Thợ Săn', minLevel: 1, startNpc: 569, finishNpc: 569, kills: [[102, 1]], at: 2,
    award: [[2001, 2], [2002, 1]], info: 'Thợ săn giỏi được chọn quà.' },
  { id: 4009, type: 4, name: 'Dâng Bảo Kiếm', minLevel: 1, startNpc: 569, finishNpc: 569, items: [[2003, 1]], valuable: true,
    delivery: [[2003, 1]], award: [[2001, 1]], info: 'Dâng bảo kiếm gia truyền cho Sứ Giả.' },
  { id: 4010, type: 4, name: 'Bí Mật Mật Đạo', minLevel: 45, startNpc: 575, finishNpc: 575, kills: [[301, 1]],
    info: 'Ẩn sĩ trong Mật Đạo 1 cần giúp đỡ.' },
  { id: 4011, type: 4, name: 'Tuần Tra Phía Bắc', minLevel: 1, startNpc: 569, finishNpc: 569, kills: [[102, 1]],
    award: [[2001, 1]], info: 'Đi tuần ở Rừng Trúc, gần Hắc Phong Lĩnh.' },
  { id: 4012, type: 4, name: 'Lông Vũ Heo Rừng', minLevel: 1, startNpc: 569, finishNpc: 569, items: [[3004, 1]],
    award: [[2001, 1]], info: 'Heo Rừng giấu lông vũ vàng, chỉ rơi khi đang làm nhiệm vụ này.' },
  { id: 10001, type: 10, name: 'Rèn Luyện: cấp độ lên đến 30', minLevel: 1, startNpc: 569, finishNpc: 569, award: [[2002, 1]] },
  { id: 6001, type: 6, name: 'Săn Sói Quanh Rừng', minLevel: 1, startNpc: 570, finishNpc: 570, kills: [[101, 1]], award: [[2001, 1]] },
  { id: 6002, type: 6, name: 'Báo Tin Tinh Linh', minLevel: 1, startNpc: 570, finishNpc: 571, kills: [[101, 1]], award: [[2001, 1]] },
  { id: 6003, type: 6, name: 'Heo Rừng Tự Do', minLevel: 1, startNpc: 570, finishNpc: -1, kills: [[102, 1]], award: [[2001, 1]] },
  { id: 6004, type: 6, name: 'Lời Thề Thợ Săn', minLevel: 1, startNpc: 570, finishNpc: 570, kills: [[101, 1]], hiddenRefuse: true },
  ...LIFE_QUESTS,
  ...LOOP_QUESTS,
  ...BOSS_SIDE_QUESTS,
];

export const bookQuestById = new Map(BOOK_QUESTS.map((q) => [q.id, q]));

// Reasons the game refuses a take, checked in this order by the server and the client alike.
// facts: { level, levelRe, gender, classId, held(id), finished(id), bookSize, haveItem(type, id, n) }.
export function takeRefusal(t, facts) {
  if (!t) return 'Không có nhiệm vụ này.';
  if (facts.held(t.id)) return 'Đã nhận nhiệm vụ này rồi.';
  if (facts.finished(t.id)) return 'Nhiệm vụ đã hoàn thành.';
  const level = (t.isRebirth || 0) > 0 ? facts.levelRe : facts.level;
  if (level < (t.minLevel || 0)) return 'Chưa đủ cấp nhận nhiệm vụ.';
  if (t.maxLevel > 0 && level > t.maxLevel) return 'Vượt quá cấp nhận nhiệm vụ.';
  if (t.gender !== undefined && t.gender !== 2 && t.gender !== facts.gender) return 'Không đúng giới tính.';
  if (t.reqClass && t.reqClass !== 'all' && !String(t.reqClass).includes(`|${facts.classId}|`)) return 'Không đúng phái.';
  const pre = t.pre || [];
  const items = pre.filter((p) => p.kind === 1);
  for (const p of items) if (!facts.haveItem(p.type || 29, p.itemId, p.num || 1)) return 'Thiếu vật phẩm tiền đề.';
  const quests = pre.filter((p) => p.kind === 2).map((p) => p.itemId);
  if (quests.length) {
    const any = (t.preQuestType || 1) === 2;
    const ok = any ? quests.some((id) => facts.finished(id)) : quests.every((id) => facts.finished(id));
    if (!ok) return 'Chưa hoàn thành nhiệm vụ tiền đề.';
  }
  if (facts.bookSize >= 25) return 'Sổ nhiệm vụ đã đầy.';
  return '';
}
