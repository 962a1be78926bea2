// Batch panel: the alt list, the batch settings form, the chosen job's fields, and the live
// slots and results of a running batch.
import { state, currentAcc, DEFAULT_GAME_URL, SERVER_PRESETS } from './state.js';
import { esc } from './escape.js';
import { $, setText, setHtml, setHint } from './dom.js';
import { apiGet, apiPost } from './api.js';
import { ALL_JOBS, BATCH_JOBS, batchFieldJobs } from './job_catalog.js';
import { fieldMarkup, applyFieldChange, BATCH_NUMBER_BOUNDS } from './job_fields.js';
import { vipPickerEvent, refocusVipFilter } from './vip_shop_picker.js';
import { scheduleSectionHtml, wireScheduleSection, fillScheduleSection, readScheduleEntries, scheduleProblem, saveSchedule } from './schedule_fields.js';


const NO_FIELDS_TEXT = 'Chế độ này chạy tự động hoàn toàn, không cần cài đặt thêm thông số chi tiết.';

// The list text as loaded; only a text the user edited since is sent back, so a failed load or
// a lossy one never overwrites the file.
let listDirty = false;
// Fingerprint of the accounts in the list file as the launcher last read or wrote it; a running
// batch names the one it started from, so the panel can tell the two apart.
let fileDigest = '';

/** Number of usable accounts in an alt list text, counted as the launcher parses it. */
export function countAltLines(text) {
  const seen = new Set();
  for (const raw of String(text || '').split(/\r?\n/)) {
    const line = raw.trim();
    if (!line || line.startsWith('#') || line.startsWith('//')) continue;
    let parts;
    if (line.includes('|')) parts = line.split('|');
    else if (line.includes('\t')) parts = line.split('\t');
    else if (line.includes(':')) parts = line.split(':');
    else parts = line.split(/\s+/);
    const user = (parts[0] || '').trim();
    const pass = (parts[1] || '').trim();
    if (!user || !pass) continue;
    seen.add(user.toLowerCase());
  }
  return seen.size;
}

/** The detail fields of a batch job: for `combo` the match-board fields then the bounty fields, each key once. */
export function getBatchFieldsForMode(mode) {
  const ids = batchFieldJobs(mode);
  const out = [];
  const keys = new Set();
  for (const id of ids) {
    const job = ALL_JOBS.find((j) => j.id === id);
    for (const f of job?.fields || []) {
      if (!f || keys.has(f.key)) continue;
      keys.add(f.key);
      out.push(f);
    }
  }
  return out;
}

function intOr(value, fallback) {
  const n = parseInt(value, 10);
  return Number.isFinite(n) ? n : fallback;
}

/** The form as a batch configuration. */
export function readBatchFormConfig() {
  const s = state.batchSettings || {};
  let max = intOr($('batchMaxConcurrent')?.value, 2);
  if (!max) max = 2;
  max = Math.min(16, Math.max(1, max));
  return {
    filePath: state.batch?.config?.filePath || 'nick_phu.txt',
    maxConcurrent: max,
    mode: $('batchMode')?.value || 'bounty_only',
    flagIndex: s.flagIndex ?? 5,
    targetQuestNum: s.targetQuestNum ?? 20,
    turninMode: s.turninMode || 'batch',
    gameUrl: ($('batchGameUrl')?.value || '').trim() || DEFAULT_GAME_URL,
    autoCloseDone: !!$('batchAutoClose')?.checked,
    skipDoneToday: !!$('batchSkipDone')?.checked,
    goldPassword: $('batchGoldPassword')?.value || '',
    settings: JSON.parse(JSON.stringify(s)),
  };
}

