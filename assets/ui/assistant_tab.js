// The assistant tab: the selected account's job queue and the job cards with their settings.
import { state, currentAcc, workerOf, isOpen } from './state.js';
import { esc } from './escape.js';
import { $, setText, setHint, setHtml } from './dom.js';
import { JOB_CATALOG, ALL_JOBS } from './job_catalog.js';
import { setJobQueued, toggleGroup, queueSummaryText, isJobRunning, runButtonView, visibleJobs } from './queue.js';
import { fieldMarkup, applyFieldChange } from './job_fields.js';
import { vipPickerEvent, refocusVipFilter } from './vip_shop_picker.js';
import { saveAccount, sendAction } from './actions.js';

/** The queue bar, filter count, phase pill and play buttons; also the tab's light refresh. */
export function renderAssistantHeader() {
  const acc = currentAcc();
  const q = acc ? acc.queue || [] : [];
  const w = acc ? workerOf(acc.id) : null;
  setText($('btnToggleSelectedOnly'), `✨ Đã chọn (${q.length})`);
  $('btnToggleSelectedOnly').classList.toggle('active', state.selectedOnlyFilter);
  setText($('queueSummary'), queueSummaryText(q));
  const view = runButtonView(q, w);
  const run = $('btnRunQueue');
  setText(run, view.text);
  run.classList.toggle('btn-stop', view.stop);
  run.classList.toggle('btn-pink', !view.stop);
  $('btnNextJob').hidden = !view.showNext;
  const open = acc && isOpen(acc.id);
  setText($('assistLivePhase'), open ? (w.phase || 'Đang mở game') : 'Chưa mở cửa sổ game (bấm Chạy sẽ tự mở)');
  $('assistLivePhase').classList.toggle('live', !!open);
  for (const btn of document.querySelectorAll('#jobCards [data-play]')) {
    const running = isJobRunning(btn.dataset.play, w);
    setText(btn, running ? '■' : '▶');
    btn.title = running ? 'Dừng việc này' : 'Chạy ngay riêng việc này';
    btn.classList.toggle('stop', running);
  }
}

function jobCard(job, q, settings) {
  const pos = q.indexOf(job.id);
  const queued = pos >= 0;
  const open = state.expandedJobs.has(job.id);
  const filter = state.vipShopFilter.assistant;
  const fields = (job.fields || []).map((f) => fieldMarkup(f, settings[f.key], { ns: `job_${job.id}`, filter })).join('');
  const body = open
    ? `<div class="job-body"><p class="job-desc">${esc(job.desc)}</p>${fields ? `<div class="job-fields">${fields}</div>` : ''}</div>`
    : '';
  return `<div class="job-card${queued ? ' queued' : ''}${open ? ' expanded' : ''}" data-job="${esc(job.id)}">
  <div class="job-row">
    <div class="job-left" data-fold="${esc(job.id)}">
      <input class="job-tick" type="checkbox" data-tick="${esc(job.id)}"${queued ? ' checked' : ''} aria-label="${esc(job.title)}">
      ${queued ? `<span class="job-pos">${pos + 1}</span>` : ''}
      <span class="job-title">${esc(job.title)}</span>
    </div>
    <div class="job-right">
      <span class="badge badge-sky">${esc(job.badge)}</span>
      <button class="gear" type="button" data-gear="${esc(job.id)}">⚙${open ? '▴' : '▾'}</button>
      <button class="play" type="button" data-play="${esc(job.id)}" title="Chạy ngay riêng việc này">▶</button>
    </div>
  </div>
  ${body}
</div>`;
}

/** Draws every visible group and card, then the header. */
export function renderJobCards() {
  const acc = currentAcc();
  const q = acc ? acc.queue || [] : [];
  const settings = (acc && acc.settings) || {};
  const groups = [];
  JOB_CATALOG.forEach((g, gi) => {
    const jobs = visibleJobs(g.jobs, { selectedOnly: state.selectedOnlyFilter, search: state.jobSearch, queue: q });
    if (!jobs.length) return;
    const inQueue = g.jobs.filter((j) => q.includes(j.id)).length;
    const all = inQueue === g.jobs.length;
    groups.push(`<div class="job-group">
  <div class="group-head">
    <span class="group-name">${esc(`${g.group} · ${g.jobs.length} mục`)}${inQueue > 0 ? ` <span class="group-count">✓${inQueue}</span>` : ''}</span>
    <button class="link" type="button" data-group="${gi}">${all ? '☐ Bỏ chọn nhóm' : '☑ Chọn cả nhóm'}</button>
  </div>
  ${jobs.map((j) => jobCard(j, q, settings)).join('')}
</div>`);
  });
  const markup = groups.length ? groups.join('') : '<div class="empty">Không tìm thấy trợ thủ phù hợp bộ lọc.</div>';
  // Field edits would lose their focus if an identical redraw replaced them.
  setHtml($('jobCards'), markup);
  renderAssistantHeader();
}

