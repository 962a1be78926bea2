import test from 'node:test';
import assert from 'node:assert/strict';
import { xcdsSolver, xcdsBeam } from '../../../assets/bot/modes/events/xcds_solver.js';
import { createRng } from '../../../practice/server/rng.js';

const S = xcdsSolver;
const at = (row, col) => row * 9 + col;

// A compact board from token lines keyed by board row (0..17). Tokens: "?"
// unseen, "." empty, "0".."4" a colour, followed by "b" (bomb) and/or "x" (x2).
// Rows and columns not given hold the fill token.
function grid(rows, fill = '?') {
  const board = { t: new Int8Array(162), b: new Uint8Array(162), n: new Uint8Array(162) };
  const put = (i, token) => {
    const m = /^([0-4?.])(b?)(x?)$/.exec(token);
    if (!m) throw new Error(`bad token ${token}`);
    board.t[i] = m[1] === '?' ? -2 : m[1] === '.' ? -1 : Number(m[1]);
    board.b[i] = m[2] ? 1 : 0;
    board.n[i] = m[3] ? 2 : 1;
  };
  for (let i = 0; i < 162; i++) put(i, fill);
  for (const [row, line] of Object.entries(rows)) {
    line.trim().split(/\s+/).forEach((token, col) => put(at(Number(row), col), token));
  }
  return board;
}

// Round-board cells with random colours and dense specials.
function randomCells(seed, { empty = 0 } = {}) {
  const rng = createRng(seed).next;
  return Array.from({ length: 162 }, (_, index) => {
    if (rng() < empty) return null;
    const special = rng();
    return { index, type: Math.floor(rng() * 5), num: special < 0.08 ? 2 : 1, bomb: special > 0.94 };
  });
}

// Cells where no swap makes a match: neighbours always differ and so do
// cells two apart.
function stuckCells() {
  return Array.from({ length: 162 }, (_, i) => ({ index: i, type: (Math.floor(i / 9) + 2 * (i % 9)) % 5, num: 1, bomb: false }));
}

// A stuck board with six random play-area cells: few moves, often dead ends.
function sparseCells(seed) {
  const rng = createRng(seed).next;
  const cells = stuckCells();
  for (let k = 0; k < 6; k++) {
    const i = 81 + Math.floor(rng() * 81);
    cells[i] = { index: i, type: Math.floor(rng() * 5), num: rng() < 0.3 ? 2 : 1, bomb: rng() < 0.2 };
  }
  return cells;
}

const pairs = (moves) => moves.map((m) => [m.a, m.b]);

test('a swap is legal only when it makes a run of three through either cell', () => {
  const cases = [
    { name: 'horizontal run through the first cell', rows: { 17: '0 0 1 0' }, a: at(17, 2), b: at(17, 3), legal: true },
    { name: 'horizontal run through the second cell only', rows: { 17: '? 1 0 1 1' }, a: at(17, 1), b: at(17, 2), legal: true },
    { name: 'vertical run counting down', rows: { 15: '1 0', 16: '0', 17: '0' }, a: at(15, 0), b: at(15, 1), legal: true },
    { name: 'vertical run counting up inside the play area', rows: { 9: '0', 10: '1 0', 11: '0' }, a: at(10, 0), b: at(10, 1), legal: true },
    { name: 'a queue cell above does not extend the run', rows: { 8: '0', 9: '0', 10: '1 0' }, a: at(10, 0), b: at(10, 1), legal: false },
    { name: 'a run does not wrap into the row above', rows: { 16: '? ? ? ? ? ? ? 0 0', 17: '1 0' }, a: at(17, 0), b: at(17, 1), legal: false },
    { name: 'an unseen cell never swaps', rows: { 16: '0', 17: '? 0 0' }, a: at(16, 0), b: at(17, 0), legal: false },
    { name: 'an empty cell never swaps', rows: { 16: '0', 17: '. 0 0' }, a: at(16, 0), b: at(17, 0), legal: false },
    { name: 'unseen cells never complete a run', rows: { 17: '? ? 1 0' }, a: at(17, 2), b: at(17, 3), legal: false },
  ];
  for (const c of cases) {
    const board = grid(c.rows);
    const before = S.cloneTyped(board);
    const move = S.simulateTyped(board, c.a, c.b);
    assert.equal(move !== null, c.legal, c.name);
    assert.deepEqual(board, before, `${c.name}: the input board is left alone`);
    if (move) assert.ok(move.a < move.b && move.estScore > 0, c.name);
    const listed = pairs(S.listMovesTyped(board)).some(([x, y]) => x === c.a && y === c.b);
    assert.equal(listed, c.legal, `${c.name}: listed as legal`);
  }
  const reversed = S.simulateTyped(grid({ 17: '0 0 1 0' }), at(17, 3), at(17, 2));
  assert.deepEqual([reversed.a, reversed.b], [at(17, 2), at(17, 3)]);
});

