// The interface files import one another in one direction only: no file reaches itself again.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const UI = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../assets/ui');

function importsOf(file) {
  const src = fs.readFileSync(path.join(UI, file), 'utf8');
  return [...src.matchAll(/^\s*(?:import|export)\s[^'"]*?from\s+['"]\.\/([^'"]+)['"]/gm)].map((m) => m[1]);
}

test('no import cycle among the interface files', () => {
  const files = fs.readdirSync(UI).filter((f) => f.endsWith('.js'));
  const graph = Object.fromEntries(files.map((f) => [f, importsOf(f)]));
  const cycles = [];
  const state = new Map(); // 1 visiting, 2 done
  const visit = (f, trail) => {
    if (state.get(f) === 2) return;
    if (state.get(f) === 1) { cycles.push([...trail.slice(trail.indexOf(f)), f].join(' → ')); return; }
    state.set(f, 1);
    for (const dep of graph[f] || []) visit(dep, [...trail, f]);
    state.set(f, 2);
  };
  for (const f of files) visit(f, []);
  assert.deepEqual(cycles, []);
  assert.ok(graph['shell.js'].includes('accounts_tab.js'), 'the scan reads the imports');
});
