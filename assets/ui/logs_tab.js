// The logs tab: the launcher's log entries, filtered by account and keyword, coloured by marker,
// and a copy of one account's newest lines with its status, ready to paste into a report.
import { state, currentAcc, workerOf } from './state.js';
import { esc } from './escape.js';
import { $, setHtml, setHint } from './dom.js';
import { apiPost } from './api.js';
import { formatGold, isTechnicalLog } from './format.js';
import { JOB_TITLE_MAP } from './job_catalog.js';
import { copyText } from './clipboard.js';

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

/**
 * Entries of one account (or "all") whose message or account name holds the keyword, newest 400;
 * technical lines only when `technical` is on.
 */
export function filterLogs(logs, { accountId = 'all', keyword = '', technical = false } = {}) {
  const kw = String(keyword).trim().toLowerCase();
  return logs.filter((e) => {
    if (accountId !== 'all' && e.accountId !== accountId) return false;
    if (!technical && isTechnicalLog(e.message)) return false;
    if (!kw) return true;
    return String(e.message ?? '').toLowerCase().includes(kw) || String(e.account ?? '').toLowerCase().includes(kw);
  }).slice(-LOG_LINES_SHOWN);
}

/** Page storage key of the "Chi tiết kỹ thuật" choice; off unless the user turned it on. */
export const TECH_DETAIL_KEY = 'vesk.logs.technical';

function readTechDetail() {
  try {
    return localStorage.getItem(TECH_DETAIL_KEY) === '1';
  } catch {
    return false;
  }
}

function saveTechDetail(on) {
  try {
    localStorage.setItem(TECH_DETAIL_KEY, on ? '1' : '0');
  } catch { /* storage refused: the choice lasts for this page only */ }
}

/** Logs console, oldest of the shown lines first. */
export function renderLogs() {
  const rows = filterLogs(state.logs, {
    accountId: $('logFilter').value || 'all', keyword: $('logKeyword').value, technical: $('logTechnical').checked,
  });
  const con = $('logConsole');
  setHtml(con, rows.length
    ? rows.map((e) => {
      const tone = logTone(e.message);
      const cls = `log-line${tone ? ` ${tone}` : ''}${isTechnicalLog(e.message) ? ' tech' : ''}`;
      return `<div class="${cls}"><span class="lt">[${esc(e.time)}]</span> <span class="la">[${esc(e.account)}]</span> ${esc(e.message)}</div>`;
    }).join('')
    : '<div class="log-empty">Chưa có dòng nhật ký nào.</div>');
  if ($('logAutoScroll').checked) con.scrollTop = con.scrollHeight;
}

/** Lines of the account a log copy carries at most. */
export const LOG_COPY_LINES = 200;

const OUTCOME_WORDS = { done: 'xong', stopped: 'dừng', skipped: 'bỏ qua', stuck: 'kẹt' };

function yesNo(v) {
  return v ? 'có' : 'không';
}

function jobName(id) {
  return id ? JOB_TITLE_MAP[id] || id : '';
}

// The game address without its query and fragment, which may carry a session.
function addressShown(url) {
  try {
    const u = new URL(String(url || ''));
    return u.origin + u.pathname;
  } catch {
    return '';
  }
}

function two(n) {
  return String(n).padStart(2, '0');
}

