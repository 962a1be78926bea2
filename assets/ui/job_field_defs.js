// Settings field descriptors of every job card, read from the job catalogue (assets/jobs.json).
import JOBS from '../jobs.json' with { type: 'json' };
import { TRAIN_MAPS, STAR_WAR_ZODIACS, PLANT_CROPS, lifeSkillLevels } from './pick_lists.js';

// Lists too long to write out in the catalogue, named there by these keys.
const PICK_LISTS = { TRAIN_MAPS, STAR_WAR_ZODIACS, PLANT_CROPS };

function optionsOf(options) {
  if (Array.isArray(options)) return options;
  if (options?.pickList) return PICK_LISTS[options.pickList] || [];
  if (options?.skillLevels) return lifeSkillLevels(options.skillLevels.best, options.skillLevels.prefix);
  return [];
}

/** One catalogue field as the controls read it: tick boxes span the row, choices say whether their values are numbers. */
export function fieldDescriptor(f) {
  if (f.type === 'checkbox') return { key: f.key, label: f.label, type: 'checkbox', full: true };
  if (f.type === 'select') return { key: f.key, label: f.label, type: 'select', options: optionsOf(f.options), isInt: !!f.isInt };
  return { ...f };
}

/** Job id → its field descriptors; a job missing here has none. */
export const JOB_FIELDS = Object.fromEntries(
  JOBS.jobs.filter((j) => j.card?.fields).map((j) => [j.id, j.card.fields.map(fieldDescriptor)]),
);