function formMarkup() {
  const jobs = BATCH_JOBS.map(([id, label]) => `<option value="${esc(id)}">${esc(label)}</option>`).join('');
  const presets = SERVER_PRESETS.map((p) => `<option value="${esc(p.url)}">${esc(p.label)}</option>`).join('');
  return `
<div class="batch-head"><b>🔄 Xoay vòng nick phụ từ file .txt</b> <span class="badge badge-sky">Dùng chung profile · Không đầy ổ cứng</span> <span id="batchStatusPill" class="pill"></span></div>
<div class="batch-grid">
  <div class="batch-list">
    <div class="batch-file">File: <b id="batchFileName">nick_phu.txt</b> (<span id="batchCount">0</span> nick)
      <button id="btnBatchLoadFile" class="btn btn-ghost btn-sm" type="button">📂 Nạp file .txt</button>
      <button id="btnBatchSaveFile" class="btn btn-blue btn-sm" type="button">💾 Lưu file</button>
      <input id="batchFilePicker" type="file" accept=".txt" hidden>
    </div>
    <textarea id="batchText" rows="4" spellcheck="false" placeholder="taikhoan|matkhau|tên nhân vật (tuỳ chọn)|MK vàng (tuỳ chọn)&#10;nickphu01|matkhau01&#10;nickphu02|matkhau02|TenNhanVat|123456"></textarea>
    <div id="batchListInUse" class="muted small" hidden></div>
  </div>
  <div class="batch-settings">
    <label class="field"><span>Số luồng mở cùng lúc</span><input id="batchMaxConcurrent" type="number" min="1" max="16" value="2"></label>
    <label class="field field-choice full"><span>Việc chạy mỗi nick</span><select id="batchMode">${jobs}</select></label>
    <label class="field full"><span>Server game</span><input id="batchGameUrl" type="text" list="batchServerPresets"><datalist id="batchServerPresets">${presets}</datalist></label>
    <label class="field full"><span>MK mở khóa Vàng</span><input id="batchGoldPassword" type="password" autocomplete="off" placeholder="Dùng chung (nếu .txt không ghi riêng)"></label>
    <label class="field check"><input id="batchAutoClose" type="checkbox" checked> <span>Tự đóng cửa sổ luồng khi chạy hết danh sách .txt</span></label>
    <label class="field check"><input id="batchSkipDone" type="checkbox" checked> <span>Tự nhớ &amp; bỏ qua nick đã xong hôm nay (tự reset qua ngày)</span></label>
  </div>
</div>
<div class="batch-details">
  <button id="btnBatchDetails" class="btn btn-ghost btn-sm" type="button"></button>
  <button id="btnBatchCopyFromAcc" class="btn btn-ghost btn-sm" type="button">📋 Lấy từ nick đang chọn</button>
  <div id="batchFields" class="batch-fields"></div>
</div>
${scheduleSectionHtml(state.schedule?.batch, { ns: 'batch', what: 'xoay vòng nick phụ với cấu hình đã lưu',
    extraButtons: ' <button id="btnBatchSchedSave" class="btn btn-blue btn-sm" type="button">💾 Lưu lịch &amp; cấu hình</button>' })}
<div class="batch-foot">
  <span id="batchSummary" class="muted"></span>
  <button id="btnBatchResetDone" class="btn btn-ghost btn-sm" type="button"></button>
  <button id="btnBatchStart" class="btn btn-green" type="button">▶ Bắt đầu xoay vòng</button>
  <button id="btnBatchStop" class="btn btn-stop" type="button" hidden>■ Dừng xoay vòng</button>
</div>
<div id="batchChips" class="batch-chips" hidden></div>`;
}

function updateCount() {
  setText($('batchCount'), String(countAltLines($('batchText').value)));
}

/** Draws the chosen job's detail fields from `batchSettings`. */
function renderBatchFields() {
  const box = $('batchFields');
  if (!box) return;
  box.hidden = !state.batchDetailsOpen;
  setText($('btnBatchDetails'), `⚙️ Cài đặt chi tiết chức năng đã chọn ${state.batchDetailsOpen ? '▾' : '▸'}`);
  const fields = getBatchFieldsForMode($('batchMode').value);
  const s = state.batchSettings || {};
  setHtml(box, fields.length
    ? fields.map((f) => fieldMarkup(f, s[f.key], { ns: 'batch', ...BATCH_NUMBER_BOUNDS, filter: state.vipShopFilter?.batch || '' })).join('')
    : `<div class="muted">${esc(NO_FIELDS_TEXT)}</div>`);
}