test('waves, bombs and x2 cells score by the event rule', () => {
  const swapRow17 = [at(17, 2), at(17, 3)];
  const xRows = (k) => {
    // Swapping (16,2) and (17,2) turns both rows into full runs: 18 cells, k of them x2.
    const tokens = ['1 1 0 1 1 1 1 1 1', '0 0 1 0 0 0 0 0 0'].join(' ').split(' ');
    const marked = tokens.map((tok, i) => (i < k ? `${tok}x` : tok));
    return { 16: marked.slice(0, 9).join(' '), 17: marked.slice(9).join(' ') };
  };
  const cases = [
    { name: 'three in a row', rows: { 17: '0 0 1 0' }, swap: swapRow17, want: [9, 1, 3, 0, 0] },
    { name: 'crossing runs count the shared cell once', rows: { 15: '? ? 0', 16: '? ? 0', 17: '0 0 1 0' }, swap: swapRow17, want: [15, 1, 5, 0, 0] },
    { name: 'cells falling into a run make a second wave, without combo factor', rows: { 16: '? 1 1', 17: '0 0 1 0' }, swap: swapRow17, want: [18, 2, 6, 0, 0] },
    { name: 'a queue run scores only once it has fallen in', rows: { 8: '2 2 2', 17: '0 0 1 0' }, swap: swapRow17, want: [18, 2, 6, 0, 0] },
    { name: 'an x2 cell doubles its wave', rows: { 17: '0x 0 1 0' }, swap: swapRow17, want: [18, 1, 3, 0, 1] },
    { name: '11 x2 cells', rows: xRows(11), swap: [at(16, 2), at(17, 2)], want: [3 * 18 * 2048, 1, 18, 0, 11] },
    { name: '12 x2 cells', rows: xRows(12), swap: [at(16, 2), at(17, 2)], want: [3 * 18 * 4096, 1, 18, 0, 12] },
    { name: '13 x2 cells score as 12', rows: xRows(13), swap: [at(16, 2), at(17, 2)], want: [3 * 18 * 4096, 1, 18, 0, 13] },
    { name: 'a bomb clears its 3 x 3 neighbourhood, unseen cells included', rows: { 17: '0b 0 1 0' }, swap: swapRow17, want: [15, 1, 5, 1, 0] },
    { name: 'a bomb next to a bomb detonates it', rows: { 16: '? 3b', 17: '0b 0 1 0' }, swap: swapRow17, want: [27, 1, 9, 2, 0] },
    { name: 'a bomb spares empty cells and counts x2 cells it destroys', rows: { 16: '. 2x', 17: '0b 0 1 0' }, swap: swapRow17, want: [24, 1, 4, 1, 1] },
    { name: 'a bomb in the top play row spares the queue', rows: { 8: '3 4', 9: '0b 0 1 0' }, swap: [at(9, 2), at(9, 3)], want: [15, 1, 5, 1, 0] },
  ];
  for (const c of cases) {
    const move = S.simulateTyped(grid(c.rows), ...c.swap);
    assert.ok(move, c.name);
    assert.deepEqual([move.estScore, move.chains, move.removed, move.bombs, move.x2], c.want, c.name);
  }
  const topRow = S.simulateTyped(grid({ 8: '3 4', 9: '0b 0 1 0' }), at(9, 2), at(9, 3)).nextBoard;
  assert.deepEqual([topRow.t[at(10, 0)], topRow.t[at(10, 1)]], [3, 4], 'queue cells fall two rows, intact');
});

