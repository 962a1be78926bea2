// Module imports of the practice world and the bot: one direction only (no file reaches itself
// again), and the world, being the referee, imports nothing of the bot.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');

function modulesUnder(dir) {
  const out = [];
  for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
    const p = path.join(dir, e.name);
    if (e.isDirectory()) out.push(...modulesUnder(p));
    else if (/\.m?js$/.test(e.name) && !e.name.endsWith('.test.mjs')) out.push(p);
  }
  return out;
}

// Relative imports and re-exports, static or dynamic, resolved to absolute paths.
function importsOf(file) {
  const src = fs.readFileSync(file, 'utf8');
  return [...src.matchAll(/(?:\bfrom\s*|\bimport\s*\(?\s*)['"](\.{1,2}\/[^'"]+)['"]/g)]
    .map((m) => path.resolve(path.dirname(file), m[1]));
}

function cyclesIn(files) {
  const graph = new Map(files.map((f) => [f, importsOf(f).filter((d) => d !== f)]));
  const cycles = [];
  const state = new Map(); // 1 visiting, 2 done
  const visit = (f, trail) => {
    if (state.get(f) === 2 || !graph.has(f)) return;
    if (state.get(f) === 1) { cycles.push([...trail.slice(trail.indexOf(f)), f].map((p) => path.relative(ROOT, p)).join(' → ')); return; }
    state.set(f, 1);
    for (const dep of graph.get(f)) visit(dep, [...trail, f]);
    state.set(f, 2);
  };
  for (const f of files) visit(f, []);
  return { graph, cycles };
}

const TREES = [
  { name: 'practice world', root: 'practice', sample: ['practice/client/world_screen.js', 'practice/client/merchant_client.js'] },
  { name: 'bot', root: 'assets/bot', sample: ['assets/bot/index.js', 'assets/bot/modes/quests/quest_line.js'] },
];

for (const t of TREES) {
  test(`no import cycle among the ${t.name}'s modules`, () => {
    const { graph, cycles } = cyclesIn(modulesUnder(path.join(ROOT, t.root)));
    assert.deepEqual(cycles, []);
    const [from, to] = t.sample.map((p) => path.join(ROOT, p));
    assert.ok(graph.get(from).includes(to), 'the scan reads the imports');
  });
}

test('the practice world imports nothing of the bot', () => {
  const bot = path.join(ROOT, 'assets/bot') + path.sep;
  const reaching = modulesUnder(path.join(ROOT, 'practice'))
    .flatMap((f) => importsOf(f).filter((d) => d.startsWith(bot)).map((d) => `${path.relative(ROOT, f)} → ${path.relative(ROOT, d)}`));
  assert.deepEqual(reaching, []);
});
