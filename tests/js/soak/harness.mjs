// The long run, shared by the virtual-time soak (tests/js/soak) and the real one (bench/soak):
// the default account's queue and settings as the launcher has them, the worker's done-tests and
// stuck watch, and the figures a long run is judged by (jobs and outcomes, time without progress,
// lines relayed per minute by text, where a flooding line comes from).
//
// The virtual-time part drives the real page runner and bot in a practice-world window; the
// worker side of the two bindings (task and step report) is a small copy of the C++ worker:
// queue advance and stuck watch follow src/worker/*.cpp rule for rule, and the done-tests read
// the same job catalogue (assets/jobs.json) the worker does.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');

// ---------------------------------------------------------------------------------------------
// The default account, read from the launcher's own source so the soak never drifts from it.

const read = (rel) => fs.readFileSync(path.join(ROOT, rel), 'utf8');

function cppBlock(text, head) {
  const at = text.indexOf(head);
  if (at < 0) throw new Error(`"${head}" not found in the launcher source`);
  const open = text.indexOf('{', at + head.length);
  let depth = 0;
  for (let i = open; i < text.length; i++) {
    if (text[i] === '{') depth++;
    else if (text[i] === '}' && --depth === 0) return text.slice(open + 1, i);
  }
  throw new Error(`unbalanced block after "${head}"`);
}