test('cells drop column by column and the freed top rows become unseen', () => {
  const board = grid({ 6: '2', 7: '3x', 8: '4b', 17: '0 0 1 0' }, '.');
  const next = S.simulateTyped(board, at(17, 2), at(17, 3)).nextBoard;
  const column = (col) => Array.from({ length: 18 }, (_, row) => [next.t[at(row, col)], next.b[at(row, col)], next.n[at(row, col)]]);
  const unseen = [-2, 0, 1];
  assert.deepEqual(column(0), [...Array(15).fill(unseen), [2, 0, 1], [3, 0, 2], [4, 1, 1]]);
  assert.deepEqual(column(1), Array(18).fill(unseen));
  assert.deepEqual(column(3), [...Array(17).fill(unseen), [1, 0, 1]]);
});

// The rules played plainly (full rescans, every column dropped), to check the
// solver's bounded rescans on boards of every kind.
function plainSimulate(src, a, b) {
  const t = Array.from(src.t);
  const bb = Array.from(src.b);
  const n = Array.from(src.n);
  for (const arr of [t, bb, n]) [arr[a], arr[b]] = [arr[b], arr[a]];
  const out = { estScore: 0, chains: 0, removed: 0, bombs: 0, x2: 0 };
  for (let wave = 0; wave < 25; wave++) {
    const hit = new Set();
    const scan = (cellsOf) => {
      for (const line of cellsOf) {
        let run = [];
        for (const i of [...line, -1]) {
          if (i >= 0 && t[i] >= 0 && run.length && t[run[0]] === t[i]) run.push(i);
          else {
            if (run.length >= 3) run.forEach((j) => hit.add(j));
            run = i >= 0 && t[i] >= 0 ? [i] : [];
          }
        }
      }
    };
    const rowsOf = Array.from({ length: 9 }, (_, r) => Array.from({ length: 9 }, (_, c) => at(r + 9, c)));
    const colsOf = Array.from({ length: 9 }, (_, c) => Array.from({ length: 9 }, (_, r) => at(r + 9, c)));
    scan(rowsOf);
    scan(colsOf);
    if (hit.size === 0) break;
    out.chains++;
    const fired = new Set();
    const todo = [...hit].filter((i) => bb[i]);
    while (todo.length) {
      const i = todo.shift();
      if (fired.has(i)) continue;
      fired.add(i);
      const r = Math.floor(i / 9);
      const c = i % 9;
      for (let rr = Math.max(9, r - 1); rr <= Math.min(17, r + 1); rr++) {
        for (let cc = Math.max(0, c - 1); cc <= Math.min(8, c + 1); cc++) {
          const j = at(rr, cc);
          if (t[j] === -1) continue;
          hit.add(j);
          if (bb[j] && !fired.has(j)) todo.push(j);
        }
      }
    }
    let k = 0;
    for (const i of hit) {
      if (bb[i]) out.bombs++;
      if (n[i] === 2) k++;
    }
    out.estScore += 3 * hit.size * 2 ** Math.min(k, 12);
    out.removed += hit.size;
    out.x2 += k;
    for (const i of hit) [t[i], bb[i], n[i]] = [-1, 0, 1];
    for (let c = 0; c < 9; c++) {
      const kept = [];
      for (let r = 17; r >= 0; r--) if (t[at(r, c)] !== -1) kept.push([t[at(r, c)], bb[at(r, c)], n[at(r, c)]]);
      for (let r = 17, k2 = 0; r >= 0; r--, k2++) [t[at(r, c)], bb[at(r, c)], n[at(r, c)]] = kept[k2] || [-2, 0, 1];
    }
  }
  return { ...out, next: { t, b: bb, n } };
}

test('every listed move matches the plainly played rules, on fresh and on played boards', () => {
  let checked = 0;
  for (let seed = 1; seed <= 12; seed++) {
    const root = S.toTyped(randomCells(seed, { empty: seed % 2 === 0 ? 0.15 : 0 }));
    const boards = [root, ...S.listMovesTyped(root).slice(0, 4).map((m) => m.nextBoard)];
    for (const board of boards) {
      for (const move of S.listMovesTyped(board)) {
        const want = plainSimulate(board, move.a, move.b);
        assert.deepEqual(
          [move.estScore, move.chains, move.removed, move.bombs, move.x2],
          [want.estScore, want.chains, want.removed, want.bombs, want.x2],
          `seed ${seed} swap ${move.a}/${move.b}`,
        );
        assert.deepEqual(Array.from(move.nextBoard.t), want.next.t);
        assert.deepEqual(Array.from(move.nextBoard.b), want.next.b);
        assert.deepEqual(Array.from(move.nextBoard.n), want.next.n);
        checked++;
      }
    }
  }
  assert.ok(checked > 200);
});

