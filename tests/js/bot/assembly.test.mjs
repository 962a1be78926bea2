// The bot's assembly: every member is defined by one installer, and no installer reads another's
// members while it installs, so the order of the installers decides nothing.
import test from 'node:test';
import assert from 'node:assert/strict';
import { INSTALLERS, MODE_FAMILIES, SERVICES } from '../../../assets/bot/index.js';
import { createFrame } from '../../../assets/bot/frame.js';

const NAMED = [
  ...SERVICES.map((m, i) => [`services#${i}`, m]),
  ...Object.entries(MODE_FAMILIES).flatMap(([family, mods]) => mods.map((m, i) => [`${family}#${i}`, m])),
];
const FRAME_KEYS = new Set(Object.keys(createFrame({})));

// Installs one module on a fresh frame and records what it defines and what else it reads.
function record(mod) {
  const defined = new Set();
  const foreignReads = new Set();
  const bot = new Proxy(createFrame({}), {
    set(t, k, v) { defined.add(k); t[k] = v; return true; },
    defineProperty(t, k, d) { defined.add(k); return Reflect.defineProperty(t, k, d); },
    get(t, k, r) {
      if (typeof k === 'string' && !defined.has(k) && !FRAME_KEYS.has(k)) foreignReads.add(k);
      return Reflect.get(t, k, r);
    },
  });
  mod.install(bot);
  return { defined, foreignReads };
}

test('every installer is listed once, in a family or among the services', () => {
  assert.equal(new Set(INSTALLERS).size, INSTALLERS.length);
  assert.equal(NAMED.length, INSTALLERS.length);
  for (const m of INSTALLERS) assert.equal(typeof m.install, 'function');
});

test('no two installers define the same member, and none redefines the frame\'s', () => {
  const owners = new Map();
  for (const [name, mod] of NAMED) {
    for (const k of record(mod).defined) owners.set(k, [...(owners.get(k) || []), name]);
  }
  const shared = [...owners].filter(([, who]) => who.length > 1).map(([k, who]) => `${k}: ${who.join(', ')}`);
  assert.deepEqual(shared, []);
  assert.deepEqual([...owners.keys()].filter((k) => FRAME_KEYS.has(k)), []);
});

test('no installer reads another installer\'s member while installing', () => {
  const reads = NAMED.map(([name, mod]) => [name, [...record(mod).foreignReads]]).filter(([, r]) => r.length);
  assert.deepEqual(reads, []);
});

test('a bot assembled in reverse order has the same members and jobs', () => {
  const assemble = (mods) => {
    const bot = createFrame({});
    for (const m of mods) m.install(bot);
    return bot;
  };
  const shape = (bot) => Object.keys(bot).sort().map((k) => `${k}:${typeof bot[k]}`);
  const forward = assemble(INSTALLERS);
  const reverse = assemble([...INSTALLERS].reverse());
  assert.deepEqual(shape(reverse), shape(forward));
  assert.deepEqual(reverse.registeredJobs().sort(), forward.registeredJobs().sort());
});
