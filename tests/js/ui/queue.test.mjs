import { test } from 'node:test';
import assert from 'node:assert/strict';
import { setJobQueued, toggleGroup, queueSummaryText, isJobRunning, runButtonView, visibleJobs } from '../../../assets/ui/queue.js';
import { JOB_CATALOG, ALL_JOBS, JOB_TITLE_MAP } from '../../../assets/ui/job_catalog.js';

test('job catalogue has four groups and 19 cards, without main_only and side_only', () => {
  assert.equal(JOB_CATALOG.length, 4);
  assert.equal(ALL_JOBS.length, 19);
  assert.equal(new Set(ALL_JOBS.map((j) => j.id)).size, 19);
  assert.ok(!('main_only' in JOB_TITLE_MAP) && !('side_only' in JOB_TITLE_MAP));
});

test('ticking three jobs and unticking the first keeps the others in order', () => {
  let q = [];
  for (const id of ['combo', 'bounty_only', 'herb_only']) q = setJobQueued(q, id, true);
  q = setJobQueued(q, 'combo', false);
  assert.deepEqual(q, ['bounty_only', 'herb_only']);
  assert.equal(queueSummaryText(q), '2 việc: 1. Nhiệm vụ treo thưởng - 2. Hái Thuốc');
  assert.deepEqual(setJobQueued(q, 'herb_only', true), q, 'ticking a queued job does not move it');
});

const groupCases = [
  { name: 'partly queued group appends the missing jobs after the queue', queue: ['herb_only', 'bounty_only'], group: ['main_and_side', 'bounty_only', 'tru_ma_only'], want: ['herb_only', 'bounty_only', 'main_and_side', 'tru_ma_only'] },
  { name: 'fully queued group is removed, other jobs stay', queue: ['tru_ma_only', 'herb_only', 'main_and_side'], group: ['main_and_side', 'tru_ma_only'], want: ['herb_only'] },
  { name: 'empty queue takes the group in its order', queue: [], group: ['fishing_only', 'herb_only'], want: ['fishing_only', 'herb_only'] },
];
for (const c of groupCases) test(`group link: ${c.name}`, () => assert.deepEqual(toggleGroup(c.queue, c.group), c.want));

test('summary: empty queue text and raw ids for jobs without a card', () => {
  assert.equal(queueSummaryText([]), 'Chưa chọn mục nào — tick chọn các trợ thủ bên dưới để chạy theo thứ tự');
  assert.equal(queueSummaryText(['main_only']), '1 việc: 1. main_only');
});

const runningCases = [
  { name: 'no worker', job: 'bounty_only', w: null, want: false },
  { name: 'foreground job', job: 'bounty_only', w: { running: true, foregroundRunning: true, activeMode: 'bounty_only' }, want: true },
  { name: 'other foreground job', job: 'combo', w: { running: true, foregroundRunning: true, activeMode: 'bounty_only' }, want: false },
  { name: 'soul runs in the background only', job: 'soul_vip_only', w: { running: true, soulRunning: true, activeMode: 'bounty_only' }, want: true },
  { name: 'soul card while only the foreground runs', job: 'soul_vip_only', w: { running: true, foregroundRunning: true, activeMode: 'soul_vip_only' }, want: false },
  { name: 'quest card for main_only', job: 'main_and_side', w: { running: true, foregroundRunning: false, activeMode: 'main_only' }, want: true },
  { name: 'stopped worker with a stale mode', job: 'bounty_only', w: { running: false, foregroundRunning: true, activeMode: 'bounty_only' }, want: false },
];
for (const c of runningCases) test(`job running: ${c.name}`, () => assert.equal(isJobRunning(c.job, c.w), c.want));

test('run button reads stop only while the queue runs', () => {
  const q = ['combo', 'herb_only'];
  assert.deepEqual(runButtonView(q, { running: true, queueActive: true }), { text: '■ Dừng (2 mục)', stop: true, showNext: true });
  assert.deepEqual(runButtonView(['combo'], { running: true, queueActive: true }), { text: '■ Dừng (1 mục)', stop: true, showNext: false });
  assert.deepEqual(runButtonView(q, { running: true, queueActive: false }), { text: '▶ Chạy 2 mục', stop: false, showNext: false });
});

test('filters: search reaches descriptions, selected-only keeps queued jobs', () => {
  const hits = visibleJobs(ALL_JOBS, { search: 'HÀNG CHỜ ẩn', queue: [] }).map((j) => j.id);
  assert.deepEqual(hits, ['xcds_only']);
  const queued = visibleJobs(ALL_JOBS, { selectedOnly: true, search: '', queue: ['herb_only', 'combo'] }).map((j) => j.id);
  assert.deepEqual(queued, ['combo', 'herb_only']);
});
