// The logs tab: the launcher's log entries, filtered by account and keyword, coloured by marker.
import { state } from './state.js';
import { esc } from './escape.js';
import { $, setHtml } from './dom.js';
import { apiPost } from './api.js';

/** Lines the console shows at most; older matches stay in the page's list. */
export const LOG_LINES_SHOWN = 400;

/** The colour class of a message: red for stops and errors, then green, then yellow. */
export function logTone(message) {
  const m = String(message ?? '');
  if (/⛔|❌|Lỗi/.test(m)) return 'err';
  if (/✅|Hoàn tất/.test(m)) return 'ok';
  if (/⚠️|⏭/.test(m)) return 'warn';
  return '';
}

/** Entries of one account (or "all") whose message or account name holds the keyword, newest 400. */
export function filterLogs(logs, { accountId = 'all', keyword = '' } = {}) {
  const kw = String(keyword).trim().toLowerCase();
  return logs.filter((e) => {
    if (accountId !== 'all' && e.accountId !== accountId) return false;
    if (!kw) return true;
    return String(e.message ?? '').toLowerCase().includes(kw) || String(e.account ?? '').toLowerCase().includes(kw);
  }).slice(-LOG_LINES_SHOWN);
}

/** Logs console, oldest of the shown lines first. */
export function renderLogs() {
  const rows = filterLogs(state.logs, { accountId: $('logFilter').value || 'all', keyword: $('logKeyword').value });
  const con = $('logConsole');
  setHtml(con, rows.length
    ? rows.map((e) => {
      const tone = logTone(e.message);
      return `<div class="log-line${tone ? ` ${tone}` : ''}"><span class="lt">[${esc(e.time)}]</span> <span class="la">[${esc(e.account)}]</span> ${esc(e.message)}</div>`;
    }).join('')
    : '<div class="log-empty">Chưa có dòng nhật ký nào.</div>');
  if ($('logAutoScroll').checked) con.scrollTop = con.scrollHeight;
}

/** Wires the filter, the keyword box and the clear button; the console empties on the launcher's event. */
export function wireLogsTab() {
  $('logFilter').addEventListener('change', renderLogs);
  $('logKeyword').addEventListener('input', renderLogs);
  $('btnClearLogs').addEventListener('click', () => apiPost('/api/logs/clear', {}));
}
