// Texts and constants of the travelling merchant: labels of channels, phases and wait tasks,
// and the reading of the game's notices.
import { foldText } from '../../services/util.js';

export const MERCHANT_RADAR_ITEMS = [1397, 1615, 1484];
export const MERCHANT_RADAR_LABELS = { 1397: 'thường', 1615: 'tuần', 1484: 'tháng' };
export const MERCHANT_NPC_FALLBACKS = [
  [62, 23], [63, 6], [64, 7], [65, 8], [66, 14], [67, 15], [68, 16], [69, 17], [70, 18], [71, 19], [72, 22], [73, 26],
  [74, 27], [75, 28], [76, 33], [77, 34], [78, 35], [79, 40], [80, 41], [81, 42], [82, 140105], [83, 140106], [85, 24],
  [86, 29], [87, 21],
];
export const MERCHANT_RADAR_SCAN_MAX = 4;
export const MERCHANT_RADAR_SCAN_GAP_MS = 2000;
export const MERCHANT_FALLBACK_LINES = [0, 1, 2, 3, 4, 5, 6, 7];
export const MERCHANT_LINE_WAIT_MS = 5000;
export const MERCHANT_SWITCH_TIMEOUT_MS = 120_000;
export const MERCHANT_RADAR_WAIT_MS = 10_000;
export const MERCHANT_DIALOG_WAIT_MS = 10_000;
export const MERCHANT_NPC_WAIT_MS = 8000;
export const MERCHANT_CLICK_DISTANCE = 250;
export const MERCHANT_BATTLE_MAX_CONSECUTIVE = 10;
export const MERCHANT_BATTLE_REASSERT_MS = 3 * 60_000;
export const MERCHANT_BATTLE_MAX_MS = 10 * 60_000;
export const MERCHANT_WATCHDOG_MAX_RECOVERIES = 5;
export const MERCHANT_NAME_NORM = 'thuong nhan than bi';
// How long a radar answer may run ahead of the bag update that shows the radar used.
export const MERCHANT_BAG_SETTLE_MS = 2000;

const PHASE_LABELS = {
  idle: 'chuẩn bị vòng quét', radar: 'dò rada tìm lượt mới', travel: 'bay/đi tới thương nhân',
  dialog: 'click/chờ dialog mua sách', spinWait: 'đã chọn mua sách, chờ bảng quay sách',
  spinResult: 'bảng quay sách đang quay/chờ nhận sách', switching: 'chuyển kênh', waiting: 'chờ NPC hồi',
};
export const merchantPhaseLabel = (phase) => PHASE_LABELS[phase] || String(phase || '');

export const MERCHANT_WAIT_LABELS = {
  stop: 'Dừng chờ', bounty_only: 'Treo Thưởng', tru_ma_only: 'Chỉ Trừ Ma', main_only: 'Chỉ Nhiệm Vụ Chính',
  side_only: 'Chỉ Nhiệm Vụ Phụ', combo: 'Kết hợp Đại Tiêu Trừ -> Treo Thưởng',
};
export const merchantWaitTaskOf = (cfg) => String((cfg && cfg.merchantWaitTask) || 'bounty_only');
export const merchantWaitTaskLabel = (cfg) => MERCHANT_WAIT_LABELS[merchantWaitTaskOf(cfg)] || 'Treo Thưởng';

// "{name} (kênh n)" from the game's channel record, with the guild and auction channels named.
export function merchantLineLabel(id, rec) {
  const n = Number(id) + 1;
  if (rec && rec.name) return `${rec.name} (kênh ${n})`;
  if ((rec && rec.guild) || Number(id) === 1) return 'Kênh Bang Hội (kênh 2)';
  if ((rec && rec.auction) || Number(id) === 7) return 'Kênh Đấu Giá (kênh 8)';
  return `Vibe ${n} (kênh ${n})`;
}

const has = (t, ...words) => words.some((w) => t.includes(w));

// The kind of a merchant notice, with a position for radar texts; null when it says nothing known.
export function parseMerchantNotice(text) {
  const clean = String(text ?? '').replace(/<[^>]*>/g, '').replace(/\s+/g, ' ').trim();
  const pos = /\[@POS\|(\d+)\|(\d+),(\d+)\|/.exec(clean);
  if (pos) return { kind: 'pos', text: clean, entries: [{ name: '', posMapId: Number(pos[1]), posX: Number(pos[2]) * 10, posY: Number(pos[3]) * 10 }] };
  const t = foldText(clean);
  let kind = null;
  if (t.includes('khong tim thay npc') && t.includes('kenh nay')) kind = 'none';
  else if (t.includes('chua xuat hien lai') && t.includes('kenh nay')) kind = 'notyet';
  else if (has(t, 'tui do da day', 'tui do day', 'khong du o trong', 'het o trong')) kind = 'bagFull';
  else if (has(t, 'khong du vang', 'vang khong du', 'tien vang khong du', 'khong du tien')) kind = 'noGold';
  else if (t.includes('mua thanh cong')) kind = 'buyOk';
  else if (has(t, 'rada', 'radar') && has(t, 'het luot', 'khong con luot', 'da dung het', 'het so lan', 'chua the dung', 'khong the dung', 'dang cho', 'cho them')) kind = 'radarNoUses';
  else if (has(t, 'khong co', 'chua co', 'thieu') && has(t, 'rada', 'radar')) kind = 'radarMissing';
  else if (has(t, 'het luot', 'khong con luot', 'het so lan quay', 'khong con so lan')) kind = 'noTurns';
  else if (has(t, 'khong trung', 'quay hut', 'chua trung', 'khong quay duoc')) kind = 'spinMiss';
  else if (t.includes('nhan duoc') && has(t, MERCHANT_NAME_NORM, 'sach', 'yeu quyet')) kind = 'received';
  else if (has(t, 'quay duoc', 'trung thuong')) kind = 'received';
  return kind ? { kind, text: clean } : null;
}