function localStamp(d) {
  return `${two(d.getDate())}/${two(d.getMonth() + 1)}/${d.getFullYear()} ${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
}

/**
 * Plain text of an account's status and its newest log lines, for the user to paste into a
 * report: what the window, job, queue and character were, then the lines oldest first.
 * Nothing secret: no password, and the address without its query.
 */
export function logReportText(acc, w, logs, { now = new Date(), version = '', lines = LOG_COPY_LINES } = {}) {
  const open = !!w?.open;
  const queue = Array.isArray(acc?.queue) ? acc.queue : [];
  const out = [`Vesk VIP${version ? ` ${version}` : ''} · Nhật ký của "${acc?.name ?? ''}" · sao chép lúc ${localStamp(now)}`, '', 'Trạng thái:'];
  const row = (k, v) => out.push(`- ${k}: ${v}`);
  row('Cửa sổ game', open ? `Đang mở (PID ${w.pid})` : 'Chưa mở');
  const address = addressShown((open && w.gameUrl) || acc?.gameUrl);
  if (address) row('Địa chỉ game', address);
  if (open) {
    row('Đang chạy', yesNo(w.running) + (w.soulRunning ? ' · Xủ Quẻ VIP chạy nền' : ''));
    row('Việc hiện tại', w.activeModeLabel || jobName(w.activeMode) || '—');
    row('Bước hiện tại', w.phase || 'Đang nghỉ');
    row('Trong thế giới', yesNo(w.inWorld));
    if (w.charName) row('Nhân vật', `${w.charName} · Cấp ${Number(w.charLevel) || '?'} · Vàng ${formatGold(w.charGold)}`);
    if (w.loginFailed) row('Đăng nhập', 'tự đăng nhập thất bại');
  }
  const index = Number(open ? w.queueIndex : acc?.queueIndex) || 0;
  const active = open ? !!w.queueActive : !!acc?.queueActive;
  if (queue.length) {
    const pos = active ? `việc ${Math.min(index + 1, queue.length)}/${queue.length}` : `${queue.length} việc, chưa chạy`;
    row('Hàng đợi', `${pos}: ${queue.map(jobName).join(' → ')}`);
  } else {
    row('Hàng đợi', 'trống');
  }
  const outcomes = open && Array.isArray(w.jobOutcomes) ? w.jobOutcomes : [];
  if (outcomes.length) {
    row('Kết quả gần đây', '');
    for (const o of outcomes) {
      const word = OUTCOME_WORDS[o?.outcome] || o?.outcome || '';
      out.push(`  · ${o?.label || jobName(o?.job)}: ${word}${o?.reason ? ` (${o.reason})` : ''}`);
    }
  }
  if (open && w.finishedReason) row('Kết thúc', w.finishedReason);
  if (open && w.stuck?.phase) row('Lần dừng vì kẹt gần nhất', `${jobName(w.stuck.job)}: ${w.stuck.phase}`);
  const mine = (logs || []).filter((e) => e.accountId === acc?.id).slice(-lines);
  out.push('', `Nhật ký (${mine.length} dòng mới nhất):`);
  for (const e of mine) out.push(`[${e.time}] ${e.message}`);
  return out.join('\n') + '\n';
}

// The account the copy is of: the one the filter shows, else the selected one.
function copiedAccount() {
  const id = $('logFilter').value;
  return state.accounts.find((a) => a.id === id) || currentAcc();
}

async function onCopyLogs() {
  const acc = copiedAccount();
  if (!acc) return;
  const version = document.querySelector('.foot-brand .ver')?.textContent?.trim() || '';
  const text = logReportText(acc, workerOf(acc.id), state.logs, { version });
  const n = state.logs.filter((e) => e.accountId === acc.id).slice(-LOG_COPY_LINES).length;
  if (await copyText(text)) {
    setHint(`📋 Đã sao chép nhật ký của "${acc.name}" (${n} dòng và trạng thái) — dán vào tin nhắn gửi kèm ảnh.`);
  } else {
    setHint('❌ Không sao chép được nhật ký vào bộ nhớ tạm, hãy thử lại.');
  }
}

/** Wires the filter, the keyword box, the copy and clear buttons; the console empties on the launcher's event. */
export function wireLogsTab() {
  $('logFilter').addEventListener('change', renderLogs);
  $('logKeyword').addEventListener('input', renderLogs);
  const tech = $('logTechnical');
  tech.checked = readTechDetail();
  tech.addEventListener('change', () => {
    saveTechDetail(tech.checked);
    renderLogs();
  });
  $('btnCopyLogs').addEventListener('click', onCopyLogs);
  $('btnClearLogs').addEventListener('click', () => apiPost('/api/logs/clear', {}));
}