test('the move list holds exactly the legal swaps of cells that differ', () => {
  // The list checks legality without playing the swap; it must agree with
  // the swap played on the board.
  for (let seed = 60; seed < 72; seed++) {
    const board = S.toTyped(randomCells(seed, { empty: seed % 3 === 0 ? 0.1 : 0 }));
    const want = [];
    for (let i = 81; i < 162; i++) {
      for (const j of [i % 9 < 8 ? i + 1 : -1, i + 9 < 162 ? i + 9 : -1]) {
        if (j < 0) continue;
        const differ = board.t[i] !== board.t[j] || board.b[i] !== board.b[j] || board.n[i] !== board.n[j];
        if (differ && S.simulateTyped(board, i, j) !== null) want.push(`${i}/${j}`);
      }
    }
    const got = pairs(S.listMovesTyped(board)).map(([a, b]) => `${a}/${b}`);
    assert.deepEqual(got.sort(), want.sort(), `seed ${seed}`);
    assert.ok(want.length > 5, `seed ${seed} has moves to compare`);
  }
});

test('the move list keeps generation order among equal scores, best score first', () => {
  const board = grid({ 10: '3 4 3 3', 17: '0 0 1 0 ? 2x 2 3 2' });
  const moves = S.listMovesTyped(board);
  assert.deepEqual(pairs(moves), [[at(17, 7), at(17, 8)], [at(10, 0), at(10, 1)], [at(17, 2), at(17, 3)]]);
  assert.deepEqual(moves.map((m) => m.estScore), [18, 9, 9]);
});

test('swaps of cells equal in colour, bomb and x2 are never generated', () => {
  // Row 17 already holds a run, so any swap inside it makes a match.
  const cases = [
    { name: 'plain and plain', row: '0 0 0', listed: false },
    { name: 'x2 and x2', row: '0x 0x 0', listed: false },
    { name: 'bomb and bomb', row: '0b 0b 0', listed: false },
    { name: 'plain and x2', row: '0 0x 0', listed: true },
    { name: 'bomb and plain', row: '0b 0 0', listed: true },
  ];
  for (const c of cases) {
    const board = grid({ 17: c.row });
    assert.ok(S.simulateTyped(board, at(17, 0), at(17, 1)), `${c.name}: the swap itself is legal`);
    const listed = pairs(S.listMovesTyped(board)).some(([a, b]) => a === at(17, 0) && b === at(17, 1));
    assert.equal(listed, c.listed, c.name);
  }
});

test('the potential values specials kept for later', () => {
  const close = (got, want, name) => assert.ok(Math.abs(got - want) < 1e-9, `${name}: ${got} != ${want}`);
  const cases = [
    { name: 'nothing', rows: {}, left: 9, want: 0 },
    { name: 'unseen cells count in the play area only', rows: { 0: '?', 17: '?' }, left: 9, want: 5.5 },
    { name: 'x2 in the play area', rows: { 17: '0x' }, left: 9, want: 52 },
    { name: 'x2 in the lowest queue row', rows: { 8: '0x' }, left: 9, want: 44 * 0.84 },
    { name: 'x2 in the top queue row', rows: { 0: '0x' }, left: 9, want: 44 * 0.84 ** 9 },
    { name: 'bomb in the play area', rows: { 17: '0b' }, left: 9, want: 78 },
    { name: 'bomb in the queue', rows: { 3: '0b' }, left: 9, want: 64 * 0.84 ** 6 },
    { name: 'x2 pair of one colour side by side', rows: { 17: '0x 0x' }, left: 9, want: 104 + 55 },
    { name: 'x2 pair of one colour at distance 2', rows: { 16: '0x', 17: '. 0x' }, left: 9, want: 104 + 27.5 },
    { name: 'x2 pair of two colours at distance 3', rows: { 17: '0x . . 1x' }, left: 9, want: 104 + 22 / 3 },
    { name: 'x2 pair at distance 4', rows: { 17: '0x . . . 1x' }, left: 9, want: 104 },
    { name: 'bomb with an x2 two cells away', rows: { 15: '. . 1x', 17: '0b' }, left: 9, want: 78 + 52 + 18 },
    { name: 'bomb with two x2 neighbours', rows: { 12: '. . . 1x', 13: '. . . . 0b', 14: '. . . . . 2x' }, left: 9, want: 78 + 104 + 27 * 3 },
    { name: 'a bomb that is x2 is its own neighbour', rows: { 17: '0bx' }, left: 9, want: 78 + 52 + 27 },
    { name: 'scaled down with 2 moves left', rows: { 17: '0x' }, left: 2, want: 52 * 0.4 },
    { name: 'full with 5 moves left', rows: { 17: '0x' }, left: 5, want: 52 },
    { name: 'none with no moves left', rows: { 17: '0x' }, left: 0, want: 0 },
  ];
  for (const c of cases) close(S.potentialTyped(grid(c.rows, '.'), c.left), c.want, c.name);
});

