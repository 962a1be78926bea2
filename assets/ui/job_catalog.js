// The jobs the assistant tab offers, grouped in display order: a view of the job catalogue
// (assets/jobs.json), where each job's card, batch entry and settings fields are written.
import JOBS from '../jobs.json' with { type: 'json' };
import { JOB_FIELDS } from './job_field_defs.js';

/** Groups of job cards; `fields` are the settings controls shown when a card unfolds. */
export const JOB_CATALOG = JOBS.cardGroups.map((g) => ({
  group: g.title,
  jobs: JOBS.jobs.filter((j) => j.card?.group === g.id).map((j) => ({
    id: j.id, title: j.card.title, badge: j.card.badge, desc: j.card.desc, fields: JOB_FIELDS[j.id] || [],
  })),
}));

/** Every job with a card, in display order. */
export const ALL_JOBS = JOB_CATALOG.flatMap((g) => g.jobs);

/** Job id → card title. */
export const JOB_TITLE_MAP = Object.fromEntries(ALL_JOBS.map((j) => [j.id, j.title]));

/** The settings fields of a job id (empty for an unknown job or one without settings). */
export function jobFields(id) {
  return ALL_JOBS.find((j) => j.id === id)?.fields || [];
}

/** The jobs a batch may run, in the order offered: [id, label]. */
export const BATCH_JOBS = JOBS.jobs.filter((j) => j.batch)
  .sort((a, b) => a.batch.position - b.batch.position)
  .map((j) => [j.id, j.batch.label]);

/** The jobs whose fields a batch running `id` shows (the job's own unless it borrows others'). */
export function batchFieldJobs(id) {
  return JOBS.jobs.find((j) => j.id === id)?.batch?.fieldsOf || [id];
}
