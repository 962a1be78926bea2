// The statistics tab: for one account or all of them, a chart of the last 30 days of the
// chosen figure, a summary table of every figure, the chosen figure day by day, and a CSV export.
import uPlot from 'uplot';
import { state } from './state.js';
import { esc } from './escape.js';
import { $, setHtml, setText } from './dom.js';
import { apiGet } from './api.js';
import { formatGold } from './format.js';
import { STATS_FIGURES, figureSeries, figureTotal, shownValue } from './stats_data.js';

const DAYS = 30;
// Whole-number steps for the value axis: the figures are counts.
const VALUE_STEPS = [1, 2, 5].flatMap((m) => [1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9].map((p) => m * p)).sort((a, b) => a - b);
// Live updates come every few seconds; the history changes by the day, so a fresh read every
// so often is enough.
const REFRESH_MS = 30000;

let chart = null;
let drawn = { answer: null, key: '', width: 0 };
let answer = null;
let loadedFor = '';
let loadedAt = 0;
let loading = null;

function figureOf(key) {
  return STATS_FIGURES.find((f) => f.key === key) || STATS_FIGURES[0];
}

function number(v) {
  const n = Number(v) || 0;
  return Number.isInteger(n) ? formatGold(n) : n.toFixed(1).replace('.', ',');
}

// Room for the longest value label ("1.250.000" for gold).
function axisSize(u, values) {
  const longest = Math.max(1, ...(values || []).map((v) => String(v).length));
  return Math.max(40, longest * 7 + 16);
}

function historyQuery(account) {
  return `account=${encodeURIComponent(account)}&days=${DAYS}`;
}

function renderAccountSelect() {
  const sel = $('statsAccSelect');
  if (!sel) return 'all';
  const prev = sel.value || 'all';
  const options = [{ value: 'all', text: 'Tất cả tài khoản' }, ...state.accounts.map((a) => ({ value: a.id, text: a.name }))];
  setHtml(sel, options.map((o) => `<option value="${esc(o.value)}">${esc(o.text)}</option>`).join(''));
  const value = options.some((o) => o.value === prev) ? prev : 'all';
  if (sel.value !== value) sel.value = value;
  return value;
}

function renderFigureSelect() {
  const sel = $('statsFigureSelect');
  setHtml(sel, STATS_FIGURES.map((f) => `<option value="${esc(f.key)}">${esc(f.label)}</option>`).join(''));
  if (!sel.value) sel.value = STATS_FIGURES[0].key;
  return figureOf(sel.value);
}

function drawChart(figure) {
  const box = $('statsChart');
  const width = Math.max(240, Math.floor(box.clientWidth || 480));
  // Live updates redraw the tab often; the chart is rebuilt only when what it shows changed.
  if (chart && drawn.answer === answer && drawn.key === figure.key && drawn.width === width) return;
  drawn = { answer, key: figure.key, width };
  const data = figureSeries(answer, figure);
  if (chart) {
    chart.destroy();
    chart = null;
  }
  chart = new uPlot({
    width,
    height: 220,
    scales: { x: { time: true }, y: { range: (u, min, max) => [0, Math.max(1, max * 1.1)] } },
    axes: [
      { values: (u, ticks) => ticks.map((t) => { const d = new Date(t * 1000); return `${d.getDate()}/${d.getMonth() + 1}`; }) },
      { size: axisSize, incrs: VALUE_STEPS, values: (u, ticks) => ticks.map((t) => number(t)) },
    ],
    series: [
      { label: 'Ngày', value: (u, t) => (t == null ? '—' : new Date(t * 1000).toLocaleDateString('vi-VN')) },
      {
        label: figure.label,
        stroke: '#3d92d8',
        width: 2,
        fill: 'rgba(61, 146, 216, 0.18)',
        points: { show: true, size: 5 },
        value: (u, v) => (v == null ? '—' : number(v)),
      },
    ],
    legend: { show: true },
  }, data, box);
  // The drawn chart is kept on its element: tests and the console read what it holds.
  box.uplot = chart;
}

function renderTables(figure) {
  const rows = STATS_FIGURES.map((f) => `<tr data-key="${esc(f.key)}"><th>${esc(f.label)}</th>`
    + `<td>${esc(number(figureTotal(answer, f, 1)))}</td><td>${esc(number(figureTotal(answer, f, 7)))}</td>`
    + `<td>${esc(number(figureTotal(answer, f, DAYS)))}</td></tr>`).join('');
  setHtml($('statsSummary'), `<table class="stats-table"><thead><tr><th>Chỉ số</th><th>Hôm nay</th><th>7 ngày</th><th>${DAYS} ngày</th></tr></thead><tbody>${rows}</tbody></table>`);
  const days = [...(answer.rows || [])].sort((a, b) => (a.day < b.day ? 1 : -1));
  const dayRows = days.map((r) => `<tr data-day="${esc(r.day)}"><th>${esc(r.day.split('-').reverse().join('/'))}</th><td>${esc(number(shownValue(figure, r[figure.key])))}</td></tr>`).join('');
  setHtml($('statsDaily'), `<table class="stats-table"><thead><tr><th>Ngày</th><th>${esc(figure.label)}</th></tr></thead><tbody>${dayRows || '<tr><td colspan="2" class="muted">Chưa có dữ liệu trong 30 ngày qua.</td></tr>'}</tbody></table>`);
}

function draw() {
  if (!answer) return;
  const figure = renderFigureSelect();
  if (answer.ok === false) {
    setText($('statsNote'), answer.error || 'Không đọc được lịch sử thống kê.');
    return;
  }
  setText($('statsNote'), answer.writeError ? `⚠️ ${answer.writeError}` : `Từ ${answer.from} đến ${answer.to} · lưu trong thong_ke.db`);
  drawChart(figure);
  renderTables(figure);
}

async function load(account) {
  const token = `${account}`;
  loading = token;
  let doc;
  try {
    doc = await apiGet(`/api/stats/history?${historyQuery(account)}`);
  } catch {
    doc = { ok: false, error: 'Không kết nối được launcher.' };
  }
  // An answer for an account no longer chosen is dropped.
  if (loading !== token || $('statsAccSelect').value !== account) return;
  loading = null;
  answer = doc;
  loadedFor = account;
  loadedAt = Date.now();
  draw();
}

/** Draws the tab; reads the history again when the account changed or the last read is old. */
export function renderStatsTab({ force = false } = {}) {
  const account = renderAccountSelect();
  $('btnStatsCsv').setAttribute('href', `/api/stats/history.csv?${historyQuery(account)}`);
  if (force || account !== loadedFor || Date.now() - loadedAt > REFRESH_MS) {
    if (loading !== account || force) load(account);
    return;
  }
  draw();
}

/** Wires the tab's controls. */
export function wireStatsTab() {
  $('statsAccSelect').addEventListener('change', () => renderStatsTab({ force: true }));
  $('statsFigureSelect').addEventListener('change', () => draw());
  $('btnStatsReload').addEventListener('click', () => renderStatsTab({ force: true }));
  window.addEventListener('resize', () => { if (state.activeTab === 'stats') draw(); });
}