test('board hashes wrap to signed 32 bits', () => {
  const codeOf = (t, b, n) => (t + 3) * 4 + (b ? 2 : n === 2 ? 1 : 0);
  const signed = (h) => Number(BigInt.asIntN(32, h));
  const reference = (board) => {
    let h = 0n;
    for (let i = 0; i < 162; i++) h = BigInt.asUintN(32, h * 31n + BigInt(codeOf(board.t[i], board.b[i], board.n[i])));
    return signed(h);
  };
  const boards = [grid({}), grid({ 17: '0b 1x 2bx' }), ...[1, 2, 3, 4].map((s) => S.toTyped(randomCells(s, { empty: 0.1 })))];
  const hashes = boards.map((b) => S.hashTyped(b));
  assert.deepEqual(hashes, boards.map(reference));
  assert.ok(hashes.some((h) => h < 0));
  assert.equal(new Set(hashes).size, hashes.length);
});

test('the board key covers the play area, moves left and score', () => {
  const cells = randomCells(5);
  cells[100] = null;
  cells[101] = { index: 101, type: 9, num: 1, bomb: false };
  let h = 0n;
  for (let i = 81; i < 162; i++) {
    const c = cells[i];
    const code = c === null ? 0 : ((c.type <= 4 ? c.type : -1) + 3) * 4 + (c.bomb ? 2 : c.num >= 2 ? 1 : 0);
    h = BigInt.asUintN(32, h * 31n + BigInt(code));
  }
  const key = S.boardKey(cells, 17, 420);
  assert.equal(key, `${Number(BigInt.asIntN(32, h))}|17|420`);
  const queueChanged = S.cloneBoard(cells);
  queueChanged[3] = { index: 3, type: (cells[3].type + 1) % 5, num: 2, bomb: true };
  assert.equal(S.boardKey(queueChanged, 17, 420), key);
  assert.notEqual(S.boardKey(cells, 16, 420), key);
});

test('round-board helpers convert, copy, count and name cells', () => {
  const cells = Array(162).fill(null);
  cells[5] = { index: 5, type: 2, num: 2, bomb: true };
  cells[81] = { index: 81, type: 4, num: 3, bomb: false };
  cells[82] = { index: 82, type: 7, num: 1, bomb: 'true' };
  cells[83] = { index: 83, type: 1, num: 2, bomb: true };
  cells[90] = { index: 90, type: 0, num: 1, bomb: true };
  const board = S.toTyped(cells);
  const cell = (i) => [board.t[i], board.b[i], board.n[i]];
  assert.deepEqual([cell(0), cell(5), cell(81), cell(82), cell(83)], [[-1, 0, 1], [2, 1, 2], [4, 0, 2], [-1, 0, 1], [1, 1, 2]]);
  assert.equal(S.countSpecials(cells), 3, 'queue specials do not count, a bomb x2 counts once');
  assert.equal(S.countSpecials(board), 3);

  const copy = S.cloneBoard(cells);
  copy[81].type = 0;
  assert.equal(cells[81].type, 4);
  const typedCopy = S.cloneTyped(board);
  typedCopy.t[81] = 0;
  assert.equal(board.t[81], 4);

  assert.deepEqual([81, 89, 90, 161].map(S.formatCoord), ['H1C1', 'H1C9', 'H2C1', 'H9C9']);
});

