// Boards worked out by hand from the event's rules, asserted against both the bot's move
// chooser and the world's board rules, so that a reading the two share cannot pass unseen.
import test from 'node:test';
import assert from 'node:assert/strict';
import { xcdsSolver } from '../../../assets/bot/modes/events/xcds_solver.js';
import { createBoardRules } from '../../../practice/server/xcds.js';
import { createRng } from '../../../practice/server/rng.js';

const at = (row, col) => row * 9 + col;
// Tokens by board row: a colour 0..4 followed by "b" (bomb) and/or "x" (x2), or "?" for a
// filler that never matches (unseen for the solver, a colourless cell for the world). Cells
// not given are fillers. `num` sets a cell's count (x2 means two or more).
function boards(rows, num = {}) {
  const typed = { t: new Int8Array(162).fill(-2), b: new Uint8Array(162), n: new Uint8Array(162).fill(1) };
  const cells = Array.from({ length: 162 }, (_, i) => ({ index: i, type: -1, num: 1, bomb: false }));
  for (const [row, line] of Object.entries(rows)) {
    line.trim().split(/\s+/).forEach((tok, col) => {
      const m = /^([0-4?])(b?)(x?)$/.exec(tok);
      if (!m) throw new Error(`bad token ${tok}`);
      if (m[1] === '?') return;
      const i = at(Number(row), col);
      typed.t[i] = Number(m[1]);
      typed.b[i] = m[2] ? 1 : 0;
      typed.n[i] = m[3] ? 2 : 1;
      cells[i] = { index: i, type: Number(m[1]), num: m[3] ? 2 : 1, bomb: !!m[2] };
    });
  }
  for (const [i, n] of Object.entries(num)) { cells[i].num = n; typed.n[i] = n >= 2 ? 2 : 1; }
  return { typed, cells };
}

// [rule, rows, move, answer: null for no move, else { waves, n, score, after }]
const CASES = [
  ['a match through a or b explodes with every other run on the board in one wave',
    { 12: '1x 1 2 1', 17: '0x 0 0' }, [at(12, 2), at(12, 3)], { waves: 1, n: 6, score: 3 * 6 * 4 }],
  ['another run standing on the board does not make a swap legal',
    { 13: '? ? ? ? ? 3 4', 17: '0 0 0' }, [at(13, 5), at(13, 6)], null],
  ['a horizontal run stays within its row',
    { 16: '? ? ? ? ? ? ? 0 0', 17: '1 0' }, [at(17, 0), at(17, 1)], null],
  ['a vertical run never counts the queue row above the play area',
    { 8: '0', 9: '0', 10: '1 0' }, [at(10, 0), at(10, 1)], null],
  ['an x2 cell doubles once whatever its count',
    { 17: '0 0 1 0' }, [at(17, 2), at(17, 3)], { waves: 1, n: 3, score: 18 }, { [at(17, 0)]: 3 }],
  ['x2 cells a bomb destroys count too',
    { 16: '? 2x', 17: '0b 0 1 0' }, [at(17, 2), at(17, 3)], { waves: 1, n: 5, score: 30 }],
  ['a blast marks play cells only; a bomb in the queue falls intact',
    { 8: '? 3b', 9: '0b 0 1 0' }, [at(9, 2), at(9, 3)], { waves: 1, n: 5, score: 15, after: [at(10, 1), 3, true] }],
  ['only marked bombs go off',
    { 16: '3b', 17: '0 0 1 0' }, [at(17, 2), at(17, 3)], { waves: 1, n: 3, score: 9, after: [at(17, 0), 3, true] }],
  ['two cells of one colour swap when their marks differ',
    { 17: '0 0x 0' }, [at(17, 0), at(17, 1)], { waves: 1, n: 3, score: 18 }],
  ['thirteen x2 cells in one wave score as twelve',
    { 16: '1x 1x 0x 1x 1x 1x 1x 1x 1x', 17: '0x 0x 1x 0x 0 0 0 0 0' }, [at(16, 2), at(17, 2)], { waves: 1, n: 18, score: 3 * 18 * 4096 }],
];

test('hand-worked boards: the move chooser and the world agree with the rules', () => {
  for (const [rule, rows, [a, b], want, num] of CASES) {
    const { typed, cells } = boards(rows, num);
    const rules = createBoardRules(createRng(1));
    const move = xcdsSolver.simulateTyped(typed, a, b);
    const legal = rules.legalSwap(cells, a, b);
    if (!want) {
      assert.equal(move, null, `solver: ${rule}`);
      assert.equal(legal, false, `world: ${rule}`);
      continue;
    }
    assert.ok(move, `solver: ${rule}`);
    assert.deepEqual([move.chains, move.removed, move.estScore], [want.waves, want.n, want.score], `solver: ${rule}`);
    assert.equal(legal, true, `world: ${rule}`);
    const played = rules.play(cells, a, b);
    assert.deepEqual([played.waves.length, played.waves[0].removed.length, played.waves.reduce((s, w) => s + w.score, 0)],
      [want.waves, want.n, want.score], `world: ${rule}`);
    if (want.after) {
      const [i, type, bomb] = want.after;
      assert.deepEqual([move.nextBoard.t[i], move.nextBoard.b[i] === 1], [type, bomb], `solver after: ${rule}`);
      assert.deepEqual([played.board[i].type, played.board[i].bomb], [type, bomb], `world after: ${rule}`);
    }
  }
});

test('the move list offers same-colour swaps whose marks differ, never two identical cells', () => {
  const cases = [
    // Both swaps move the x2 mark along the run of three.
    [{ 17: '0 0x 0' }, [[at(17, 0), at(17, 1)], [at(17, 1), at(17, 2)]]],
    // Identical cells on a standing run: a swap would "match", but changes nothing.
    [{ 17: '0 0 0' }, []],
  ];
  for (const [rows, want] of cases) {
    const pairs = xcdsSolver.listMovesTyped(boards(rows).typed).map((m) => [m.a, m.b]);
    assert.deepEqual(pairs, want, JSON.stringify(rows));
  }
});

test('a cell of no known colour reads as empty for the chooser, so a blast spares it', () => {
  const cells = Array.from({ length: 162 }, (_, i) => ({ index: i, type: (i % 9 + 2 * Math.floor(i / 9)) % 5, num: 1, bomb: false }));
  const set = (r, c, v) => { cells[at(r, c)] = { index: at(r, c), num: 1, bomb: false, ...v }; };
  // Row 17: 0b 0 1 0, and a type-7 cell above the bomb; the rest of rows 16-17 never lines up.
  [[17, 0, { type: 0, bomb: true }], [17, 1, { type: 0 }], [17, 2, { type: 1 }], [17, 3, { type: 0 }], [16, 0, { type: 7 }], [16, 1, { type: 3 }]]
    .forEach(([r, c, v]) => set(r, c, v));
  const typed = xcdsSolver.toTyped(cells);
  assert.equal(typed.t[at(16, 0)], -1);
  const move = xcdsSolver.simulateTyped(typed, at(17, 2), at(17, 3));
  // Three in the run, and of the bomb's neighbours only (16,1): the empty cell is spared.
  assert.deepEqual([move.removed, move.bombs, move.estScore], [4, 1, 12]);
});
