// The accounts tab: toolbar, summary strip, one card per account, import and copy to all.
import { state, currentAcc, workerOf, isOpen, isRunning } from './state.js';
import { esc } from './escape.js';
import { $, setText, setHint, setHtml } from './dom.js';
import { hostLabel, avatarLetter, shareCode } from './format.js';
import { apiPost } from './api.js';
import { sendAction, launchWorker } from './actions.js';
import { openModal, closeModal, modalButton } from './modal.js';
import { openAccountEditModal, newAccountDraft } from './account_dialog.js';
import { cloneRecord } from './records.js';
import { copyText } from './clipboard.js';
import { refreshAllUI, switchTab } from './ui_hooks.js';
import { loadInitialState } from './live.js';
import * as panels from './panels.js';
import { jobOutcomesOf, outcomeKind, outcomeLine } from './overview_tab.js';
import { nextStartLine } from './schedule_fields.js';
import { liveToggleButton, liveSlot, toggleLiveView, openLargeView, syncLiveViews } from './live_view.js';

function badge(text, tone) {
  return `<span class="badge badge-${tone}">${esc(text)}</span>`;
}

function iconButton(act, label, title, look = 'icon-btn') {
  return `<button class="${look}" type="button" data-act="${act}" title="${esc(title)}">${esc(label)}</button>`;
}

/** The card's line for the worker's latest stop of a job that made no progress. */
export function stuckLine(stuck) {
  const at = new Date(Number(stuck.at) || 0);
  const two = (n) => String(n).padStart(2, '0');
  const count = Number(stuck.count) > 1 ? ` · lần thứ ${Number(stuck.count)}` : '';
  return `${stuck.phase || '⛔ [Kẹt]'} (lúc ${two(at.getHours())}:${two(at.getMinutes())}:${two(at.getSeconds())}${count})`;
}

/** One compact line per job of the worker's current run: ✅ finished, ⛔ stopped, ⏭ passed over. */
export function outcomesHtml(w) {
  const outcomes = jobOutcomesOf(w);
  if (!outcomes.length) return '';
  return `
    <div class="acc-outcomes">${outcomes.map((o) => `<div class="acc-outcome acc-outcome-${outcomeKind(o)}" title="${esc(o.reason || '')}">${esc(outcomeLine(o))}</div>`).join('')}</div>`;
}

function accountCard(acc, index) {
  const w = workerOf(acc.id);
  const open = isOpen(acc.id);
  const running = isRunning(acc.id);
  const badges = [];
  if (w && w.charName) {
    badges.push(badge(w.charName + (w.charLevel ? ` · Cấp ${w.charLevel}` : ''), 'amber'));
  } else {
    badges.push(badge(hostLabel(acc.gameUrl), 'sky'));
  }
  if (index === 0 || open) badges.push(badge('dùng gần nhất', 'green'));
  if (running) badges.push(badge('Đang chạy auto', 'pink'));
  else if (open) badges.push(badge('Đang mở game', 'green'));

  let sub;
  if (open) sub = w.phase ? `🧭 ${w.phase}` : 'Đã mở cửa sổ game · Sẵn sàng';
  else sub = `Lần cuối: ${acc.lastOpenedAt || 'chưa mở'} · Hàng đợi: ${(acc.queue || []).length} mục`;

  const buttons = [];
  if (open) {
    buttons.push(running
      ? `<button class="btn btn-stop btn-sm" type="button" data-act="stop">■ Dừng</button>`
      : `<button class="btn btn-pink btn-sm" type="button" data-act="run">▶ Chạy Auto</button>`);
    buttons.push(iconButton('reload', '🔄', 'Tải lại cửa sổ game'));
    buttons.push(iconButton('focus', '🎯', 'Đưa cửa sổ game lên trước'));
    buttons.push(iconButton('close', '✕', 'Đóng cửa sổ game'));
    buttons.push(liveToggleButton(acc.id));
  } else {
    buttons.push(`<button class="btn btn-green btn-sm" type="button" data-act="launch">▶ Vào game</button>`);
  }
  buttons.push(iconButton('share', '🔗', 'Sao chép mã chia sẻ'));
  buttons.push(iconButton('edit', '✎', 'Cài đặt tài khoản'));
  buttons.push(iconButton('delete', '🗑', 'Xóa tài khoản'));

  const planned = nextStartLine(state.schedule?.accounts?.[acc.id]);
  const classes = ['acc-card'];
  if (acc.id === state.selectedAccId) classes.push('selected');
  if (running) classes.push('running');
  return `<div class="${classes.join(' ')}" data-id="${esc(acc.id)}">
  <div class="avatar">${esc(avatarLetter(acc.name))}</div>
  <div class="acc-main">
    <div class="acc-title"><span class="acc-name">${esc(acc.name)}</span>${badges.join('')}</div>
    <div class="acc-sub">${esc(sub)}</div>${open && w.stuck ? `
    <div class="acc-stuck" title="Lần dừng gần nhất vì không tiến triển">${esc(stuckLine(w.stuck))}</div>` : ''}${open ? outcomesHtml(w) : ''}${acc.note ? `
    <div class="acc-note" title="Ghi chú">📝 ${esc(acc.note)}</div>` : ''}${planned ? `
    <div class="acc-schedule">${esc(planned)}</div>` : ''}${open ? liveSlot(acc.id) : ''}
  </div>
  <div class="acc-buttons">${buttons.join('')}</div>
</div>`;
}