async function updateQueue(acc, queue) {
  acc.queue = queue;
  renderJobCards();
  await saveAccount(acc);
  renderJobCards();
}

function toggleFold(id) {
  if (state.expandedJobs.has(id)) state.expandedJobs.delete(id);
  else state.expandedJobs.add(id);
  renderJobCards();
}

async function onPlay(acc, jobId) {
  const running = isJobRunning(jobId, workerOf(acc.id));
  await saveAccount(acc);
  await sendAction(acc.id, running ? 'stop_single' : 'run_single', { mode: jobId });
}

async function onRunQueue() {
  const acc = currentAcc();
  if (!acc) return;
  const q = acc.queue || [];
  if (runButtonView(q, workerOf(acc.id)).stop) {
    await sendAction(acc.id, 'stop_all');
    return;
  }
  if (!q.length) {
    alert('Hãy tick chọn ít nhất 1 mục công việc bên dưới trước khi bấm Chạy!');
    return;
  }
  await saveAccount(acc);
  await sendAction(acc.id, 'start_queue');
}

/** A picker tick, category button or filter keystroke: write and save the list, or redraw the filter. */
function onPickerEvent(ev) {
  const acc = currentAcc();
  if (!acc) return false;
  acc.settings = acc.settings || {};
  const change = vipPickerEvent(ev, acc.settings.vipShopItems);
  if (!change) return false;
  if (change.filter !== undefined) {
    state.vipShopFilter.assistant = change.filter;
    renderJobCards();
    refocusVipFilter($('jobCards'));
    return true;
  }
  acc.settings.vipShopItems = change.value;
  saveAccount(acc);
  renderJobCards();
  return true;
}

function findField(jobId, key) {
  const job = ALL_JOBS.find((j) => j.id === jobId);
  return job ? (job.fields || []).find((f) => f.key === key) : null;
}

/** Wires the search row, the queue bar and the cards. */
export function wireAssistantTab() {
  $('jobSearchInput').addEventListener('input', (ev) => {
    state.jobSearch = ev.target.value;
    renderJobCards();
  });
  $('btnToggleSelectedOnly').addEventListener('click', () => {
    state.selectedOnlyFilter = !state.selectedOnlyFilter;
    renderJobCards();
  });
  $('btnCollapseAll').addEventListener('click', () => {
    if (state.expandedJobs.size > 0) state.expandedJobs.clear();
    else for (const j of ALL_JOBS) state.expandedJobs.add(j.id);
    renderJobCards();
  });
  $('btnSaveQueue').addEventListener('click', async () => {
    const acc = currentAcc();
    if (!acc) return;
    await saveAccount(acc);
    setHint(`💾 Đã lưu cấu hình Trợ thủ cho "${acc.name}".`);
  });
  $('btnClearQueue').addEventListener('click', () => {
    const acc = currentAcc();
    if (acc) updateQueue(acc, []);
  });
  $('btnNextJob').addEventListener('click', () => {
    const acc = currentAcc();
    if (acc) sendAction(acc.id, 'next_job');
  });
  $('btnRunQueue').addEventListener('click', onRunQueue);

  const cards = $('jobCards');
  cards.addEventListener('click', (ev) => {
    const acc = currentAcc();
    if (!acc) return;
    const t = ev.target;
    if (t.closest('[data-tick]')) return; // handled by the change event
    if (onPickerEvent(ev)) return;
    const group = t.closest('[data-group]');
    if (group) {
      const g = JOB_CATALOG[Number(group.dataset.group)];
      if (g) updateQueue(acc, toggleGroup(acc.queue, g.jobs.map((j) => j.id)));
      return;
    }
    const play = t.closest('[data-play]');
    if (play) { onPlay(acc, play.dataset.play); return; }
    const gear = t.closest('[data-gear]');
    if (gear) { toggleFold(gear.dataset.gear); return; }
    const fold = t.closest('[data-fold]');
    if (fold) toggleFold(fold.dataset.fold);
  });
  cards.addEventListener('change', (ev) => {
    const acc = currentAcc();
    if (!acc) return;
    const t = ev.target;
    if (t.dataset.tick) {
      updateQueue(acc, setJobQueued(acc.queue, t.dataset.tick, t.checked));
      return;
    }
    if (onPickerEvent(ev)) return;
    const key = t.dataset.key;
    const card = t.closest('[data-job]');
    const field = key && card ? findField(card.dataset.job, key) : null;
    if (!field) return;
    acc.settings = acc.settings || {};
    if (!applyFieldChange(field, t, acc.settings)) return;
    saveAccount(acc);
    if (key === 'vipShopItems') renderJobCards();
  });
  cards.addEventListener('input', onPickerEvent);
}
