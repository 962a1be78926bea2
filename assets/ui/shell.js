// Tabs, sidebar, account selectors, quick cards, the guide and the refresh of everything.
import { state, currentAcc, workerOf, isOpen, isRunning } from './state.js';
import { esc } from './escape.js';
import { $, setText, setHint, setHtml } from './dom.js';
import { selectorLabel, sidebarStatus } from './format.js';
import { sendAction, launchWorker } from './actions.js';
import { openModal, closeModal, modalButton } from './modal.js';
import { renderAccountList } from './accounts_tab.js';
import { renderOverview } from './overview_tab.js';
import { renderStatsTab } from './stats_tab.js';
import { renderAssistantHeader, renderJobCards } from './assistant_tab.js';
import { openAccountEditModal } from './account_dialog.js';
import { cloneRecord } from './records.js';
import * as panels from './panels.js';
import { setShellHooks } from './ui_hooks.js';
import { renderFooterHint } from './footer_hint.js';
import { renderUnsavedNotice, wireUnsavedNotice } from './unsaved_notice.js';
import { openDataFolder, renderDataFolder, dataFolderNote } from './data_folder.js';

const TABS = ['overview', 'accounts', 'assistant', 'autoclick', 'logs', 'stats'];
const ACCOUNT_SELECTS = ['overviewAccSelect', 'assistAccSelect', 'autoclickAccSelect'];

/** Redraws what depends on the state; a light refresh keeps the assistant's cards and edited tables. */
export function refreshAllUI(mode = 'full') {
  const full = mode === 'full';
  currentAcc();
  renderSelectors();
  renderSidebar();
  renderAccountList();
  panels.renderBatchPanel();
  renderFooterHint();
  renderUnsavedNotice();
  renderDataFolder();
  switch (state.activeTab) {
    case 'overview': renderOverview(); break;
    case 'assistant': if (full) renderJobCards(); else renderAssistantHeader(); break;
    case 'autoclick': {
      const table = $('autoclickBody');
      if (full || !table || !table.contains(document.activeElement)) panels.renderAutoClickTable();
      break;
    }
    case 'logs': panels.renderLogs(); break;
    case 'stats': renderStatsTab({ force: full }); break;
    default: break;
  }
}

/** Shows one tab and draws its content. */
export function switchTab(tab) {
  if (!TABS.includes(tab)) return;
  state.activeTab = tab;
  for (const btn of document.querySelectorAll('#tabBar .tab')) btn.classList.toggle('active', btn.dataset.tab === tab);
  for (const t of TABS) $(`tab-${t}`)?.classList.toggle('active', t === tab);
  refreshAllUI('full');
}

function fillSelect(sel, options, value) {
  if (!sel) return;
  const markup = options.map((o) => `<option value="${esc(o.value)}">${esc(o.text)}</option>`).join('');
  // Rewriting identical options would close an open drop-down on every live update.
  setHtml(sel, markup);
  if (value !== undefined && sel.value !== value) sel.value = value;
}

function renderSelectors() {
  const options = state.accounts.map((a) => ({ value: a.id, text: selectorLabel(a, workerOf(a.id)) }));
  for (const id of ACCOUNT_SELECTS) fillSelect($(id), options, state.selectedAccId);
  const logSel = $('logFilter');
  if (logSel) {
    const prev = logSel.value || 'all';
    const logOptions = [{ value: 'all', text: 'Tất cả tài khoản' }, ...state.accounts.map((a) => ({ value: a.id, text: a.name }))];
    fillSelect(logSel, logOptions, state.accounts.some((a) => a.id === prev) ? prev : 'all');
  }
}

