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
</div>`;
}

function xcdsCard(w) {
  const x = w?.stats?.xcds;
  let body;
  if (x && typeof x === 'object') {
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
  const f = w?.stats?.petFusion;
  const m = w?.stats?.merchant;
  const fusion = f && typeof f === 'object'
    ? row('Đã dung hợp', String(num(f.fused)))
      + row('Dung hợp thất bại', String(num(f.fuseFailed)))
      + row('Túi đã mua', String(num(f.bought)))
      + row('Túi đã mở', String(num(f.opened)))
      + row('Vàng đã chi', formatGold(f.spentGold))
    : '<div class="muted">Dung hợp Pet: chưa kích hoạt trong phiên này.</div>';
  const merchant = m && typeof m === 'object'
    ? row('Thương Nhân', m.phase || '—')
      + row('Sách đã mua', String(num(m.totalBought)))
      + row('Lượt quay', String(num(m.totalSpins)))
    : '<div class="muted">Thương Nhân Thần Bí: chưa quét trong phiên này.</div>';
  return `<div class="ov-card"><h3>🧬 Dung Hợp Pet &amp; Thương Nhân</h3>${fusion}<div class="ov-sep"></div>${merchant}</div>`;
}

/** Draws the three cards of the selected account. */
export function renderOverview() {
  const acc = currentAcc();
  if (!acc) {
    setHtml($('overviewCards'), '<div class="muted">Chưa có tài khoản nào.</div>');
    return;
  }
  const w = workerOf(acc.id);
  setHtml($('overviewCards'), liveCard(acc, w) + xcdsCard(w) + fusionMerchantCard(w));
}
