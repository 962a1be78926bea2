// The overview tab: live status, match-board event and pet fusion / merchant cards of the selected account.
import { currentAcc, workerOf } from './state.js';
import { esc } from './escape.js';
import { $, setHtml } from './dom.js';
import { formatGold } from './format.js';

function row(label, value) {
  return `<div class="kv"><span class="k">${esc(label)}</span><span class="v">${esc(value)}</span></div>`;
}

function num(v) {
  return Number.isFinite(Number(v)) ? Number(v) : 0;
}

// A mode's statistics count once they hold something: the bot sends an empty record for a mode
// that has not run in this session, which must read as "no data", not as a row of zeros.
function statsOf(w, key) {
  const v = w?.stats?.[key];
  return v && typeof v === 'object' && !Array.isArray(v) && Object.keys(v).length > 0 ? v : null;
}

// The merchant's phase as the player reads it; the bot's statistics carry its internal name.
const MERCHANT_PHASE_WORDS = {
  idle: 'chưa bắt đầu vòng quét', radar: 'dò rada tìm lượt mới', travel: 'bay/đi tới thương nhân',
  dialog: 'chờ hộp thoại mua sách', spinWait: 'chờ bảng quay sách', spinResult: 'chờ kết quả quay sách',
  switching: 'chuyển kênh', waiting: 'chờ NPC hồi', stopped: 'đã dừng',
};

const OUTCOME_ICON = { done: '✅', stopped: '⛔', skipped: '⏭', stuck: '⏭' };
const OUTCOME_WORD = { done: 'Xong', stopped: 'Dừng', skipped: 'Bỏ qua', stuck: 'Kẹt' };

/** How each job of the worker's current run ended, oldest first (none without a status). */
export function jobOutcomesOf(w) {
  return Array.isArray(w?.jobOutcomes) ? w.jobOutcomes.filter((o) => o && typeof o === 'object') : [];
}

/** The outcome word as a class suffix: one of the four, else "other". */
export function outcomeKind(o) {
  return Object.hasOwn(OUTCOME_ICON, o.outcome) ? o.outcome : 'other';
}

/** One job's end in a line: "⛔ Thương Nhân Thần Bí: <reason>"; a finished job needs no reason. */
export function outcomeLine(o) {
  const kind = outcomeKind(o);
  const why = kind === 'done' ? '' : String(o.reason || '');
  return `${OUTCOME_ICON[kind] || '•'} ${o.label || o.job || ''}${why ? `: ${why}` : ''}`;
}

function outcomeRows(w) {
  const outcomes = jobOutcomesOf(w);
  if (!outcomes.length) return '';
  return '<div class="ov-sep"></div>' + outcomes.map((o) => {
    const kind = outcomeKind(o);
    const word = `${OUTCOME_ICON[kind] || '•'} ${OUTCOME_WORD[kind] || String(o.outcome || '')}`;
    const why = kind === 'done' ? '' : String(o.reason || '');
    return row(o.label || o.job || '', why ? `${word}: ${why}` : word);
  }).join('');
}

function liveCard(acc, w) {
  const open = !!w?.open;
  const level = num(w?.charLevel);
  const character = w?.charName ? `${w.charName} (Cấp ${level || '?'})` : 'Chưa đăng nhập vào thế giới';
  const gold = w && Number.isFinite(w.charGold) && (w.charName || w.charGold) ? formatGold(w.charGold) : '—';
  return `<div class="ov-card">
  <h3>${esc(`🧭 Trạng thái trực tiếp — ${acc.name}`)}</h3>
  ${row('Cửa sổ game', open ? `Đang mở (PID ${w.pid})` : 'Chưa mở')}
  ${row('Địa chỉ game', (open && w.gameUrl) || acc.gameUrl || '')}
  ${row('Nhân vật', character)}
  ${row('Vàng', gold)}
  ${row('Bước hiện tại', (open && w.phase) || 'Đang nghỉ')}
  ${open ? outcomeRows(w) : ''}
</div>`;
}

function xcdsCard(w) {
  const x = statsOf(w, 'xcds');
  let body;
  if (x) {
    const board = x.asciiBoard
      ? `<pre class="ascii-board">${esc(x.asciiBoard)}</pre>`
      : `<div class="muted">${esc(x.stopReason || 'Đang chờ mở bàn')}</div>`;
    body = row('Số ván hôm nay', `${num(x.roundToday)}/20`)
      + row('Kỷ lục', formatGold(x.highestScore))
      + row('Điểm bàn hiện tại', formatGold(x.boardScore))
      + row('Lượt đi còn lại', String(num(x.leftNum)))
      + board;
  } else {
    body = '<div class="muted">Chưa có dữ liệu phiên Đại Tiêu Trừ.</div>';
  }
  return `<div class="ov-card"><h3>💎 Đại Tiêu Trừ (AI Solver)</h3>${body}</div>`;
}

function fusionMerchantCard(w) {
  const f = statsOf(w, 'petFusion');
  const m = statsOf(w, 'merchant');
  const fusion = f
    ? row('Đã dung hợp', String(num(f.fused)))
      + row('Dung hợp thất bại', String(num(f.fuseFailed)))
      + row('Túi đã mua', String(num(f.bought)))
      + row('Túi đã mở', String(num(f.opened)))
      + row('Vàng đã chi', formatGold(f.spentGold))
    : '<div class="muted">Dung hợp Pet: chưa kích hoạt trong phiên này.</div>';
  const merchant = m
    ? row('Thương Nhân', MERCHANT_PHASE_WORDS[m.phase] || m.phase || '—')
      + row('Sách đã mua', String(num(m.totalBought)))
      + row('Lượt quay', String(num(m.totalSpins)))
    : '<div class="muted">Thương Nhân Thần Bí: chưa quét trong phiên này.</div>';
  return `<div class="ov-card"><h3>🧬 Dung Hợp Pet &amp; Thương Nhân</h3>${fusion}<div class="ov-sep"></div>${merchant}</div>`;
}

/** The three cards of an account and its worker status (none when its window is closed). */
export function overviewCardsHtml(acc, w) {
  return liveCard(acc, w) + xcdsCard(w) + fusionMerchantCard(w);
}

/** Draws the three cards of the selected account. */
export function renderOverview() {
  const acc = currentAcc();
  if (!acc) {
    setHtml($('overviewCards'), '<div class="muted">Chưa có tài khoản nào.</div>');
    return;
  }
  setHtml($('overviewCards'), overviewCardsHtml(acc, workerOf(acc.id)));
}
