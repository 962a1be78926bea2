// The solver's choices on a fixed set of seeded boards, recorded once: any
// change to the search's speed must leave every choice and estimate as it was.
// XCDS_GOLDEN_WRITE=1 records the file anew (only after a deliberate change of
// the search's rules).
import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { xcdsSolver } from '../../../assets/bot/modes/events/xcds_solver.js';
import { createRng } from '../../../practice/server/rng.js';

const GOLDEN = new URL('./xcds_golden.json', import.meta.url);

function cell(rng, index, x2Chance, bombChance) {
  const special = rng();
  return {
    index,
    type: Math.floor(rng() * 5),
    num: special < x2Chance ? 2 : 1,
    bomb: special >= x2Chance && special < x2Chance + bombChance,
  };
}

function runThrough(cells, i) {
  const c = cells[i].type;
  const col = i % 9;
  const same = (j) => j >= 81 && j < 162 && cells[j] && cells[j].type === c;
  if (col >= 2 && same(i - 1) && same(i - 2)) return true;
  if (col >= 1 && col <= 7 && same(i - 1) && same(i + 1)) return true;
  if (col <= 6 && same(i + 1) && same(i + 2)) return true;
  return (same(i - 9) && same(i - 18)) || (same(i - 9) && same(i + 9)) || (same(i + 9) && same(i + 18));
}

// The kinds of board the solver meets: a server board without runs, one with
// runs and dense specials (a played board the bot reads mid-cascade), one with
// holes, and a nearly stuck one with few moves.
const KINDS = {
  stable(rng) {
    const cells = Array.from({ length: 162 }, (_, i) => cell(rng, i, 0.05, 0.03));
    for (let i = 81; i < 162; i++) while (runThrough(cells, i)) cells[i].type = Math.floor(rng() * 5);
    return cells;
  },
  dense(rng) {
    return Array.from({ length: 162 }, (_, i) => cell(rng, i, 0.1, 0.08));
  },
  holes(rng) {
    return Array.from({ length: 162 }, (_, i) => (rng() < 0.06 ? null : cell(rng, i, 0.06, 0.04)));
  },
  sparse(rng) {
    const cells = Array.from({ length: 162 }, (_, i) => ({ index: i, type: (Math.floor(i / 9) + 2 * (i % 9)) % 5, num: 1, bomb: false }));
    for (let k = 0; k < 8; k++) {
      const i = 81 + Math.floor(rng() * 81);
      cells[i] = { index: i, type: Math.floor(rng() * 5), num: rng() < 0.3 ? 2 : 1, bomb: rng() < 0.2 };
    }
    return cells;
  },
};
const COUNTS = { stable: 160, dense: 60, holes: 50, sparse: 30 };
const LEFT = [20, 30, 7, 5, 3, 2, 1];

function cases() {
  const list = [];
  for (const [kind, count] of Object.entries(COUNTS)) {
    const rng = createRng(4242 + kind.length * 101).next;
    for (let k = 0; k < count; k++) list.push({ kind, k, cells: KINDS[kind](rng), left: LEFT[k % LEFT.length] });
  }
  return list;
}

function choice(cells, left) {
  const m = xcdsSolver.pickBestMove(cells, left);
  return m === null ? null : [m.a, m.b, m.estScore, m.combinedEst, m.futureEst, m.searchDepth];
}

test('the solver makes the recorded choice on every seeded board', () => {
  const got = cases().map((c) => choice(c.cells, c.left));
  if (process.env.XCDS_GOLDEN_WRITE === '1') {
    writeFileSync(GOLDEN, `[\n${got.map((g) => JSON.stringify(g)).join(',\n')}\n]\n`);
  }
  const want = JSON.parse(readFileSync(GOLDEN, 'utf8'));
  assert.equal(got.length, want.length);
  const list = cases();
  for (let i = 0; i < want.length; i++) {
    assert.deepEqual(got[i], want[i], `${list[i].kind} board ${list[i].k}, ${list[i].left} moves left`);
  }
});
