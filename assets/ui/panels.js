// One door to the panels that live in files of their own (batch, auto-click, logs, update
// badge and dialog) and their wiring.
import { $ } from './dom.js';
import { openUpdateModal } from './update_dialog.js';
import { openNotifyModal } from './notify_dialog.js';
import { renderAutoClickTable, wireAutoClickTab } from './autoclick_tab.js';
import { renderLogs, wireLogsTab } from './logs_tab.js';

export { renderAutoClickTable, renderLogs };
export { applyUpdateBadge, checkUpdateOnce } from './update_badge.js';
export { renderBatchPanel, toggleBatchPanel, loadBatchConfig } from './batch_panel.js';

/** Wires the logs tab, the update button and the notification settings. */
export function wirePanels() {
  wireAutoClickTab();
  wireLogsTab();
  $('btnCheckUpdate').addEventListener('click', () => openUpdateModal(true));
  $('btnNotify').addEventListener('click', openNotifyModal);
}
