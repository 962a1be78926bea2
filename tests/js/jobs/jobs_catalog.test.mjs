// The job catalogue (assets/jobs.json) against the code that names jobs, and the catalogue's own
// entries against what their readers expect of them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { ROOT, defaultSettings } from '../soak/harness.mjs';
import * as PICK_LISTS from '../../../assets/ui/pick_lists.js';

const CATALOGUE = JSON.parse(fs.readFileSync(path.join(ROOT, 'assets/jobs.json'), 'utf8'));
const IDS = new Set(CATALOGUE.jobs.map((j) => j.id));

// A job id in code is a quoted lower snake-case word ending in "_only", or one of the
// catalogue's ids without that ending (the quest line "main_and_side", the "combo").
const OTHER_IDS = [...IDS].filter((id) => !id.endsWith('_only'));
const ID_LITERAL = new RegExp(`['"\`]([a-z][a-z0-9]*(?:_[a-z0-9]+)*_only|${OTHER_IDS.join('|')})['"\`]`, 'g');

function filesUnder(dir, exts) {
  const abs = path.resolve(ROOT, dir);
  if (!fs.existsSync(abs)) return [];
  return fs.readdirSync(abs, { recursive: true, withFileTypes: true })
    .filter((d) => d.isFile() && exts.some((e) => d.name.endsWith(e)))
    .map((d) => path.join(d.parentPath ?? d.path, d.name));
}

/** The job ids written as literals in the files of `dir` (from the project's root) with one of `exts`, with where each is. */
export function idsWrittenIn(dir, exts) {
  const out = new Map();
  for (const file of filesUnder(dir, exts)) {
    for (const m of fs.readFileSync(file, 'utf8').matchAll(ID_LITERAL)) {
      if (!out.has(m[1])) out.set(m[1], path.relative(ROOT, file));
    }
  }
  return out;
}

// Every place that names jobs. `ids` gives the ids it names (id → where); `covers` says it must
// name every catalogue job as well, as a dispatch that runs each job does. Another list (a
// dispatch table, a registry's keys) plugs in as one more entry whose `ids` returns it.
const CPP = ['.cpp', '.h'];
export const SOURCES = [
  { name: 'worker', ids: () => idsWrittenIn('src/worker', CPP) },
  { name: 'launcher', ids: () => idsWrittenIn('src/launcher', CPP) },
  { name: 'batch', ids: () => idsWrittenIn('src/batch', CPP) },
  { name: 'core', ids: () => idsWrittenIn('src/core', CPP) },
  { name: 'interface', ids: () => idsWrittenIn('assets/ui', ['.js', '.html']) },
  { name: 'runner', ids: () => idsWrittenIn('assets/page', ['.js']) },
  // The bot's own literals, and its dispatch registry, which must run every catalogue job.
  { name: 'bot', ids: () => idsWrittenIn('assets/bot', ['.js']) },
  {
    name: 'bot dispatch',
    covers: true,
    ids: async () => {
      const { createBot } = await import('../../../assets/bot/index.js');
      return new Map(createBot({}).registeredJobs().map((id) => [id, 'registerTask']));
    },
  },
  {
    name: 'settings choices of the catalogue',
    ids: () => new Map(CATALOGUE.jobs.flatMap((j) => (j.card?.fields || [])
      .flatMap((f) => (Array.isArray(f.options) ? f.options : []))
      .map(([value]) => value)
      .filter((v) => typeof v === 'string' && (v.endsWith('_only') || IDS.has(v)))
      .map((v) => [v, `jobs.json ${j.id}`]))),
  },
];

/** The disagreements of one source with the catalogue, as lines a reader can act on. */
export async function disagreements(source, ids = IDS) {
  const named = await source.ids();
  const out = [];
  for (const [id, where] of named) if (!ids.has(id)) out.push(`${source.name}: "${id}" (${where}) is not in the catalogue`);
  if (source.covers) for (const id of ids) if (!named.has(id)) out.push(`${source.name}: catalogue job "${id}" is never named`);
  return out;
}

test('every job the code names is in the catalogue, and every list that must cover it does', async () => {
  for (const source of SOURCES) assert.deepEqual(await disagreements(source), [], source.name);
});

test('the agreement check catches an id on either side', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'jobs-agreement-'));
  try {
    fs.writeFileSync(path.join(dir, 'a.js'), "run('bounty_only'); run(\"dance_only\"); run(`combo`); x = 'main_and_side_x';");
    const source = { name: 'probe', ids: () => idsWrittenIn(dir, ['.js']), covers: true };
    const found = await disagreements(source, new Set(['bounty_only', 'combo', 'herb_only']));
    assert.deepEqual(found, [
      `probe: "dance_only" (${path.relative(ROOT, path.join(dir, 'a.js'))}) is not in the catalogue`,
      'probe: catalogue job "herb_only" is never named',
    ]);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

// Walks an end rule, handing each test to `visit`.
function walk(rule, visit) {
  const [word, arg] = Object.entries(rule)[0];
  visit(word, arg);
  if (word === 'all' || word === 'any') arg.forEach((r) => walk(r, visit));
  if (word === 'not') walk(arg, visit);
}

test('each entry has what its readers need', () => {
  const groups = new Set(CATALOGUE.cardGroups.map((g) => g.id));
  const defaults = defaultSettings();
  const fieldTypes = new Set(['checkbox', 'select', 'number', 'text', 'vip_shop_picker']);
  const positions = [];
  for (const job of CATALOGUE.jobs) {
    const at = `job ${job.id}`;
    assert.match(job.id, /^[a-z][a-z0-9]*(?:_[a-z0-9]+)*$/, at);
    assert.ok(job.label && job.activeTask, `${at}: label and active task`);
    assert.ok(job.end?.done, `${at}: a job without an end rule would hold its queue for ever`);
    for (const rule of Object.values(job.end)) {
      walk(rule, (word, arg) => {
        // The worker lowers the phase before a "lower" test: a capital in the word never matches.
        if (word === 'lower') for (const w of [arg].flat()) assert.equal(w, w.toLowerCase(), `${at}: "${w}"`);
        if (word === 'rule') assert.ok(CATALOGUE.endRules[arg], `${at}: rule ${arg}`);
      });
    }
    if (job.batch) {
      positions.push(job.batch.position);
      assert.ok(job.batch.label, `${at}: batch label`);
      for (const id of job.batch.fieldsOf || []) assert.ok(IDS.has(id), `${at}: batch fields of ${id}`);
    }
    if (!job.card) continue;
    assert.ok(groups.has(job.card.group), `${at}: card group ${job.card.group}`);
    assert.ok(job.card.title && job.card.desc && job.card.badge, `${at}: card texts`);
    for (const f of job.card.fields || []) {
      assert.ok(fieldTypes.has(f.type), `${at}: ${f.key} type ${f.type}`);
      assert.ok(f.key in defaults, `${at}: ${f.key} has no default setting`);
      const list = f.options?.pickList;
      if (list) assert.ok(Array.isArray(PICK_LISTS[list]) && PICK_LISTS[list].length, `${at}: pick list ${list}`);
      if (f.type === 'number') assert.ok(f.min <= f.max, `${at}: ${f.key} range`);
    }
  }
  assert.deepEqual(positions.sort((a, b) => a - b), positions.map((_, i) => i + 1), 'batch positions run 1..n');
});