/** The settings a new account gets (DefaultAccountSettings), as the worker's cfg carries them. */
export function defaultSettings() {
  const body = cppBlock(read('src/launcher/account.cpp'), 'SortedJson DefaultAccountSettings()');
  const out = {};
  // Each entry is {"key", value} with a JSON-compatible literal: a bool, a number or a string.
  for (const m of body.matchAll(/\{\s*"(\w+)",\s*((?:"(?:[^"\\]|\\.)*")|true|false|-?\d+(?:\.\d+)?)\s*\}/g)) {
    out[m[1]] = JSON.parse(m[2]);
  }
  const entries = (body.match(/\{\s*"\w+",/g) || []).length;
  if (Object.keys(out).length !== entries || entries < 20) {
    throw new Error(`read ${Object.keys(out).length} of ${entries} default settings: the source changed shape`);
  }
  return out;
}

/** The default account's queue (DefaultAccount). */
export function defaultQueue() {
  const body = cppBlock(read('src/launcher/account.cpp'), 'AccountConfig DefaultAccount()');
  const m = body.match(/a\.queue\s*=\s*\{([^}]*)\}/);
  if (!m) throw new Error('the default account sets no queue');
  return [...m[1].matchAll(/"(\w+)"/g)].map((x) => x[1]);
}

/** The stuck limit a new account has, in minutes. */
export function defaultStuckMinutes() {
  const m = read('src/launcher/account.h').match(/STUCK_MINUTES_DEFAULT\s*=\s*(\d+)/);
  if (!m) throw new Error('no default stuck limit in account.h');
  return Number(m[1]);
}

/** The demo account's gold password on the practice world (its scenario's first account). */
export async function practiceDemoGoldPassword() {
  const { resolveScenario } = await import(path.join(ROOT, 'practice/scenarios/index.js'));
  const first = String(resolveScenario({}).accounts).split(',')[0].split(':');
  return first[2] || '';
}

// ---------------------------------------------------------------------------------------------
// The worker's done-tests (JobDoneSignal): the end rules of the job catalogue, one per job.

export const SOUL_MODE = 'soul_vip_only';
export const UNAVAILABLE_MARK = (() => {
  const m = read('src/worker/run_modes.h').match(/UNAVAILABLE_PHASE_MARK\s*=\s*"([^"]+)"/);
  if (!m) throw new Error('no unavailable mark in run_modes.h');
  return m[1];
})();

// The job catalogue the worker reads its labels and end rules from.
const CATALOGUE = JSON.parse(read('assets/jobs.json'));

/** Job id → its label, as the worker's queue lines name it. */
export function jobLabels() {
  return Object.fromEntries(CATALOGUE.jobs.map((j) => [j.id, j.label]));
}

const has = (text, w) => text.includes(w);
const words = (w) => (Array.isArray(w) ? w : [w]);
const at = (obj, path) => path.split('.').reduce((o, k) => (o && typeof o === 'object' && !Array.isArray(o) ? o[k] : undefined), obj);

// One end rule of the catalogue over (lower-cased phase, phase, stats), read as the worker reads it.
function holds(rule, l, p, s) {
  const [word, arg] = Object.entries(rule)[0];
  switch (word) {
    case 'phase': return words(arg).some((w) => has(p, w));
    case 'lower': return words(arg).some((w) => has(l, w));
    case 'stat': return at(s, arg) === true;
    case 'statText': { const v = at(s, arg); return typeof v === 'string' && v !== ''; }
    case 'all': return arg.every((r) => holds(r, l, p, s));
    case 'any': return arg.some((r) => holds(r, l, p, s));
    case 'not': return !holds(arg, l, p, s);
    case 'rule': return holds(CATALOGUE.endRules[arg], l, p, s);
    default: throw new Error(`unknown end test "${word}" in assets/jobs.json`);
  }
}

const ruleTest = (rule) => (rule ? (l, p, s) => holds(rule, l, p, s) : () => false);

/** mode → (lower-cased phase, phase, stats) → whether the job is over. */
export const DONE_TESTS = Object.fromEntries(CATALOGUE.jobs.map((j) => [j.id, ruleTest(j.end?.done)]));

// The worker's own evidence of a finished day under a stop mark (a loop's finished round, a
// quest line's empty book).
const DONE_DESPITE_STOP = Object.fromEntries(CATALOGUE.jobs.map((j) => [j.id, ruleTest(j.end?.doneDespiteStop)]));

export function jobDone(mode, phase, stats = {}) {
  const p = String(phase || '');
  if (DONE_TESTS[mode] && has(p, UNAVAILABLE_MARK)) return true;
  const test = DONE_TESTS[mode];
  return !!test && test(p.toLowerCase(), p, stats || {});
}

function finishedDespiteStop(mode, phase, stats) {
  const test = DONE_DESPITE_STOP[mode];
  return !!test && test(phase.toLowerCase(), phase, stats || {});
}

/** How an ended job is told: one the bot lacks, one that ended on its own stop (⛔), or done. */
export function jobOutcome(phase, mode = '', stats = {}) {
  const p = String(phase || '');
  if (has(p, UNAVAILABLE_MARK)) return 'unavailable';
  if (has(p, '⛔') && !finishedDespiteStop(mode, p, stats)) return 'stopped';
  return 'done';
}

// ---------------------------------------------------------------------------------------------
// Progress as the stuck watch reads it (src/worker/stuck_watch.cpp): the phase with every digit
// run folded, and the statistics without the figures that move while nothing is achieved. A key
// counts as progress only the first time it is seen in the job's run, so a loop A→B→A→B… and a
// counter in the phase ("32 trận", "33 trận") are no progress.

export const phaseKey = (phase) => String(phase || '').replace(/\d+/g, '#');

function movesByItself(key, soulBeside) {
  if (/(At|Sec|Ms)$/.test(key)) return true;
  if (['mapId', 'mapName', 'lineId', 'currentLine', 'inBattle', 'autoOn', 'parallelSoul'].includes(key)) return true;
  return soulBeside && (key === 'gold' || key === 'goldBind');
}

function strip(v, soulBeside) {
  if (Array.isArray(v)) return v.map((e) => strip(e, soulBeside));
  if (v && typeof v === 'object') {
    const out = {};
    for (const k of Object.keys(v).sort()) if (!movesByItself(k, soulBeside)) out[k] = strip(v[k], soulBeside);
    return out;
  }
  return v;
}

/** The statistics mark, as text with sorted keys. */
export const progressMark = (stats, soulBeside = false) => JSON.stringify(strip(stats ?? {}, soulBeside));

export class ProgressWatch {
  constructor(limitMs) {
    this.limitMs = limitMs;
    this.job = '';
    this.since = 0;
    this.phases = new Set();
    this.marks = new Set();
    this.lastPhase = '';
    this.longestMs = 0; // the longest wait of any job watched, ended or not
  }

  start(job, now) {
    this.job = job;
    this.since = now;
    this.phases.clear();
    this.marks.clear();
    this.lastPhase = '';
  }

  stop(now) {
    if (this.job) this.longestMs = Math.max(this.longestMs, now - this.since);
    this.job = '';
  }

  /** One report of the watched job; answers whether it showed something new. */
  observe(phase, stats, now) {
    let moved = false;
    if (phase) {
      this.lastPhase = phase;
      const k = phaseKey(phase);
      if (!this.phases.has(k)) { this.phases.add(k); moved = true; }
    }
    if (stats && typeof stats === 'object') {
      const m = progressMark(stats);
      if (!this.marks.has(m)) { this.marks.add(m); moved = true; }
    }
    if (moved) {
      this.longestMs = Math.max(this.longestMs, now - this.since);
      this.since = now;
    }
    return moved;
  }

  waitedMs(now) { return this.job ? now - this.since : 0; }
  overdue(now) { return !!this.job && this.limitMs > 0 && now - this.since >= this.limitMs; }
}

// ---------------------------------------------------------------------------------------------
// Relayed lines: the same text from one account twice within a minute is a flood.

export class RelayCounter {
  constructor() { this.byText = new Map(); this.total = 0; }

  add(text, at) {
    const t = String(text);
    if (!t.trim()) return;
    this.total++;
    if (!this.byText.has(t)) this.byText.set(t, []);
    this.byText.get(t).push(at);
  }

  /** The most times one text came within any 60 s, and the lines that came more than once. */
  floods(windowMs = 60_000) {
    const out = [];
    for (const [text, times] of this.byText) {
      let worst = 1;
      for (let i = 0, j = 0; i < times.length; i++) {
        while (times[i] - times[j] >= windowMs) j++;
        worst = Math.max(worst, i - j + 1);
      }
      if (worst > 1) out.push({ text, perMinute: worst, count: times.length });
    }
    return out.sort((a, b) => b.perMinute - a.perMinute || b.count - a.count);
  }

  maxPerMinute() { return this.floods().reduce((m, f) => Math.max(m, f.perMinute), this.total ? 1 : 0); }

  /** The most lines of any text in one minute (the relay's load, not a target). */
  busiestMinute() {
    const perMin = new Map();
    for (const times of this.byText.values()) for (const t of times) perMin.set(Math.floor(t / 60_000), (perMin.get(Math.floor(t / 60_000)) || 0) + 1);
    return Math.max(0, ...perMin.values());
  }
}

/** A log entry's "HH:MM:SS" as milliseconds of its day, or null. */
export function clockTextMs(text) {
  const m = /^(\d{1,2}):(\d{2}):(\d{2})$/.exec(String(text || '').trim());
  return m ? ((Number(m[1]) * 60 + Number(m[2])) * 60 + Number(m[3])) * 1000 : null;
}

let sourceFiles = null;

/** The bot or worker file that writes a line: the longest run of fixed text it shares with one. */
export function lineSource(text) {
  if (!sourceFiles) {
    sourceFiles = [];
    const walk = (dir) => {
      for (const e of fs.readdirSync(path.join(ROOT, dir), { withFileTypes: true })) {
        const rel = path.join(dir, e.name);
        if (e.isDirectory()) walk(rel);
        else if (/\.(js|cpp)$/.test(e.name)) sourceFiles.push({ rel, text: read(rel) });
      }
    };
    walk('assets/bot');
    walk('src/worker');
  }
  // The line's head up to each place a template may fill in, and the pieces between those
  // places (numbers, quoted names, bracketed places and notes); the longest found wins.
  const t = String(text);
  const heads = [...t.matchAll(/[\d"([]/g)].map((m) => t.slice(0, m.index + (m[0] === '(' || m[0] === '[' ? 1 : 0)));
  const pieces = t.split(/\d+|"[^"]*"|\[[^\]]*\]|\([^)]*\)/).map((s) => s.trim());
  const candidates = [...heads, ...pieces].filter((s) => s.trim().length >= 8).sort((a, b) => b.length - a.length);
  for (const piece of candidates) {
    const hit = sourceFiles.filter((f) => f.text.includes(piece));
    if (hit.length) return hit.map((f) => f.rel).join(', ');
  }
  return '?';
}

// ---------------------------------------------------------------------------------------------
// Checks shared by both runs. `acc` is one account's record:
// { name, queue, jobs: [{ job, outcome, phase, at, line }], reachedIndex, queueEnded, stuckStops,
//   longestNoProgressMs, uncaughtStallMs, relay: RelayCounter, doneLines: [{ job, phase }] }.

export function accountMisses(acc, { stuckLimitMs }) {
  const misses = [];
  if (!(acc.reachedIndex >= 1 || acc.queueEnded)) {
    misses.push(`the queue never got past its first job "${acc.queue[0]}" (last phase: ${acc.lastPhase || '?'})`);
  }
  if (acc.uncaughtStallMs >= stuckLimitMs) {
    misses.push(`a phase stayed without progress ${Math.round(acc.uncaughtStallMs / 60_000)} min without a stuck stop`);
  }
  for (const f of acc.relay.floods().slice(0, 5)) {
    misses.push(`relayed ${f.perMinute}×/min (${f.count} in all): ${f.text.slice(0, 160)}  [from ${lineSource(f.text)}]`);
  }
  for (const d of acc.doneLines) {
    if (d.phase.includes('⛔') && !finishedDespiteStop(d.job, d.phase, {})) misses.push(`"${d.job}" told as done while its phase is a stop: ${d.phase.slice(0, 160)}`);
  }
  return misses;
}

export function formatAccount(acc) {
  const min = (ms) => `${(ms / 60_000).toFixed(1)} min`;
  const jobs = acc.jobs.map((j) => `${j.job}: ${j.outcome} @${min(j.at)}${j.outcome === 'done' ? '' : ` (${String(j.phase).slice(0, 90)})`}`);
  return [
    `${acc.name}: queue [${acc.queue.join(', ')}], reached job ${acc.reachedIndex + 1}/${acc.queue.length}${acc.queueEnded ? ', queue ended' : ''}`,
    `  jobs: ${jobs.length ? jobs.join(' | ') : '(none ended)'}`,
    `  longest without progress ${min(acc.longestNoProgressMs)}; stuck stops ${acc.stuckStops.length}` +
      (acc.stuckStops.length ? ` (${acc.stuckStops.map((s) => `${s.job} @${min(s.at)}`).join(', ')})` : ''),
    `  lines relayed ${acc.relay.total}, busiest minute ${acc.relay.busiestMinute()}, same line max ${acc.relay.maxPerMinute()}/min`,
    `  last phase: ${String(acc.lastPhase || '').slice(0, 200)}`,
  ].join('\n');
}