test('the text board shows the play area with icons and marks', () => {
  const cells = Array(162).fill(null);
  cells[0] = { index: 0, type: 1, num: 1, bomb: false };
  const row1 = [
    { type: 0, num: 1, bomb: false },
    { type: 1, num: 1, bomb: true },
    { type: 2, num: 2, bomb: false },
    { type: 3, num: 2, bomb: true },
    { type: 4, num: 1, bomb: false },
    { type: 9, num: 1, bomb: false },
  ];
  row1.forEach((c, col) => { cells[81 + col] = { index: 81 + col, ...c }; });
  cells[161] = { index: 161, type: 4, num: 1, bomb: false };
  const empty = 'H{n} |  ·   ·   ·   ·   ·   ·   ·   ·   ·  |';
  const want = [
    '     C1  C2  C3  C4  C5  C6  C7  C8  C9',
    '   +------------------------------------+',
    'H1 | 🟨  🟦💣 🟩x2 🟪💣 🟥   ·   ·   ·   ·  |',
    ...[2, 3, 4, 5, 6, 7, 8].map((n) => empty.replace('{n}', n)),
    'H9 |  ·   ·   ·   ·   ·   ·   ·   ·  🟥  |',
    '   +------------------------------------+',
  ].join('\n');
  assert.equal(S.renderAsciiBoard(cells), want);
  for (const none of [null, undefined, cells.slice(0, 161)]) {
    assert.equal(S.renderAsciiBoard(none), '(Chưa mở bàn chơi hoặc đang ở trạng thái chờ ván mới)');
  }
});

test('no move is chosen without a full board or a legal swap', () => {
  assert.equal(S.listMovesTyped(S.toTyped(stuckCells())).length, 0);
  const cases = [
    { name: 'no board', cells: null },
    { name: 'short board', cells: stuckCells().slice(0, 161) },
    { name: 'all cells missing', cells: Array(162).fill(null) },
    { name: 'no swap makes a match', cells: stuckCells() },
  ];
  for (const c of cases) assert.equal(S.pickBestMove(c.cells, 20), null, c.name);
});

test('with one move left the best immediate move is played without look-ahead', () => {
  const cells = randomCells(11);
  const best = S.listMovesTyped(S.toTyped(cells))[0];
  for (const left of [1, 0, -4, 'abc', undefined]) {
    const move = S.pickBestMove(cells, left);
    assert.deepEqual([move.a, move.b, move.estScore], [best.a, best.b, best.estScore], String(left));
    assert.deepEqual([move.combinedEst, move.searchDepth], [best.estScore, 1], String(left));
  }
});

test('with two moves left the search finds the best pair of moves', () => {
  // Two levels fit in the beam whole, so the answer must be the exhaustive
  // best: first plus best second score, a first move with no second -180.
  for (let seed = 20; seed < 32; seed++) {
    const cells = randomCells(seed);
    const firsts = S.listMovesTyped(S.toTyped(cells));
    assert.ok(firsts.length <= 52);
    const rankOf = new Map();
    for (const m of firsts) {
      const seconds = S.listMovesTyped(m.nextBoard);
      rankOf.set(`${m.a}/${m.b}`, seconds.length ? m.estScore + seconds[0].estScore : m.estScore - 180);
    }
    const bestRank = Math.max(...rankOf.values());
    const move = S.pickBestMove(cells, 2);
    assert.equal(rankOf.get(`${move.a}/${move.b}`), bestRank, `seed ${seed}`);
    assert.equal(move.searchDepth, 2);
    assert.equal(move.futureEst, Math.max(0, move.combinedEst - move.estScore));
  }
});

test('a path that runs out of moves ranks 180 lower', () => {
  const cells = sparseCells(38);
  const [big, small] = S.listMovesTyped(S.toTyped(cells));
  assert.equal(S.listMovesTyped(big.nextBoard).length, 0, 'the bigger move leaves no move');
  const follow = S.listMovesTyped(small.nextBoard)[0];
  assert.ok(big.estScore > small.estScore + follow.estScore && big.estScore - 180 < small.estScore + follow.estScore);
  const move = S.pickBestMove(cells, 2);
  assert.deepEqual([move.a, move.b, move.combinedEst], [small.a, small.b, small.estScore + follow.estScore]);

  // Three moves left: 360 then stuck (rank 180) beats the only live line,
  // 108 + 18 + 9 = 135, so the dead state must survive the later levels.
  const stuck = sparseCells(1416);
  const firsts = S.listMovesTyped(S.toTyped(stuck));
  assert.deepEqual(firsts.map((m) => [m.estScore, S.listMovesTyped(m.nextBoard).length]), [[360, 0], [162, 0], [162, 0], [108, 2]]);
  const deep = S.pickBestMove(stuck, 3);
  assert.deepEqual([deep.a, deep.b, deep.combinedEst, deep.futureEst, deep.searchDepth], [firsts[0].a, firsts[0].b, 360, 0, 3]);
});

