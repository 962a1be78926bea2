// Batch panel, auto-click table, logs console and update badge.
// FIXME: the auto-click editor and the update dialog are still to be built here.
import { state } from './state.js';
import { esc } from './escape.js';
import { $, setText, setHtml } from './dom.js';
import { apiGet, apiPost } from './api.js';

export { renderBatchPanel, toggleBatchPanel, loadBatchConfig } from './batch_panel.js';

/** Auto-click tab content. */
export function renderAutoClickTable() {
  setHtml($('autoclickBody'), '<div class="muted">Chưa có tọa độ nào. Hãy mở game, đưa chuột tới vị trí cần click rồi bấm phím F2!</div>');
}

function logTone(message) {
  if (/⛔|❌|Lỗi/.test(message)) return 'err';
  if (/✅|Hoàn tất/.test(message)) return 'ok';
  if (/⚠️|⏭/.test(message)) return 'warn';
  return '';
}

/** Logs console: filtered by account and keyword, newest 400, oldest first. */
export function renderLogs() {
  const filter = $('logFilter').value || 'all';
  const kw = $('logKeyword').value.trim().toLowerCase();
  const rows = state.logs.filter((e) => {
    if (filter !== 'all' && e.accountId !== filter) return false;
    if (!kw) return true;
    return String(e.message || '').toLowerCase().includes(kw) || String(e.account || '').toLowerCase().includes(kw);
  }).slice(-400);
  const con = $('logConsole');
  setHtml(con, rows.length
    ? rows.map((e) => `<div class="log-line ${logTone(String(e.message || ''))}"><span class="lt">[${esc(e.time)}]</span> <span class="la">[${esc(e.account)}]</span> ${esc(e.message)}</div>`).join('')
    : '<div class="log-empty">Chưa có dòng nhật ký nào.</div>');
  if ($('logAutoScroll').checked) con.scrollTop = con.scrollHeight;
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
  $('logFilter').addEventListener('change', renderLogs);
  $('logKeyword').addEventListener('input', renderLogs);
  $('btnClearLogs').addEventListener('click', () => apiPost('/api/logs/clear', {}));
  $('btnCheckUpdate').addEventListener('click', () => checkUpdateOnce(true));
}