function renderSidebar() {
  const s = sidebarStatus(state.accounts, state.workers);
  $('sidebarStatusDot').classList.toggle('live', s.live);
  setText($('sidebarStatusText'), s.text);
  // A folded sidebar shows only the icons; the texts stay reachable as tooltips.
  $('sidebarStatus').title = s.text;
  const acc = currentAcc();
  const hero = $('heroRunBtn');
  let text = 'VÀO GAME';
  if (acc && isRunning(acc.id)) text = 'ĐANG CHẠY';
  else if (acc && isOpen(acc.id)) text = 'BẬT TRỢ THỦ';
  hero.classList.toggle('running', !!acc && isRunning(acc.id));
  setText($('heroRunMain'), text);
  setText($('heroRunIcon'), text === 'ĐANG CHẠY' ? '■' : '▶');
  hero.title = text;
}

async function onHeroClick() {
  const acc = currentAcc();
  if (!acc) return;
  const hasQueue = (acc.queue || []).length > 0;
  if (isRunning(acc.id)) {
    await sendAction(acc.id, 'stop_all');
  } else if (isOpen(acc.id)) {
    if (hasQueue) await sendAction(acc.id, 'start_queue');
    else switchTab('assistant');
  } else {
    await launchWorker(acc.id, hasQueue ? 'start_queue' : '');
  }
}

async function onExportItems() {
  const acc = currentAcc();
  if (!acc) return;
  const res = await sendAction(acc.id, 'export_items');
  if (res && res.ok === false && res.error) {
    alert(res.error);
    return;
  }
  switchTab('logs');
}

const GUIDE = [
  ['1. Đa tài khoản độc lập 100%:', 'Mỗi tài khoản chạy trong một tiến trình web view và thư mục dữ liệu riêng, đăng nhập và bộ nhớ đệm không bao giờ lẫn nhau. Đóng launcher vẫn giữ nguyên các cửa sổ game đang chạy.'],
  ['2. Nhiệm vụ Chính & Phụ (Engine v210):', 'Bot mang sẵn dữ liệu nhiệm vụ, NPC và nguồn rơi vật phẩm của game nên tự tìm đường, tự đánh và tự trả nhiệm vụ.'],
  ['3. Hàng đợi & Chạy song song:', 'Tick chọn các việc trong tab Trợ thủ rồi bấm nút Chạy; các việc chạy lần lượt theo thứ tự đã tick. Xủ Quẻ VIP có thể chạy nền song song cùng việc khác.'],
  ['4. Auto Click ngầm:', 'Bấm F2 trong cửa sổ game để ghi lại điểm click theo tỉ lệ phần trăm màn hình; các cú click chạy ngầm, không chiếm chuột thật.'],
];

function openGuide() {
  const body = GUIDE.map(([head, text]) => `<p class="guide-p"><b>${esc(head)}</b> ${esc(text)}</p>`).join('') + dataFolderNote();
  openModal('Hướng dẫn sử dụng Vesk VIP', body, modalButton('guideOk', 'Đã hiểu', 'btn-pink'));
  $('guideOk').addEventListener('click', closeModal);
}

function openSettingsOfSelected() {
  const acc = currentAcc();
  if (acc) openAccountEditModal(cloneRecord(acc), { isNew: false });
}

/** Wires the tab bar, sidebar, selectors and footer. */
export function wireShell() {
  setShellHooks({ refreshAllUI, switchTab });
  for (const btn of document.querySelectorAll('#tabBar .tab')) btn.addEventListener('click', () => switchTab(btn.dataset.tab));
  for (const id of ACCOUNT_SELECTS) {
    $(id).addEventListener('change', (ev) => {
      state.selectedAccId = ev.target.value;
      refreshAllUI('full');
    });
  }
  $('heroRunBtn').addEventListener('click', onHeroClick);
  $('quickServer').addEventListener('click', openSettingsOfSelected);
  $('btnOpenSettings').addEventListener('click', openSettingsOfSelected);
  $('quickExport').addEventListener('click', onExportItems);
  $('quickFolder').addEventListener('click', openDataFolder);
  $('quickGuide').addEventListener('click', openGuide);
  wireUnsavedNotice();
}

export { setHint };