function fillForm(config) {
  const c = config || {};
  setText($('batchFileName'), c.filePath || 'nick_phu.txt');
  $('batchMaxConcurrent').value = String(c.maxConcurrent || 2);
  $('batchMode').value = c.mode || 'bounty_only';
  if (!$('batchMode').value) $('batchMode').value = 'bounty_only';
  $('batchGameUrl').value = c.gameUrl || DEFAULT_GAME_URL;
  $('batchGoldPassword').value = c.goldPassword || '';
  $('batchAutoClose').checked = c.autoCloseDone !== false;
  $('batchSkipDone').checked = c.skipDoneToday !== false;
}

function ensureForm() {
  const panel = $('batchPanel');
  if ($('batchText')) return;
  setHtml(panel, formMarkup());
  wireForm();
  renderBatchFields();
}

function shortText(text, n) {
  const chars = Array.from(String(text || ''));
  return chars.length > n ? chars.slice(0, n).join('') : chars.join('');
}

function renderChips(b) {
  const strip = $('batchChips');
  strip.replaceChildren();
  const add = (text, cls, tip) => {
    const el = document.createElement('span');
    el.className = `chip ${cls}`;
    el.textContent = text;
    el.title = tip;
    strip.appendChild(el);
  };
  for (const sl of b.activeSlots || []) {
    const phase = sl.phase || 'Đang chạy';
    add(`🔄 Luồng #${sl.slotNum}: ${sl.username} — ${shortText(phase, 42)}`, 'chip-run', phase);
  }
  for (const r of (b.results || []).slice(-12).reverse()) {
    const done = r.status === 'done';
    add(`${done ? '✅ ' : '⚠️ '}${r.username}`, done ? 'chip-ok' : 'chip-warn', r.reason || '');
  }
  strip.hidden = strip.childElementCount === 0;
}

/** Says which list a running batch works through: the file as it was at the start, when edited since. */
function renderListInUse(list) {
  const line = $('batchListInUse');
  line.hidden = !list;
  if (!list) return;
  const name = String(list.path || '').split(/[\\/]/).pop() || 'nick_phu.txt';
  const edited = listDirty || (!!fileDigest && fileDigest !== list.digest);
  setText(line, edited
    ? `📄 Đang chạy theo danh sách lúc bắt đầu (${list.count} nick, ${list.startedAt}); danh sách đã sửa sẽ dùng ở lần bắt đầu sau.`
    : `📄 Đang chạy theo ${name} (${list.count} nick, bắt đầu lúc ${list.startedAt}).`);
}

/** Draws the panel from `state.batch`; shown while unfolded or while a batch runs. */
export function renderBatchPanel() {
  const b = state.batch || {};
  const panel = $('batchPanel');
  const active = !!b.active;
  setText($('btnBatchToggle'), active
    ? `🔄 Đang xoay vòng (${(b.activeSlots || []).length} luồng · ${b.doneCount || 0}/${b.total || 0})`
    : '🔄 Xoay vòng nick phụ (.txt)');
  panel.hidden = !(state.batchOpen || active);
  if (panel.hidden) return;
  ensureForm();
  const pill = $('batchStatusPill');
  const doneN = b.doneCount || 0;
  const skipN = b.skippedCount || 0;
  const nParsed = countAltLines($('batchText').value);
  if (active) {
    setText(pill, `Đang chạy ${(b.activeSlots || []).length}/${b.config?.maxConcurrent || 2} luồng · Xong ${doneN}/${b.total || 0}`);
    pill.classList.add('pill-active');
    $('btnBatchStart').hidden = true;
    $('btnBatchStop').hidden = false;
    setText($('batchSummary'), `Còn chờ: ${b.pendingCount || 0} nick · Đã xong: ${doneN} · Bỏ qua: ${skipN}`);
  } else {
    setText(pill, doneN || skipN ? `Hoàn tất: ${doneN} xong, ${skipN} bỏ qua` : 'Sẵn sàng');
    pill.classList.remove('pill-active');
    $('btnBatchStart').hidden = false;
    $('btnBatchStop').hidden = true;
    setText($('btnBatchStart'), nParsed ? `▶ Bắt đầu xoay vòng (${nParsed} nick)` : '▶ Bắt đầu xoay vòng');
    setText($('batchSummary'), doneN || skipN
      ? `Đã xong: ${doneN} · Bỏ qua: ${skipN}`
      : 'Mỗi luồng chỉ dùng 1 profile cố định (batch_slot_1..N), chạy xong 1000 lần reset sẽ tự đăng xuất & đăng nhập nick kế tiếp.');
  }
  setText($('btnBatchResetDone'), `🧹 Reset đã nhớ (${b.doneTodayCount || 0})`);
  fillScheduleSection($('batchSchedule'), state.schedule?.batch, 'batch');
  renderListInUse(active ? b.list : null);
  renderChips(b);
}