test('the search depth follows the moves left up to seven', () => {
  const cells = randomCells(40);
  const cases = [
    { left: 3, depth: 3 },
    { left: '5', depth: 5 },
    { left: 20, depth: 7 },
  ];
  for (const c of cases) {
    const move = S.pickBestMove(cells, c.left);
    assert.equal(move.searchDepth, c.depth, String(c.left));
    assert.ok(move.combinedEst >= move.estScore && move.futureEst >= 0);
    assert.ok(S.listMovesTyped(S.toTyped(cells)).some((m) => m.a === move.a && m.b === move.b));
  }
});

test('search children carry the hash, rank and board of their move', () => {
  // Children are simulated on one shared board and summarised column by
  // column; they must agree with the plain functions on the real board.
  let checked = 0;
  for (let seed = 50; seed < 56; seed++) {
    const root = S.toTyped(randomCells(seed));
    for (const first of S.listMovesTyped(root).slice(0, 3)) {
      const state = { board: first.nextBoard, total: 100, first, facts: 0 };
      for (const facts of [0, 1]) {
        state.facts = facts;
        const children = xcdsBeam.expand(state, 3);
        const moves = S.listMovesTyped(first.nextBoard);
        assert.deepEqual(children.map((c) => [c.a, c.b, c.score]), moves.map((m) => [m.a, m.b, m.estScore]));
        for (const child of children) {
          xcdsBeam.materialise(child);
          assert.deepEqual(child.board, S.simulateTyped(first.nextBoard, child.a, child.b).nextBoard);
          assert.equal(child.hash, S.hashTyped(child.board));
          assert.equal(child.rank, child.total + S.potentialTyped(child.board, 3));
          assert.equal(child.total, 100 + child.score);
          checked++;
        }
      }
    }
  }
  assert.ok(checked > 100);
});

test('equal boards merge into the higher total, in the place of the first', () => {
  const st = (name, hash, total) => ({ name, hash, total });
  const cases = [
    { name: 'distinct boards all stay', states: [st('A', 1, 5), st('B', 2, 9)], want: ['A', 'B'] },
    { name: 'a tie keeps the earlier', states: [st('A', 1, 10), st('B', 2, 5), st('C', 1, 10)], want: ['A', 'B'] },
    { name: 'a higher later total takes the first place', states: [st('A', 1, 10), st('B', 2, 5), st('C', 1, 12)], want: ['C', 'B'] },
    { name: 'a lower later total is dropped', states: [st('A', 1, 10), st('B', 1, 3), st('C', 1, 11), st('D', 1, 11)], want: ['C'] },
  ];
  for (const c of cases) assert.deepEqual(xcdsBeam.mergeByHash(c.states).map((s) => s.name), c.want, c.name);
});

test('the beam keeps ten states per first move and fifty-two in all, best rank first', () => {
  const heavy = { a: 81, b: 82 };
  const states = [];
  for (let i = 0; i < 15; i++) states.push({ name: `h${i}`, rank: 1000 - i, first: heavy });
  for (let i = 0; i < 50; i++) states.push({ name: `o${i}`, rank: 500 - i, first: { a: 90 + i, b: 91 + i } });
  states.reverse();
  const kept = xcdsBeam.keepBeam(states).map((s) => s.name);
  assert.equal(kept.length, 52);
  assert.deepEqual(kept.slice(0, 10), Array.from({ length: 10 }, (_, i) => `h${i}`));
  assert.deepEqual(kept.slice(10), Array.from({ length: 42 }, (_, i) => `o${i}`));

  const tied = [{ name: 'x', rank: 7, first: { a: 81, b: 82 } }, { name: 'y', rank: 7, first: { a: 81, b: 90 } }, { name: 'z', rank: 9, first: { a: 82, b: 83 } }];
  assert.deepEqual(xcdsBeam.keepBeam(tied).map((s) => s.name), ['z', 'x', 'y']);
});
