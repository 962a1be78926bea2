// The "⏰ Hẹn giờ" section of the account dialog and the batch panel: a list of entries (start
// time, weekdays, optional stop time), their save, and the next planned start.
import { esc } from './escape.js';
import { apiPost } from './api.js';
import { setText, setHtml } from './dom.js';
import { dayKey } from './stats_data.js';

/** Weekday numbers as the launcher stores them, with their Vietnamese short names. */
export const WEEKDAYS = [[1, 'T2'], [2, 'T3'], [3, 'T4'], [4, 'T5'], [5, 'T6'], [6, 'T7'], [7, 'CN']];

const DEFAULT_TIME = '08:00';
const TIME_RE = /^([01]?\d|2[0-3]):[0-5]\d$/;

/**
 * The next start as the user reads it: "Hôm nay 08:00", "Ngày mai 08:00" or "T4 06/05 08:00";
 * "" when none is planned. `next` is the launcher's {day, time, weekday}.
 */
export function nextStartText(next, now = new Date()) {
  if (!next || typeof next.day !== 'string' || typeof next.time !== 'string') return '';
  const tomorrow = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1);
  if (next.day === dayKey(now)) return `Hôm nay ${next.time}`;
  if (next.day === dayKey(tomorrow)) return `Ngày mai ${next.time}`;
  const [, m, d] = next.day.split('-');
  const name = (WEEKDAYS.find(([n]) => n === next.weekday) || [0, ''])[1];
  return `${name} ${d}/${m} ${next.time}`.trim();
}

/** The line an account card or the batch panel shows for its schedule; "" without entries. */
export function nextStartLine(schedule) {
  if (!schedule || !Array.isArray(schedule.entries) || !schedule.entries.length) return '';
  const text = nextStartText(schedule.nextStart);
  return text ? `⏰ Lần chạy tới: ${text}` : '⏰ Hẹn giờ: không còn lần chạy nào';
}

/**
 * What is wrong with the entries before they go out, in the user's words; "" when nothing is.
 * The launcher checks them again.
 */
export function scheduleProblem(entries) {
  for (const e of entries) {
    if (!TIME_RE.test(e.time || '')) return 'Hãy nhập giờ bắt đầu cho mỗi lịch hẹn giờ (dạng HH:MM).';
    if (!Array.isArray(e.days) || !e.days.length) return `Lịch ${e.time} chưa chọn ngày nào trong tuần.`;
    if (e.stop && !TIME_RE.test(e.stop)) return `Giờ dừng của lịch ${e.time} không đúng dạng HH:MM.`;
    if (e.stop && e.stop === e.time) return `Giờ dừng của lịch ${e.time} trùng giờ bắt đầu.`;
  }
  return '';
}

function rowHtml(entry, ns, index) {
  const e = entry || {};
  const days = new Set(Array.isArray(e.days) ? e.days : WEEKDAYS.map(([n]) => n));
  const boxes = WEEKDAYS.map(([n, label]) =>
    `<label class="sched-day"><input type="checkbox" data-day="${n}"${days.has(n) ? ' checked' : ''}> ${esc(label)}</label>`).join('');
  return `<div class="sched-row" data-entry="${esc(JSON.stringify(e))}">
  <label class="sched-time">Bắt đầu <input id="${ns}SchedTime${index}" type="time" data-role="time" value="${esc(e.time || DEFAULT_TIME)}"></label>
  <span class="sched-days">${boxes}</span>
  <label class="sched-time">Dừng lúc <input type="time" data-role="stop" value="${esc(e.stop || '')}" title="Để trống = không tự dừng"></label>
  <button class="icon-btn" type="button" data-role="remove" title="Xóa lịch này">🗑</button>
</div>`;
}

/**
 * The section's markup. `ns` names its element ids; `what` says what an entry starts
 * ("hàng đợi", "xoay vòng nick phụ với cấu hình đã lưu").
 */
export function scheduleSectionHtml(schedule, { ns, what, extraButtons = '' }) {
  const entries = Array.isArray(schedule?.entries) ? schedule.entries : [];
  return `<div id="${ns}Schedule" class="sched full">
  <div class="sched-head"><b>⏰ Hẹn giờ</b> <span class="muted small">Tự bắt đầu ${esc(what)} theo giờ máy, vào các ngày đã chọn.</span></div>
  <div class="sched-rows">${entries.map((e, i) => rowHtml(e, ns, i)).join('')}</div>
  <div class="sched-foot">
    <button id="${ns}SchedAdd" class="btn btn-ghost btn-sm" type="button">+ Thêm lịch</button>${extraButtons}
    <span id="${ns}SchedNext" class="muted small">${esc(nextStartLine(schedule))}</span>
  </div>
</div>`;
}

/** Wires add and remove; edits mark the section as changed (`dataset.dirty`). */
export function wireScheduleSection(root, ns) {
  if (!root) return;
  const rows = root.querySelector('.sched-rows');
  root.addEventListener('click', (ev) => {
    const remove = ev.target.closest('[data-role="remove"]');
    if (remove) {
      remove.closest('.sched-row')?.remove();
      root.dataset.dirty = '1';
    } else if (ev.target.closest(`#${ns}SchedAdd`)) {
      rows.insertAdjacentHTML('beforeend', rowHtml(null, ns, rows.children.length));
      root.dataset.dirty = '1';
    }
  });
  for (const type of ['input', 'change']) root.addEventListener(type, () => { root.dataset.dirty = '1'; });
}

/** Replaces the rows with the stored entries, unless the user is editing them. */
export function fillScheduleSection(root, schedule, ns) {
  if (!root) return;
  if (root.dataset.dirty !== '1') {
    const entries = Array.isArray(schedule?.entries) ? schedule.entries : [];
    setHtml(root.querySelector('.sched-rows'), entries.map((e, i) => rowHtml(e, ns, i)).join(''));
  }
  setText(root.querySelector(`#${ns}SchedNext`), nextStartLine(schedule));
}

/** The entries as the rows hold them; members the form does not show are kept. */
export function readScheduleEntries(root) {
  if (!root) return [];
  return [...root.querySelectorAll('.sched-row')].map((row) => {
    let base = {};
    try { base = JSON.parse(row.dataset.entry || '{}') || {}; } catch { base = {}; }
    const days = [...row.querySelectorAll('input[data-day]')].filter((b) => b.checked).map((b) => Number(b.dataset.day));
    const entry = { ...base, time: row.querySelector('[data-role="time"]').value, days };
    const stop = row.querySelector('[data-role="stop"]').value;
    if (stop) entry.stop = stop;
    else delete entry.stop;
    return entry;
  });
}

/** Stores an owner's entries: `owner` is "account" (with `accountId`) or "batch". */
export async function saveSchedule(owner, accountId, entries) {
  const body = { owner, entries };
  if (owner === 'account') body.accountId = accountId;
  const res = await apiPost('/api/schedule/save', body);
  return res && typeof res === 'object' ? res : { ok: false, error: 'Không lưu được lịch hẹn giờ.' };
}
