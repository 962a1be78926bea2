// The auto-click tab: the selected account's recorded points, their edits and the replay toggle.
import { state, currentAcc, workerOf, isOpen } from './state.js';
import { esc } from './escape.js';
import { $, setText, setHint, setHtml } from './dom.js';
import { saveAccount, sendAction } from './actions.js';

const WAIT_MIN = 30;
const WAIT_MAX = 3600000;
const NO_POINTS = 'Chưa có tọa độ nào. Hãy mở game, đưa chuột tới vị trí cần click rồi bấm phím F2!';

// Per account: the worker's point list as it stood when the page last saved its own edit. Until the
// worker reports something else, its report is older than the page's edit and must not replace it.
const staleWorkerPoints = new Map();

function readInt(text) {
  const n = parseInt(String(text ?? ''), 10);
  return Number.isFinite(n) ? n : null;
}

/** A wait box read: the integer, 1000 when it does not read or reads 0, then kept within 30..3 600 000. */
export function readWaitMs(text) {
  const n = readInt(text);
  if (!n) return 1000;
  return Math.min(WAIT_MAX, Math.max(WAIT_MIN, n));
}

/** A point's X or Y box read: the number, 0 when it does not read, kept within 0..100. */
export function readPercent(text) {
  const n = parseFloat(String(text ?? ''));
  if (!Number.isFinite(n)) return 0;
  return Math.min(100, Math.max(0, n));
}

/** The repeat box read: the integer, at least 0, 0 when it does not read. */
export function readRepeat(text) {
  return Math.max(0, readInt(text) ?? 0);
}

const pointsKey = (pts) => JSON.stringify((pts || []).map((p) => [p.xPct, p.yPct, p.waitMs, p.button]));

/**
 * The points to show. While the window is open the worker is authoritative (a status without the
 * list means it has none, as after F1), unless its report predates the page's own last save; the
 * page then adopts them into its copy of the account.
 */
export function shownPoints(acc) {
  if (!acc) return [];
  const w = workerOf(acc.id);
  if (isOpen(acc.id)) {
    const reported = Array.isArray(w.autoclickPoints) ? w.autoclickPoints : [];
    const stale = staleWorkerPoints.get(acc.id);
    if (stale === undefined || stale !== pointsKey(reported)) {
      staleWorkerPoints.delete(acc.id);
      acc.autoclickPoints = reported.map((p) => ({ ...p }));
    }
  }
  return acc.autoclickPoints || [];
}

function defaultWait(acc) {
  const n = Number(acc.autoclickDefaultWaitMs);
  return Number.isFinite(n) && n >= WAIT_MIN ? n : 1000;
}

function pointRow(p, i) {
  const right = p.button === 'right';
  return `<tr data-i="${i}">
  <td>${i + 1}</td>
  <td><input type="number" data-f="xPct" min="0" max="100" step="0.1" value="${esc(p.xPct)}"></td>
  <td><input type="number" data-f="yPct" min="0" max="100" step="0.1" value="${esc(p.yPct)}"></td>
  <td><input type="number" data-f="waitMs" min="30" max="3600000" step="50" value="${esc(p.waitMs)}"></td>
  <td><select data-f="button"><option value="left"${right ? '' : ' selected'}>Chuột trái</option><option value="right"${right ? ' selected' : ''}>Chuột phải</option></select></td>
  <td><button class="icon-btn" type="button" data-del="${i}" title="Xóa điểm này">🗑</button></td>
</tr>`;
}

/** Draws the boxes, the toggle and the point table of the selected account. */
export function renderAutoClickTable() {
  const acc = currentAcc();
  const w = acc ? workerOf(acc.id) : null;
  const running = !!(acc && isOpen(acc.id) && w.autoclickRunning);
  const toggle = $('btnAcToggle');
  setText(toggle, running ? '■ Dừng Auto Click' : '▶ Chạy Auto Click');
  toggle.classList.toggle('btn-stop', running);
  toggle.classList.toggle('btn-pink', !running);
  if (!acc) {
    setHtml($('autoclickBody'), `<div class="muted ac-empty">${esc(NO_POINTS)}</div>`);
    return;
  }
  const repeat = $('acRepeat');
  if (document.activeElement !== repeat) repeat.value = String(Number(acc.autoclickRepeat) || 0);
  const wait = $('acDefaultWait');
  if (document.activeElement !== wait) wait.value = String(defaultWait(acc));
  const pts = shownPoints(acc);
  setHtml($('autoclickBody'), pts.length
    ? `<table class="ac-table"><thead><tr><th>#</th><th>Ngang X (%)</th><th>Dọc Y (%)</th><th>Chờ sau click (ms)</th><th>Nút chuột</th><th>Xóa</th></tr></thead>
<tbody>${pts.map(pointRow).join('')}</tbody></table>`
    : `<div class="muted ac-empty">${esc(NO_POINTS)}</div>`);
}

