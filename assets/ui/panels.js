// Batch panel and update badge; the auto-click and logs tabs and the update dialog live in
// files of their own.
// FIXME: the batch form is still to be built here.
import { state } from './state.js';
import { esc } from './escape.js';
import { $, setText, setHtml } from './dom.js';
import { apiGet } from './api.js';
import { openUpdateModal } from './update_dialog.js';
import { renderAutoClickTable, wireAutoClickTab } from './autoclick_tab.js';
import { renderLogs, wireLogsTab } from './logs_tab.js';

export { renderAutoClickTable, renderLogs };

/** Whether a batch runs. */
function batchActive() {
  return !!(state.batch && state.batch.active);
}

/** Shows the batch panel while it is unfolded or a batch runs, and names the toolbar button. */
export function renderBatchPanel() {
  const b = state.batch || {};
  const panel = $('batchPanel');
  const active = batchActive();
  setText($('btnBatchToggle'), active
    ? `🔄 Đang xoay vòng (${(b.activeSlots || []).length} luồng · ${b.doneCount || 0}/${b.total || 0})`
    : '🔄 Xoay vòng nick phụ (.txt)');
  panel.hidden = !(state.batchOpen || active);
  if (!panel.hidden) {
    setHtml(panel, `<div class="batch-head"><b>🔄 Xoay vòng nick phụ từ file .txt</b> <span class="badge badge-sky">Dùng chung profile · Không đầy ổ cứng</span></div>`);
  }
}

/** Unfolds or folds the batch panel. */
export function toggleBatchPanel() {
  state.batchOpen = !state.batchOpen;
  if (state.batchOpen && !state.batchLoaded) loadBatchConfig();
  renderBatchPanel();
}

/** Reads the batch settings once per full load. */
export async function loadBatchConfig() {
  try {
    const res = await apiGet('/api/batch/config');
    if (!res || res.ok !== true) return;
    state.batchLoaded = true;
    if (res.batch) state.batch = res.batch;
    state.batchSettings = JSON.parse(JSON.stringify(res.config?.settings || {}));
    renderBatchPanel();
  } catch {
    // The batch settings are optional for the rest of the page.
  }
}

/** Highlights the footer update button when a newer version exists. */
export function applyUpdateBadge(info) {
  const btn = $('btnCheckUpdate');
  if (info && info.hasUpdate) {
    btn.classList.add('has-update');
    setText(btn, `✨ Cập nhật v${info.latestVersion}`);
    btn.title = `Có phiên bản mới Vesk VIP v${info.latestVersion} (hiện tại v${info.currentVersion})`;
  } else {
    btn.classList.remove('has-update');
    setText(btn, '🔄 Cập nhật');
  }
}

/** One update check to set the badge. */
export async function checkUpdateOnce(force = false) {
  try {
    const info = await apiGet(`/api/update/check${force ? '?force=1' : ''}`);
    applyUpdateBadge(info);
    return info;
  } catch {
    return null;
  }
}

/** Wires the logs tab and the update button. */
export function wirePanels() {
  wireAutoClickTab();
  wireLogsTab();
  $('btnCheckUpdate').addEventListener('click', () => openUpdateModal(true));
}