/** Unfolds or folds the panel. */
export function toggleBatchPanel() {
  state.batchOpen = !state.batchOpen;
  if (state.batchOpen && !state.batchLoaded) loadBatchConfig();
  renderBatchPanel();
}

/** Reads the batch settings and list at every full load. */
export async function loadBatchConfig() {
  try {
    const res = await apiGet('/api/batch/config');
    if (!res || res.ok !== true) return;
    state.batchLoaded = true;
    if (res.batch) state.batch = res.batch;
    if (typeof res.fileDigest === 'string') fileDigest = res.fileDigest;
    state.batchSettings = JSON.parse(JSON.stringify(res.config?.settings || {}));
    ensureForm();
    fillForm(res.config);
    // Unsaved typing survives a reload of the page's state.
    if (typeof res.fileContent === 'string' && !listDirty) $('batchText').value = res.fileContent;
    if (res.fileError) setHint(`❌ ${res.fileError}`);
    updateCount();
    renderBatchFields();
    renderBatchPanel();
  } catch {
    // The batch settings are optional for the rest of the page.
  }
}

function bodyWithList(extra = {}) {
  const body = { config: readBatchFormConfig(), ...extra };
  if (listDirty) body.fileContent = $('batchText').value;
  return body;
}

function adoptAnswer(res) {
  if (res?.batch) state.batch = res.batch;
  if (typeof res?.fileDigest === 'string') fileDigest = res.fileDigest;
  if (res?.config) {
    setText($('batchFileName'), res.config.filePath || 'nick_phu.txt');
    if (state.batch && !state.batch.active) state.batch.config = res.config;
  }
}

// Stores the form with its list; the answer is adopted, and says whether the save held.
async function postConfigWithList() {
  const res = await apiPost('/api/batch/config', bodyWithList());
  adoptAnswer(res);
  const ok = !!(res?.ok && !res.fileError);
  if (ok) listDirty = false;
  return { res, ok };
}

async function saveList() {
  listDirty = true;
  const { res, ok } = await postConfigWithList();
  if (ok) {
    setHint(`💾 Đã lưu ${res.parsedCount} nick phụ vào ${res.config?.filePath || 'nick_phu.txt'}.`);
  } else {
    setHint(`❌ ${res?.fileError || res?.error || 'Không lưu được danh sách nick phụ.'}`);
  }
  renderBatchPanel();
}

async function loadFromPicker(ev) {
  const f = ev.target.files && ev.target.files[0];
  ev.target.value = '';
  if (!f) return;
  const text = await f.text();
  $('batchText').value = text;
  listDirty = true;
  updateCount();
  const { res, ok } = await postConfigWithList();
  if (ok) {
    setHint(`📂 Đã nạp ${countAltLines(text)} nick phụ từ ${f.name} và lưu vào ${res.config?.filePath || 'nick_phu.txt'}.`);
  } else {
    setHint(`❌ ${res?.fileError || res?.error || 'Không lưu được danh sách nick phụ.'}`);
  }
  renderBatchPanel();
}

async function copyFromAccount() {
  const acc = currentAcc();
  if (!acc) return;
  state.batchSettings = JSON.parse(JSON.stringify(acc.settings || {}));
  $('batchGameUrl').value = acc.gameUrl || DEFAULT_GAME_URL;
  renderBatchFields();
  // The page holds only the mask of the account's password: the launcher copies the real one.
  const extra = {};
  if (!$('batchGoldPassword').value && acc.goldPassword) extra.goldPasswordFromAccount = acc.id;
  const res = await apiPost('/api/batch/config', { config: readBatchFormConfig(), ...extra });
  adoptAnswer(res);
  if (res?.config) $('batchGoldPassword').value = res.config.goldPassword || '';
  setHint(`📋 Đã sao chép cài đặt chi tiết từ "${acc.name}" sang Xoay vòng nick phụ!`);
  renderBatchPanel();
}