/** Summary strip and account cards. */
export function renderAccountList() {
  const cur = currentAcc();
  const openCount = state.accounts.filter((a) => isOpen(a.id)).length;
  setText($('accSummaryRunning'), `Đang chạy ${openCount}/${state.accounts.length} game`);
  setText($('accSummarySelected'), `Đang chọn: ${cur ? cur.name : ''}`);
  setHtml($('accountList'), state.accounts.map(accountCard).join(''));
  syncLiveViews($('accountList'), state.accounts.map((a) => a.id));
}

async function onCardAction(acc, act) {
  switch (act) {
    case 'launch': await launchWorker(acc.id); break;
    case 'run':
      if (!(acc.queue || []).length) { switchTab('assistant'); return; }
      await sendAction(acc.id, 'start_queue');
      break;
    case 'stop': await sendAction(acc.id, 'stop_all'); break;
    case 'reload': await sendAction(acc.id, 'reload'); break;
    case 'focus': await sendAction(acc.id, 'focus_window'); break;
    case 'close': await sendAction(acc.id, 'close_window'); break;
    case 'live': toggleLiveView(acc.id); break;
    case 'live-large': openLargeView(acc); break;
    case 'share':
      await copyText(shareCode(acc));
      setHint(`📋 Đã sao chép cấu hình chia sẻ của "${acc.name}" vào bộ nhớ tạm!`);
      break;
    case 'edit': openAccountEditModal(cloneRecord(acc), { isNew: false }); break;
    case 'delete':
      if (state.accounts.length <= 1) { alert('Cần giữ lại ít nhất 1 tài khoản.'); return; }
      if (!confirm(`Xóa "${acc.name}" khỏi danh sách?`)) return;
      await apiPost('/api/account/delete', { id: acc.id });
      await loadInitialState();
      return;
    default: break;
  }
  refreshAllUI('light');
}

function openImportDialog() {
  const body = `<label class="field full"><span>Dán mã chia sẻ (JSON cấu hình) vào đây:</span>
<textarea id="importCode" class="code-area" rows="8" spellcheck="false"></textarea></label>`;
  openModal('Thêm tài khoản bằng mã chia sẻ', body,
    modalButton('importCancel', 'Hủy') + modalButton('importOk', '+ Nhập tài khoản', 'btn-pink'));
  $('importCancel').addEventListener('click', closeModal);
  $('importOk').addEventListener('click', async () => {
    const res = await apiPost('/api/account/import_share', { code: $('importCode').value });
    if (!res || res.ok === false) {
      alert(res?.error || 'Không thể nhập mã chia sẻ.');
      return;
    }
    closeModal();
    await loadInitialState();
    // A custom address in the code is kept: say where the new account will log in.
    if (res.note) setHint(`⚠️ ${res.note}`);
  });
  $('importCode').focus();
}

async function copyToAll() {
  const acc = currentAcc();
  if (!acc || state.accounts.length <= 1) return;
  const n = state.accounts.length - 1;
  if (!confirm(`Sao chép toàn bộ hàng đợi & cài đặt Trợ thủ của "${acc.name}" sang ${n} tài khoản còn lại?`)) return;
  await apiPost('/api/account/copy', { sourceId: acc.id, targetId: 'all' });
  await loadInitialState();
}

/** Wires the toolbar and the card list. */
export function wireAccountsTab() {
  $('btnAddAccount').addEventListener('click', () => openAccountEditModal(newAccountDraft(), { isNew: true }));
  $('btnImportShare').addEventListener('click', openImportDialog);
  $('btnBatchToggle').addEventListener('click', () => panels.toggleBatchPanel());
  $('btnCopyAll').addEventListener('click', copyToAll);
  $('accountList').addEventListener('click', (ev) => {
    const card = ev.target.closest('.acc-card');
    if (!card) return;
    const acc = state.accounts.find((a) => a.id === card.dataset.id);
    if (!acc) return;
    state.selectedAccId = acc.id;
    const btn = ev.target.closest('[data-act]');
    if (btn) onCardAction(acc, btn.dataset.act);
    else refreshAllUI('light');
  });
}
