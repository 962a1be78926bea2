// Pure queue and job-card logic of the assistant tab.
import { JOB_TITLE_MAP } from './job_catalog.js';

/** Ticks (appends when missing) or unticks (removes) one job. */
export function setJobQueued(queue, id, on) {
  const q = (queue || []).filter((x) => x !== id);
  if (!on) return q;
  return (queue || []).includes(id) ? [...queue] : [...q, id];
}

/** The group link: unqueue the whole group when all of it is queued, else append the missing jobs. */
export function toggleGroup(queue, jobIds) {
  const q = [...(queue || [])];
  if (jobIds.every((id) => q.includes(id))) return q.filter((id) => !jobIds.includes(id));
  for (const id of jobIds) if (!q.includes(id)) q.push(id);
  return q;
}

/** Summary line of the queue bar. */
export function queueSummaryText(queue) {
  const q = queue || [];
  if (!q.length) return 'Chưa chọn mục nào — tick chọn các trợ thủ bên dưới để chạy theo thứ tự';
  return `${q.length} việc: ` + q.map((id, i) => `${i + 1}. ${JOB_TITLE_MAP[id] ?? id}`).join(' - ');
}

/** Whether a job's card shows its stop button. */
export function isJobRunning(jobId, worker) {
  if (!worker || !worker.running) return false;
  if (jobId === 'soul_vip_only') return !!worker.soulRunning;
  if (jobId === 'main_and_side' && ['main_and_side', 'main_only', 'side_only'].includes(worker.activeMode)) return true;
  return !!worker.foregroundRunning && worker.activeMode === jobId;
}

/** The queue's run button: stop look while the queue runs. */
export function runButtonView(queue, worker) {
  const n = (queue || []).length;
  if (worker && worker.running && worker.queueActive) {
    return { text: `■ Dừng (${n} mục)`, stop: true, showNext: n > 1 };
  }
  return { text: `▶ Chạy ${n} mục`, stop: false, showNext: false };
}

/** Jobs of a group that pass the selected-only filter and the search text. */
export function visibleJobs(jobs, { selectedOnly, search, queue }) {
  const needle = String(search || '').trim().toLowerCase();
  return jobs.filter((j) => {
    if (selectedOnly && !(queue || []).includes(j.id)) return false;
    if (!needle) return true;
    return j.title.toLowerCase().includes(needle) || j.desc.toLowerCase().includes(needle);
  });
}