// A timed start uses the stored settings: the form's current ones are saved with the entries.
async function saveBatchSchedule() {
  const root = $('batchSchedule');
  const entries = readScheduleEntries(root);
  const problem = scheduleProblem(entries);
  if (problem) { alert(problem); return; }
  const { res: saved, ok } = await postConfigWithList();
  if (!ok) {
    setHint(`❌ ${saved?.fileError || saved?.error || 'Không lưu được cấu hình xoay vòng.'}`);
    return;
  }
  const res = await saveSchedule('batch', '', entries);
  if (res.ok !== true) {
    alert(res.error || 'Không lưu được lịch hẹn giờ.');
    return;
  }
  state.schedule = res.schedule || state.schedule;
  root.dataset.dirty = '';
  renderBatchPanel();
  setHint(entries.length ? '⏰ Đã lưu lịch hẹn giờ xoay vòng cùng cấu hình hiện tại.' : '⏰ Đã tắt hẹn giờ xoay vòng.');
}

async function start() {
  const res = await apiPost('/api/batch/start', bodyWithList());
  if (!res || res.ok !== true) {
    alert(res?.error || 'Không thể bắt đầu xoay vòng.');
    return;
  }
  listDirty = false;
  if (res.batch) state.batch = res.batch;
  // The start saved or read the file it runs from.
  if (res.batch?.list?.digest) fileDigest = res.batch.list.digest;
  state.batchOpen = true;
  renderBatchPanel();
}

async function stop() {
  const res = await apiPost('/api/batch/stop', { closeWindows: true });
  if (res?.batch) state.batch = res.batch;
  renderBatchPanel();
}

async function resetDone() {
  const res = await apiPost('/api/batch/reset_done', {});
  if (res?.batch) state.batch = res.batch;
  renderBatchPanel();
  setHint('🧹 Đã reset danh sách tự nhớ nick đã xong hôm nay — có thể chạy lại từ đầu.');
}

function onFieldChange(ev) {
  state.batchSettings = state.batchSettings || {};
  // The VIP shop picker's ticks, category buttons and filter keystrokes.
  const pick = vipPickerEvent(ev, state.batchSettings.vipShopItems);
  if (pick) {
    if (pick.filter !== undefined) {
      state.vipShopFilter.batch = pick.filter;
      renderBatchFields();
      refocusVipFilter($('batchFields'));
    } else {
      state.batchSettings.vipShopItems = pick.value;
      renderBatchFields();
    }
    return;
  }
  const el = ev.target;
  const key = el?.dataset?.key;
  if (!key || ev.type !== 'change') return;
  const field = getBatchFieldsForMode($('batchMode').value).find((f) => f.key === key);
  if (!field) return;
  // An emptied number box keeps the stored value: 0 would mean "no limit" for a gold limit.
  if (applyFieldChange(field, el, state.batchSettings) && key === 'vipShopItems') renderBatchFields();
}

function wireForm() {
  $('batchText').addEventListener('input', () => {
    listDirty = true;
    updateCount();
    renderBatchPanel();
  });
  $('btnBatchSaveFile').addEventListener('click', saveList);
  $('btnBatchLoadFile').addEventListener('click', () => $('batchFilePicker').click());
  $('batchFilePicker').addEventListener('change', loadFromPicker);
  $('batchMode').addEventListener('change', renderBatchFields);
  $('btnBatchDetails').addEventListener('click', () => {
    state.batchDetailsOpen = !state.batchDetailsOpen;
    renderBatchFields();
  });
  $('btnBatchCopyFromAcc').addEventListener('click', copyFromAccount);
  $('batchFields').addEventListener('change', onFieldChange);
  $('batchFields').addEventListener('click', onFieldChange);
  $('batchFields').addEventListener('input', onFieldChange);
  $('btnBatchStart').addEventListener('click', start);
  $('btnBatchStop').addEventListener('click', stop);
  $('btnBatchResetDone').addEventListener('click', resetDone);
  wireScheduleSection($('batchSchedule'), 'batch');
  $('btnBatchSchedSave').addEventListener('click', saveBatchSchedule);
}
