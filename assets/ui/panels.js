// The update badge, and the wiring of the panels that live in files of their own (batch,
// auto-click, logs, update dialog).
import { $, setText } from './dom.js';
import { apiGet } from './api.js';
import { openUpdateModal } from './update_dialog.js';
import { renderAutoClickTable, wireAutoClickTab } from './autoclick_tab.js';
import { renderLogs, wireLogsTab } from './logs_tab.js';

export { renderAutoClickTable, renderLogs };
export { renderBatchPanel, toggleBatchPanel, loadBatchConfig } from './batch_panel.js';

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