/** Saves the whole account; the worker's current report is remembered as older than this edit. */
function savePoints(acc) {
  if (isOpen(acc.id)) {
    const w = workerOf(acc.id);
    staleWorkerPoints.set(acc.id, pointsKey(Array.isArray(w.autoclickPoints) ? w.autoclickPoints : []));
  }
  return saveAccount(acc);
}

/** The account the tab edits, with its shown points adopted so edits start from them. */
function editedAccount() {
  const acc = currentAcc();
  if (!acc) return null;
  acc.autoclickPoints = shownPoints(acc).map((p) => ({ ...p }));
  return acc;
}

function takeDefaultWait(acc) {
  const box = $('acDefaultWait');
  acc.autoclickDefaultWaitMs = readWaitMs(box.value);
  box.value = String(acc.autoclickDefaultWaitMs);
  return acc.autoclickDefaultWaitMs;
}

function onDefaultWaitChange() {
  const acc = editedAccount();
  if (!acc) return;
  takeDefaultWait(acc);
  savePoints(acc);
  setHint(`⏱ Đã đặt thời gian bấm mặc định: ${acc.autoclickDefaultWaitMs}ms (áp dụng ngay cho phím F2 & thêm điểm).`);
}

function onApplyAll() {
  const acc = editedAccount();
  if (!acc) return;
  const wMs = takeDefaultWait(acc);
  for (const p of acc.autoclickPoints) p.waitMs = wMs;
  savePoints(acc);
  renderAutoClickTable();
  setHint(`⚡ Đã áp dụng ${wMs}ms cho toàn bộ ${(acc.autoclickPoints || []).length} điểm của ${acc.name}.`);
}

function onAdd() {
  const acc = editedAccount();
  if (!acc) return;
  const wMs = takeDefaultWait(acc);
  acc.autoclickPoints.push({ xPct: 50, yPct: 50, waitMs: wMs, button: 'left' });
  savePoints(acc);
  renderAutoClickTable();
}

async function onCapture() {
  const acc = currentAcc();
  if (!acc) return;
  const res = await sendAction(acc.id, 'capture_mouse');
  if (res && res.ok === false && res.error) alert(res.error);
}

function onSave() {
  const acc = editedAccount();
  if (!acc) return;
  acc.autoclickRepeat = readRepeat($('acRepeat').value);
  takeDefaultWait(acc);
  savePoints(acc);
  setHint('💾 Đã lưu danh sách tọa độ Auto Click.');
}

function onClear() {
  const acc = editedAccount();
  if (!acc) return;
  acc.autoclickPoints = [];
  savePoints(acc);
  renderAutoClickTable();
}

/**
 * The replay toggle. The launcher attaches its stored record to the command, so the command goes
 * out only after the save (with the repeat count just read) has been answered.
 */
async function onToggle() {
  const acc = editedAccount();
  if (!acc) return;
  const w = workerOf(acc.id);
  const stop = !!(isOpen(acc.id) && w.autoclickRunning);
  acc.autoclickRepeat = readRepeat($('acRepeat').value);
  const btn = $('btnAcToggle');
  btn.disabled = true;
  try {
    const saved = await savePoints(acc);
    if (!stop && saved && saved.ok === false) {
      alert(saved.error || 'Không lưu được danh sách tọa độ Auto Click.');
      return;
    }
    const res = await sendAction(acc.id, stop ? 'stop_autoclick' : 'start_autoclick');
    if (res && res.ok === false && res.error) alert(res.error);
  } finally {
    btn.disabled = false;
  }
}

function onTableChange(ev) {
  const row = ev.target.closest('tr[data-i]');
  const f = ev.target.dataset.f;
  const acc = row && f ? editedAccount() : null;
  const p = acc ? acc.autoclickPoints[Number(row.dataset.i)] : null;
  if (!p) return;
  if (f === 'button') p.button = ev.target.value === 'right' ? 'right' : 'left';
  else if (f === 'waitMs') p.waitMs = readWaitMs(ev.target.value);
  else p[f] = readPercent(ev.target.value);
  ev.target.value = String(p[f]);
  savePoints(acc);
}

function onTableClick(ev) {
  const del = ev.target.closest('[data-del]');
  const acc = del ? editedAccount() : null;
  if (!acc) return;
  acc.autoclickPoints.splice(Number(del.dataset.del), 1);
  savePoints(acc);
  renderAutoClickTable();
}

/** Wires the tab's buttons, boxes and table. */
export function wireAutoClickTab() {
  $('btnAcCapture').addEventListener('click', onCapture);
  $('btnAcAdd').addEventListener('click', onAdd);
  $('btnAcToggle').addEventListener('click', onToggle);
  $('acDefaultWait').addEventListener('change', onDefaultWaitChange);
  $('btnAcApplyAll').addEventListener('click', onApplyAll);
  $('btnAcSave').addEventListener('click', onSave);
  $('btnAcClear').addEventListener('click', onClear);
  $('autoclickBody').addEventListener('change', onTableChange);
  $('autoclickBody').addEventListener('click', onTableClick);
  if (state.activeTab === 'autoclick') renderAutoClickTable();
}
