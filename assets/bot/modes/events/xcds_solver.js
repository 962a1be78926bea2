// Move chooser for the "Đại Tiêu Trừ" match board: an exact simulation of the
// board with its falling queue, a potential that values specials kept for
// later, and a beam search over the moves left in the round. Pure computation;
// it depends on nothing else in the bot so the event mode and Node tests can
// import it directly.
//
// Callers see compact boards as { t, b, n } (colour, bomb, x2 count). Inside,
// a board is one byte per cell, converted once at the boundary, so that a
// copy, a swap or a fall moves one byte instead of three.

/** Cells of a board: 9 queue rows above 9 play rows. */
export const XCDS_CELLS = 162;
/** First index of the play area (row 9). */
export const XCDS_PLAY_FROM = 81;
/** Cells per row. */
export const XCDS_COLS = 9;
/** Colour names by colour number. */
export const XCDS_COLOR_NAMES = ['Vàng', 'Lam', 'Lục', 'Tím', 'Đỏ'];
/** Colour icons by colour number. */
export const XCDS_COLOR_ICONS = ['🟨', '🟦', '🟩', '🟪', '🟥'];
/** Deepest look-ahead of the beam search. */
export const XCDS_MAX_DEPTH = 7;
/** States kept per search level. */
export const XCDS_BEAM_WIDTH = 52;
/** States kept per level that share one first move. */
export const XCDS_PER_FIRST_MOVE = 10;
/** Rank added to a path that ran out of legal moves. */
export const XCDS_DEAD_PENALTY = -180;
/** Explosion waves simulated per move at most. */
export const XCDS_MAX_WAVES = 25;
/** Highest x2 exponent of one wave. */
export const XCDS_X2_CAP = 12;

const EMPTY = -1;
const LAST_ROW = 17;
const PLAY_ROW = 9;

// A cell byte: (colour + 3) << 2 | bomb << 1 | x2. Its kind (byte >> 2) is 1
// for a cell not yet seen, 2 for an empty one and 3..7 for the colours 0..4.
const BOMB_BIT = 2;
const X2_BIT = 1;
const KIND_UNSEEN = 1;
const KIND_EMPTY = 2;
const KIND_COLOUR = 3;
const EMPTY_CELL = KIND_EMPTY << 2;
const UNSEEN_CELL = KIND_UNSEEN << 2;

// Hash code of each cell byte: a bomb counts as a bomb whether or not it is x2.
const HASH_CODE = new Int32Array(32);
for (let v = 0; v < 32; v++) HASH_CODE[v] = (v >> 2) * 4 + ((v & BOMB_BIT) !== 0 ? 2 : (v & X2_BIT) !== 0 ? 1 : 0);

// Shared by every simulation: the search runs synchronously, so one mask and
// one index queue serve all waves without allocating.
const mask = new Uint8Array(XCDS_CELLS);
const queue = new Int16Array(XCDS_CELLS);
// Scratch lists of the potential.
const x2List = new Int16Array(XCDS_CELLS);
const bombList = new Int16Array(XCDS_CELLS);

// Totals of the last runWaves call, read right after it.
let waveScore = 0;
let waveChains = 0;
let waveRemoved = 0;
let waveBombs = 0;
let waveX2 = 0;
let waveStable = false;
let waveColumns = 0;

// Queue specials lose value the longer they take to fall in.
const QUEUE_DECAY = new Float64Array(PLAY_ROW);
for (let row = 0; row < PLAY_ROW; row++) QUEUE_DECAY[row] = 0.84 ** (PLAY_ROW - row);
const QUEUE_BOMB = QUEUE_DECAY.map((d) => 64 * d);
const QUEUE_X2 = QUEUE_DECAY.map((d) => 44 * d);

const ROW_OF = new Int8Array(XCDS_CELLS);
const COL_OF = new Int8Array(XCDS_CELLS);
for (let i = 0; i < XCDS_CELLS; i++) {
  ROW_OF[i] = (i / XCDS_COLS) | 0;
  COL_OF[i] = i % XCDS_COLS;
}

// Distances between play cells, by (i - 81) * 81 + (j - 81): steps along rows
// and columns, and king moves.
const PLAY_CELLS = XCDS_CELLS - XCDS_PLAY_FROM;
const STEPS = new Uint8Array(PLAY_CELLS * PLAY_CELLS);
const KING = new Uint8Array(PLAY_CELLS * PLAY_CELLS);
for (let p = 0; p < PLAY_CELLS; p++) {
  for (let q = 0; q < PLAY_CELLS; q++) {
    const dr = Math.abs(ROW_OF[p + XCDS_PLAY_FROM] - ROW_OF[q + XCDS_PLAY_FROM]);
    const dc = Math.abs(COL_OF[p + XCDS_PLAY_FROM] - COL_OF[q + XCDS_PLAY_FROM]);
    STEPS[p * PLAY_CELLS + q] = dr + dc;
    KING[p * PLAY_CELLS + q] = Math.max(dr, dc);
  }
}

function isColour(v) {
  return Number.isInteger(v) && v >= 0 && v <= 4;
}

function isCellObject(c) {
  return c !== null && typeof c === 'object';
}

function cellByte(t, bomb, x2) {
  return ((t + 3) << 2) | (bomb ? BOMB_BIT : 0) | (x2 ? X2_BIT : 0);
}

// Round-board cells (objects or null, by position) as cell bytes.
function bytesOfCells(cells) {
  const out = new Uint8Array(XCDS_CELLS);
  for (let i = 0; i < XCDS_CELLS; i++) {
    const c = cells[i];
    out[i] = isCellObject(c) ? cellByte(isColour(c.type) ? c.type : EMPTY, c.bomb === true, Number(c.num) >= 2) : EMPTY_CELL;
  }
  return out;
}

function bytesOfTyped(board) {
  const { t, b, n } = board;
  const out = new Uint8Array(XCDS_CELLS);
  for (let i = 0; i < XCDS_CELLS; i++) out[i] = cellByte(t[i], b[i] !== 0, n[i] > 1);
  return out;
}

function typedOfBytes(cells) {
  const board = { t: new Int8Array(XCDS_CELLS), b: new Uint8Array(XCDS_CELLS), n: new Uint8Array(XCDS_CELLS) };
  for (let i = 0; i < XCDS_CELLS; i++) {
    const v = cells[i];
    board.t[i] = (v >> 2) - 3;
    board.b[i] = (v & BOMB_BIT) !== 0 ? 1 : 0;
    board.n[i] = (v & X2_BIT) !== 0 ? 2 : 1;
  }
  return board;
}

/** Converts round-board cells (objects or null, by position) to a compact board. */
function toTyped(cells) {
  if (!Array.isArray(cells)) return null;
  return typedOfBytes(bytesOfCells(cells));
}

/** Copies a compact board. */
function cloneTyped(board) {
  return { t: new Int8Array(board.t), b: new Uint8Array(board.b), n: new Uint8Array(board.n) };
}

/** Copies round-board cells, each cell object on its own. */
function cloneBoard(cells) {
  if (!Array.isArray(cells)) return null;
  return cells.map((c) => (isCellObject(c) ? { ...c } : null));
}

// True when the colour at i forms a run of three through i.
function matchAt(t, i) {
  const c = t[i] >> 2;
  let count = 1;
  for (let j = i - XCDS_COLS; j >= XCDS_PLAY_FROM && t[j] >> 2 === c; j -= XCDS_COLS) count++;
  for (let j = i + XCDS_COLS; j < XCDS_CELLS && t[j] >> 2 === c; j += XCDS_COLS) count++;
  if (count >= 3) return true;
  const rowStart = i - COL_OF[i];
  const rowEnd = rowStart + XCDS_COLS;
  count = 1;
  for (let j = i - 1; j >= rowStart && t[j] >> 2 === c; j--) count++;
  for (let j = i + 1; j < rowEnd && t[j] >> 2 === c; j++) count++;
  return count >= 3;
}

// Checks a swap on the board itself (swapped and restored), so illegal swaps
// cost no copy.
function isLegalSwap(t, a, b) {
  const va = t[a];
  const vb = t[b];
  if (va >> 2 < KIND_COLOUR || vb >> 2 < KIND_COLOUR) return false;
  t[a] = vb;
  t[b] = va;
  const legal = matchAt(t, a) || matchAt(t, b);
  t[a] = va;
  t[b] = vb;
  return legal;
}

// Cells of kind k next to cell p going one way, two at most: up stops at the
// play area's top row, down at the board's end.
function sameAbove(t, p, k) {
  if (p - XCDS_COLS < XCDS_PLAY_FROM || t[p - XCDS_COLS] >> 2 !== k) return 0;
  return p - 2 * XCDS_COLS >= XCDS_PLAY_FROM && t[p - 2 * XCDS_COLS] >> 2 === k ? 2 : 1;
}

function sameBelow(t, p, k) {
  if (p + XCDS_COLS >= XCDS_CELLS || t[p + XCDS_COLS] >> 2 !== k) return 0;
  return p + 2 * XCDS_COLS < XCDS_CELLS && t[p + 2 * XCDS_COLS] >> 2 === k ? 2 : 1;
}

function sameLeft(t, p, k) {
  const col = COL_OF[p];
  if (col < 1 || t[p - 1] >> 2 !== k) return 0;
  return col >= 2 && t[p - 2] >> 2 === k ? 2 : 1;
}

function sameRight(t, p, k) {
  const col = COL_OF[p];
  if (col > XCDS_COLS - 2 || t[p + 1] >> 2 !== k) return 0;
  return col <= XCDS_COLS - 3 && t[p + 2] >> 2 === k ? 2 : 1;
}

// A swap that moves a generated pair (i with its right neighbour, or with the
// cell below) and changes something: isLegalSwap without touching the board.
// Cells of two colours that differ cannot continue each other's run through
// the pair, so each side is checked on its own three ways; equal colours with
// other specials leave the colours as they were and take the plain check.
function isLegalRight(t, i) {
  const ka = t[i] >> 2;
  const kb = t[i + 1] >> 2;
  if (ka < KIND_COLOUR || kb < KIND_COLOUR) return false;
  if (ka === kb) return isLegalSwap(t, i, i + 1);
  const j = i + 1;
  return (
    sameLeft(t, i, kb) === 2 ||
    sameAbove(t, i, kb) + sameBelow(t, i, kb) >= 2 ||
    sameRight(t, j, ka) === 2 ||
    sameAbove(t, j, ka) + sameBelow(t, j, ka) >= 2
  );
}

function isLegalDown(t, i) {
  const j = i + XCDS_COLS;
  const ka = t[i] >> 2;
  const kb = t[j] >> 2;
  if (ka < KIND_COLOUR || kb < KIND_COLOUR) return false;
  if (ka === kb) return isLegalSwap(t, i, j);
  return (
    sameAbove(t, i, kb) === 2 ||
    sameLeft(t, i, kb) + sameRight(t, i, kb) >= 2 ||
    sameBelow(t, j, ka) === 2 ||
    sameLeft(t, j, ka) + sameRight(t, j, ka) >= 2
  );
}

// Cells marked in the current wave, and the bombs among them in detonation
// order; mask 1 = marked, 2 = marked bomb already queued.
const marked = new Int16Array(XCDS_CELLS);
let markedCount = 0;
let queueTail = 0;
let markBoard = null;

function mark(i) {
  if (mask[i] !== 0) return;
  marked[markedCount++] = i;
  if ((markBoard[i] & BOMB_BIT) !== 0) {
    mask[i] = 2;
    queue[queueTail++] = i;
  } else {
    mask[i] = 1;
  }
}

// Marks the horizontal triples of one row starting at from..to, reading each
// cell once.
function markRowRuns(t, from, to) {
  let k1 = t[from] >> 2;
  let k2 = t[from + 1] >> 2;
  for (let i = from; i <= to; i++) {
    const k0 = k1;
    k1 = k2;
    k2 = t[i + 2] >> 2;
    if (k0 >= KIND_COLOUR && k0 === k1 && k1 === k2) {
      mark(i);
      mark(i + 1);
      mark(i + 2);
    }
  }
}

// Marks the vertical triples of one column starting at from..to (cell indices).
function markColumnRuns(t, from, to) {
  let k1 = t[from] >> 2;
  let k2 = t[from + XCDS_COLS] >> 2;
  for (let i = from; i <= to; i += XCDS_COLS) {
    const k0 = k1;
    k1 = k2;
    k2 = t[i + 2 * XCDS_COLS] >> 2;
    if (k0 >= KIND_COLOUR && k0 === k1 && k1 === k2) {
      mark(i);
      mark(i + XCDS_COLS);
      mark(i + 2 * XCDS_COLS);
    }
  }
}

// Marks every run of three or more equal colours in the play area that lies
// within the bounds: horizontal triples starting in rows rowLo..rowHi at
// columns startLo..startHi, vertical triples in the columns of the bitmask
// starting at rows vLo..vHi. On a board without runs only runs through a cell
// that changed can appear, and the callers bound the scan to those.
function markRuns(t, rowLo, rowHi, startLo, startHi, columns, vLo, vHi) {
  for (let row = rowLo; row <= rowHi; row++) {
    markRowRuns(t, row * XCDS_COLS + startLo, row * XCDS_COLS + startHi);
  }
  for (let col = 0; col < XCDS_COLS; col++) {
    if ((columns & (1 << col)) === 0) continue;
    markColumnRuns(t, vLo * XCDS_COLS + col, vHi * XCDS_COLS + col);
  }
  return markedCount > 0;
}

const ALL_COLUMNS = (1 << XCDS_COLS) - 1;
// Last row where a vertical triple can start, last column where a horizontal one can.
const LAST_V_START = LAST_ROW - 2;
const LAST_H_START = XCDS_COLS - 3;

// Deepest row removed in each column by the current wave (-1 for none).
const colDeep = new Int8Array(XCDS_COLS);
// Cells removed in each column by the current wave.
const colGone = new Uint8Array(XCDS_COLS);
const deepestAt = new Int16Array(LAST_ROW + 1);

// Marks the runs after a drop of the columns in lost: on a board whose runs
// were all removed, a new run must hold a cell that moved, and in a column
// only the cells at or above its deepest removed row moved.
function markRunsAfterDrop(t, lost, deepest) {
  // Bit c of deepestAt[row] is set when row is column c's deepest removed row,
  // so going up, moved gathers the columns whose cells moved in that row.
  for (let row = PLAY_ROW; row <= deepest; row++) deepestAt[row] = 0;
  for (let m = lost; m !== 0; m &= m - 1) {
    const col = 31 - Math.clz32(m & -m);
    deepestAt[colDeep[col]] |= 1 << col;
  }
  let moved = 0;
  for (let row = deepest; row >= PLAY_ROW; row--) {
    moved |= deepestAt[row];
    if (moved === 0) continue;
    const lo = 31 - Math.clz32(moved & -moved);
    const hi = 31 - Math.clz32(moved);
    const base = row * XCDS_COLS;
    markRowRuns(t, base + (lo > 2 ? lo - 2 : 0), base + (hi < LAST_H_START ? hi : LAST_H_START));
  }
  for (let m = lost; m !== 0; m &= m - 1) {
    const col = 31 - Math.clz32(m & -m);
    const last = colDeep[col] < LAST_V_START ? colDeep[col] : LAST_V_START;
    markColumnRuns(t, PLAY_ROW * XCDS_COLS + col, last * XCDS_COLS + col);
  }
  return markedCount > 0;
}

// True when the play area holds a run of three.
function hasRun(t) {
  for (let i = XCDS_PLAY_FROM; i < XCDS_CELLS; i++) {
    const c = t[i] >> 2;
    if (c < KIND_COLOUR) continue;
    if (COL_OF[i] < XCDS_COLS - 2 && t[i + 1] >> 2 === c && t[i + 2] >> 2 === c) return true;
    if (i < XCDS_CELLS - 2 * XCDS_COLS && t[i + XCDS_COLS] >> 2 === c && t[i + 2 * XCDS_COLS] >> 2 === c) return true;
  }
  return false;
}

// Detonates the queued bombs breadth-first: each marks the non-empty cells of
// its 3 x 3 neighbourhood inside the play area, and bombs among them join the queue.
function detonate(t) {
  for (let head = 0; head < queueTail; head++) {
    const i = queue[head];
    const row = ROW_OF[i];
    const col = COL_OF[i];
    const r0 = row > PLAY_ROW ? row - 1 : PLAY_ROW;
    const r1 = row < LAST_ROW ? row + 1 : LAST_ROW;
    const c0 = col > 0 ? col - 1 : 0;
    const c1 = col < XCDS_COLS - 1 ? col + 1 : XCDS_COLS - 1;
    for (let r = r0; r <= r1; r++) {
      for (let c = c0; c <= c1; c++) {
        const j = r * XCDS_COLS + c;
        if (t[j] >> 2 !== KIND_EMPTY) mark(j);
      }
    }
  }
}

// Lets every column fall; rows left free at the top are refills we cannot see.
function dropAll(t) {
  for (let col = 0; col < XCDS_COLS; col++) {
    let w = LAST_ROW * XCDS_COLS + col;
    for (let i = w; i >= 0; i -= XCDS_COLS) {
      const v = t[i];
      if (v >> 2 === KIND_EMPTY) continue;
      t[w] = v;
      w -= XCDS_COLS;
    }
    for (; w >= 0; w -= XCDS_COLS) t[w] = UNSEEN_CELL;
  }
}

// Lets the columns in lost fall after a wave on a board that had no empty
// cell: the only empty cells are the colGone[col] the wave removed, the
// deepest at colDeep[col]; cells below it stay, and above the highest one
// every cell falls by the same count.
function dropLost(t, lost) {
  for (let m = lost; m !== 0; m &= m - 1) {
    const col = 31 - Math.clz32(m & -m);
    let w = colDeep[col] * XCDS_COLS + col;
    let i = w - XCDS_COLS;
    for (let left = colGone[col] - 1; left > 0; i -= XCDS_COLS) {
      const v = t[i];
      if (v >> 2 === KIND_EMPTY) {
        left--;
      } else {
        t[w] = v;
        w -= XCDS_COLS;
      }
    }
    for (; i >= 0; i -= XCDS_COLS, w -= XCDS_COLS) t[w] = t[i];
    for (; w >= 0; w -= XCDS_COLS) t[w] = UNSEEN_CELL;
  }
}

// What is known about a board before a swap, as bits.
const WITHOUT_RUNS = 1;
const HAS_EMPTY = 2;

// Plays the explosion waves of the swap just made at a and b, in place;
// totals go to the wave* variables, waveStable tells whether the board was
// left without runs and waveColumns which columns moved.
function runWaves(t, a, b, facts) {
  markBoard = t;
  waveScore = 0;
  waveChains = 0;
  waveRemoved = 0;
  waveBombs = 0;
  waveX2 = 0;
  waveStable = false;
  waveColumns = 0;
  let rowLo = PLAY_ROW;
  let rowHi = LAST_ROW;
  let startLo = 0;
  let startHi = LAST_H_START;
  let columns = ALL_COLUMNS;
  let vLo = PLAY_ROW;
  let vHi = LAST_V_START;
  if ((facts & WITHOUT_RUNS) !== 0) {
    // Every new run passes through a or b.
    const r0 = Math.min(ROW_OF[a], ROW_OF[b]);
    const r1 = Math.max(ROW_OF[a], ROW_OF[b]);
    const c0 = Math.min(COL_OF[a], COL_OF[b]);
    const c1 = Math.max(COL_OF[a], COL_OF[b]);
    rowLo = Math.max(PLAY_ROW, r0);
    rowHi = r1;
    startLo = Math.max(0, c0 - 2);
    startHi = Math.min(LAST_H_START, c1);
    columns = (1 << COL_OF[a]) | (1 << COL_OF[b]);
    vLo = Math.max(PLAY_ROW, r0 - 2);
    vHi = Math.min(LAST_V_START, r1);
  }
  // Cells already empty before the move fall in the first drop too, so then
  // the first drop covers every column and the rescan after it the whole
  // play area; otherwise only columns that lost cells can move.
  let settled = (facts & HAS_EMPTY) === 0;
  let afterDrop = false;
  for (let wave = 0; wave < XCDS_MAX_WAVES; wave++) {
    markedCount = 0;
    queueTail = 0;
    const found = afterDrop ? markRunsAfterDrop(t, columns, rowHi) : markRuns(t, rowLo, rowHi, startLo, startHi, columns, vLo, vHi);
    if (!found) {
      waveStable = true;
      break;
    }
    for (let col = 0; col < XCDS_COLS; col++) {
      colDeep[col] = -1;
      colGone[col] = 0;
    }
    waveChains++;
    detonate(t);
    const removed = markedCount;
    let bombs = 0;
    let x2 = 0;
    let lost = 0;
    let deepest = PLAY_ROW;
    for (let k = 0; k < removed; k++) {
      const i = marked[k];
      const row = ROW_OF[i];
      const col = COL_OF[i];
      if (row > deepest) deepest = row;
      if (row > colDeep[col]) colDeep[col] = row;
      colGone[col]++;
      mask[i] = 0;
      const v = t[i];
      if ((v & BOMB_BIT) !== 0) bombs++;
      if ((v & X2_BIT) !== 0) x2++;
      t[i] = EMPTY_CELL;
      lost |= 1 << col;
    }
    // Only x2 cells multiply; several waves of one move earn no combo factor.
    waveScore += 3 * removed * (1 << (x2 < XCDS_X2_CAP ? x2 : XCDS_X2_CAP));
    waveRemoved += removed;
    waveBombs += bombs;
    waveX2 += x2;
    if (settled) {
      dropLost(t, lost);
      waveColumns |= lost;
      // Cells moved only in the columns that lost cells, at or above the
      // deepest removed row: new runs must touch them.
      afterDrop = true;
      rowHi = deepest;
      columns = lost;
    } else {
      dropAll(t);
      waveColumns = ALL_COLUMNS;
      rowLo = PLAY_ROW;
      rowHi = LAST_ROW;
      startLo = 0;
      startHi = LAST_H_START;
      columns = ALL_COLUMNS;
      vLo = PLAY_ROW;
      vHi = LAST_V_START;
      settled = true;
    }
  }
}

// Plays a legal swap on the board in place; facts (WITHOUT_RUNS, HAS_EMPTY)
// describe the board before it.
function applySwap(t, a, b, facts) {
  const va = t[a];
  t[a] = t[b];
  t[b] = va;
  runWaves(t, a, b, facts);
  // Columns whose cells may differ from the board before the swap.
  waveColumns |= (1 << COL_OF[a]) | (1 << COL_OF[b]);
}

function factsOf(t) {
  let empty = 0;
  for (let i = 0; i < XCDS_CELLS; i++) {
    if (t[i] >> 2 === KIND_EMPTY) {
      empty = HAS_EMPTY;
      break;
    }
  }
  return (hasRun(t) ? 0 : WITHOUT_RUNS) | empty;
}

// A first move as callers see it, from the totals of the swap just played.
function moveRecord(a, b, nextBoard) {
  return {
    a: a < b ? a : b,
    b: a < b ? b : a,
    estScore: waveScore,
    chains: waveChains,
    removed: waveRemoved,
    bombs: waveBombs,
    x2: waveX2,
    nextBoard,
  };
}

// True when swapping i and j changes nothing: same colour and specials.
function sameCell(t, i, j) {
  return t[i] === t[j];
}

/** Simulates swapping cells a and b of a compact board; null when the swap makes no match. */
function simulateTyped(board, a, b) {
  if (!board || !board.t) return null;
  const t = bytesOfTyped(board);
  if (!isLegalSwap(t, a, b)) return null;
  applySwap(t, a, b, factsOf(t));
  return moveRecord(a, b, typedOfBytes(t));
}

function byScore(x, y) {
  return y.move.estScore - x.move.estScore;
}

// Every legal swap of a board of cell bytes, best immediate score first, ties
// in generation order (each cell with its right neighbour, then with the cell
// below); boards[k] is the board after moves[k].
function listMoves(root) {
  const facts = factsOf(root);
  const played = [];
  const play = (i, j) => {
    const next = new Uint8Array(root);
    applySwap(next, i, j, facts);
    played.push({ move: moveRecord(i, j, null), cells: next });
  };
  for (let i = XCDS_PLAY_FROM; i < XCDS_CELLS; i++) {
    if (COL_OF[i] < XCDS_COLS - 1 && !sameCell(root, i, i + 1) && isLegalRight(root, i)) play(i, i + 1);
    const j = i + XCDS_COLS;
    if (j < XCDS_CELLS && !sameCell(root, i, j) && isLegalDown(root, i)) play(i, j);
  }
  played.sort(byScore);
  return { moves: played.map((p) => p.move), boards: played.map((p) => p.cells) };
}

/** Every legal swap of the play area, best immediate score first, ties in generation order. */
function listMovesTyped(board) {
  if (!board || !board.t) return [];
  const { moves, boards } = listMoves(bytesOfTyped(board));
  moves.forEach((m, k) => {
    m.nextBoard = typedOfBytes(boards[k]);
  });
  return moves;
}

// Weight of each cell in the board hash: 31^(161 - index), wrapped to 32
// bits, so that the hash is a sum of per-column parts and a child's hash only
// needs the columns its move touched.
const HASH_WEIGHT = new Int32Array(XCDS_CELLS);
HASH_WEIGHT[XCDS_CELLS - 1] = 1;
for (let i = XCDS_CELLS - 2; i >= 0; i--) HASH_WEIGHT[i] = Math.imul(HASH_WEIGHT[i + 1], 31);

// Per-column parts of the hash and of the potential: hash part, queue
// specials' value, unseen play cells, and the play-area x2 cells and bombs
// (at most 9 per column, stored from col * 9).
function makeSummary() {
  return {
    hash: new Int32Array(XCDS_COLS),
    queue: new Float64Array(XCDS_COLS),
    unseen: new Uint8Array(XCDS_COLS),
    x2: new Int16Array(XCDS_COLS * PLAY_ROW),
    x2Count: new Uint8Array(XCDS_COLS),
    bomb: new Int16Array(XCDS_COLS * PLAY_ROW),
    bombCount: new Uint8Array(XCDS_COLS),
  };
}

// The parent being expanded, and the columns of the child just simulated.
const parentSummary = makeSummary();
const childSummary = makeSummary();

function summariseColumn(t, col, into) {
  let h = 0;
  let queued = 0;
  let unseen = 0;
  let nx = 0;
  let nb = 0;
  const base = col * PLAY_ROW;
  let i = col;
  for (let row = 0; row < PLAY_ROW; row++, i += XCDS_COLS) {
    const v = t[i];
    h = (h + Math.imul(HASH_CODE[v], HASH_WEIGHT[i])) | 0;
    if ((v & 3) === 0) continue;
    if ((v & BOMB_BIT) !== 0) queued += QUEUE_BOMB[row];
    if ((v & X2_BIT) !== 0) queued += QUEUE_X2[row];
  }
  for (; i < XCDS_CELLS; i += XCDS_COLS) {
    const v = t[i];
    h = (h + Math.imul(HASH_CODE[v], HASH_WEIGHT[i])) | 0;
    if (v >> 2 === KIND_UNSEEN) unseen++;
    if ((v & 3) === 0) continue;
    if ((v & X2_BIT) !== 0) into.x2[base + nx++] = i;
    if ((v & BOMB_BIT) !== 0) into.bomb[base + nb++] = i;
  }
  into.hash[col] = h;
  into.queue[col] = queued;
  into.unseen[col] = unseen;
  into.x2Count[col] = nx;
  into.bombCount[col] = nb;
}

function summariseAll(t, into) {
  for (let col = 0; col < XCDS_COLS; col++) summariseColumn(t, col, into);
}

// Hash of a board whose columns in the fresh bitmask are summarised in
// childSummary and the others in parentSummary.
function hashFromSummaries(fresh) {
  let h = 0;
  for (let col = 0; col < XCDS_COLS; col++) {
    const from = (fresh & (1 << col)) !== 0 ? childSummary : parentSummary;
    h = (h + from.hash[col]) | 0;
  }
  return h;
}

// Potential of a board from its column summaries, as hashFromSummaries picks them.
function potentialFromSummaries(t, leftAfter, fresh) {
  if (!(leftAfter > 0)) return 0;
  const scale = leftAfter >= 5 ? 1 : leftAfter / 5;
  let queued = 0;
  let unseen = 0;
  let nx = 0;
  let nb = 0;
  for (let col = 0; col < XCDS_COLS; col++) {
    const from = (fresh & (1 << col)) !== 0 ? childSummary : parentSummary;
    queued += from.queue[col];
    unseen += from.unseen[col];
    const base = col * PLAY_ROW;
    for (let k = 0, end = from.x2Count[col]; k < end; k++) x2List[nx++] = from.x2[base + k];
    for (let k = 0, end = from.bombCount[col]; k < end; k++) bombList[nb++] = from.bomb[base + k];
  }
  let sum = queued + 5.5 * unseen + 52 * nx + 78 * nb;
  for (let p = 0; p < nx; p++) {
    const i = x2List[p];
    const ci = t[i] >> 2;
    const from = (i - XCDS_PLAY_FROM) * PLAY_CELLS - XCDS_PLAY_FROM;
    for (let q = p + 1; q < nx; q++) {
      const j = x2List[q];
      const d = STEPS[from + j];
      if (d > 3) continue;
      sum += (ci === t[j] >> 2 && ci >= KIND_COLOUR ? 55 : 22) / d;
    }
  }
  for (let p = 0; p < nb; p++) {
    const i = bombList[p];
    const from = (i - XCDS_PLAY_FROM) * PLAY_CELLS - XCDS_PLAY_FROM;
    let near = 0;
    for (let q = 0; q < nx; q++) {
      const j = x2List[q];
      const d = KING[from + j];
      if (d === 2) sum += 18;
      else if (d <= 1) near++;
    }
    sum += 27 * ((1 << (near < 5 ? near : 5)) - 1);
  }
  return sum * scale;
}

// Potential of a whole board of cell bytes; leaves its summary in childSummary.
function potentialOf(t, leftAfter) {
  summariseAll(t, childSummary);
  return potentialFromSummaries(t, leftAfter, ALL_COLUMNS);
}

/** Bonus for specials kept for later, fading over the last five moves. */
function potentialTyped(board, leftAfter) {
  if (!(leftAfter > 0)) return 0;
  return potentialOf(bytesOfTyped(board), leftAfter);
}

function cellCode(t, bomb, x2) {
  return (t + 3) * 4 + (bomb ? 2 : x2 ? 1 : 0);
}

/** Signed 32-bit hash of a compact board over all cells. */
function hashTyped(board) {
  const { t, b, n } = board;
  let h = 0;
  for (let i = 0; i < XCDS_CELLS; i++) {
    h = (Math.imul(h, 31) + cellCode(t[i], b[i] !== 0, n[i] > 1)) | 0;
  }
  return h;
}

/** Identity of a round board's play area with its moves left and score. */
function boardKey(cells, leftNum, score) {
  const list = Array.isArray(cells) ? cells : [];
  let h = 0;
  for (let i = XCDS_PLAY_FROM; i < XCDS_CELLS; i++) {
    const c = list[i];
    const code = isCellObject(c)
      ? cellCode(isColour(c.type) ? c.type : EMPTY, c.bomb === true, Number(c.num) >= 2)
      : 0;
    h = (Math.imul(h, 31) + code) | 0;
  }
  return `${h}|${leftNum}|${score}`;
}

/** Play-area cells that are bombs or x2, on round-board cells or a compact board. */
function countSpecials(board) {
  let count = 0;
  if (Array.isArray(board)) {
    for (let i = XCDS_PLAY_FROM; i < XCDS_CELLS; i++) {
      const c = board[i];
      if (isCellObject(c) && (c.bomb === true || Number(c.num) >= 2)) count++;
    }
  } else if (board && board.t) {
    for (let i = XCDS_PLAY_FROM; i < XCDS_CELLS; i++) {
      if (board.b[i] !== 0 || board.n[i] > 1) count++;
    }
  }
  return count;
}

/** Display coordinate of a cell: H1C1 is the play area's top left. */
function formatCoord(index) {
  return `H${Math.floor(index / XCDS_COLS) - 8}C${(index % XCDS_COLS) + 1}`;
}

/** Text picture of the play area of round-board cells. */
function renderAsciiBoard(cells) {
  if (!Array.isArray(cells) || cells.length < XCDS_CELLS) {
    return '(Chưa mở bàn chơi hoặc đang ở trạng thái chờ ván mới)';
  }
  const border = '   +------------------------------------+';
  const lines = ['     C1  C2  C3  C4  C5  C6  C7  C8  C9', border];
  for (let row = PLAY_ROW; row <= LAST_ROW; row++) {
    const parts = [];
    for (let col = 0; col < XCDS_COLS; col++) {
      const c = cells[row * XCDS_COLS + col];
      if (!isCellObject(c) || !isColour(c.type)) {
        parts.push(' · ');
        continue;
      }
      const mark = c.bomb === true ? '💣' : Number(c.num) >= 2 ? 'x2' : ' ';
      parts.push(XCDS_COLOR_ICONS[c.type] + mark);
    }
    lines.push(`H${row - 8} | ${parts.join(' ')} |`);
  }
  lines.push(border);
  return lines.join('\n');
}

// Entries of one search level, in flat arrays so that a candidate costs no
// object: a child is a swap of a kept state (entryParent, the state's position
// in the level before), a dead entry a state carried on without a legal move.
// Only the entries that stay in the beam become states with a board.
let entryCapacity = 0;
let entryCount = 0;
let entryParent = new Int32Array(0);
let entryA = new Int16Array(0);
let entryB = new Int16Array(0);
let entryScore = new Float64Array(0);
let entryTotal = new Float64Array(0);
let entryRank = new Float64Array(0);
let entryHash = new Int32Array(0);
let entryFacts = new Uint8Array(0);
let entryFirst = new Int32Array(0);
let entryDead = new Uint8Array(0);
// Entries in level order (a state's children best score first), and the
// entries left after merging equal boards.
let levelOrder = new Int32Array(0);
let merged = new Int32Array(0);

function ensureEntries(count) {
  if (count <= entryCapacity) return;
  const size = Math.max(count, 2 * entryCapacity, 1024);
  entryParent = new Int32Array(size);
  entryA = new Int16Array(size);
  entryB = new Int16Array(size);
  entryScore = new Float64Array(size);
  entryTotal = new Float64Array(size);
  entryRank = new Float64Array(size);
  entryHash = new Int32Array(size);
  entryFacts = new Uint8Array(size);
  entryFirst = new Int32Array(size);
  entryDead = new Uint8Array(size);
  levelOrder = new Int32Array(size);
  merged = new Int32Array(size);
  entryCapacity = size;
}

// Swaps per board at most: each play cell with its right and lower neighbour,
// plus the dead entry of a state without any.
const ENTRIES_PER_STATE = 2 * 81 + 1;

// Every candidate child is simulated on this one board.
const scratch = new Uint8Array(XCDS_CELLS);

function addDead(state, parentIndex) {
  const e = entryCount++;
  entryParent[e] = parentIndex;
  entryA[e] = -1;
  entryB[e] = -1;
  entryScore[e] = 0;
  entryTotal[e] = state.total;
  entryRank[e] = state.total + XCDS_DEAD_PENALTY;
  entryHash[e] = state.hash;
  entryFacts[e] = state.facts;
  entryFirst[e] = state.first;
  entryDead[e] = 1;
  levelOrder[e] = e;
}

// Simulates swap i, j of the state and adds it as a child ranked with movesLeft.
function addChild(state, parentIndex, i, j, movesLeft) {
  scratch.set(state.board);
  applySwap(scratch, i, j, state.facts);
  const fresh = waveColumns;
  for (let col = 0; col < XCDS_COLS; col++) {
    if ((fresh & (1 << col)) !== 0) summariseColumn(scratch, col, childSummary);
  }
  const total = state.total + waveScore;
  const e = entryCount++;
  entryParent[e] = parentIndex;
  entryA[e] = i;
  entryB[e] = j;
  entryScore[e] = waveScore;
  entryTotal[e] = total;
  entryRank[e] = total + potentialFromSummaries(scratch, movesLeft, fresh);
  entryHash[e] = hashFromSummaries(fresh);
  // A board after a drop holds no empty cell.
  entryFacts[e] = waveStable ? WITHOUT_RUNS : 0;
  entryFirst[e] = state.first;
  entryDead[e] = 0;
  levelOrder[e] = e;
}

// Adds the children of a live state in move-list order; returns how many.
function expandInto(state, parentIndex, movesLeft) {
  const t = state.board;
  const start = entryCount;
  summariseAll(t, parentSummary);
  for (let i = XCDS_PLAY_FROM; i < XCDS_CELLS; i++) {
    if (COL_OF[i] < XCDS_COLS - 1 && !sameCell(t, i, i + 1) && isLegalRight(t, i)) addChild(state, parentIndex, i, i + 1, movesLeft);
    const j = i + XCDS_COLS;
    if (j < XCDS_CELLS && !sameCell(t, i, j) && isLegalDown(t, i)) addChild(state, parentIndex, i, j, movesLeft);
  }
  // Best move score first, ties in generation order: an insertion sort is
  // stable and cheap on the few children of a state.
  for (let k = start + 1; k < entryCount; k++) {
    const e = levelOrder[k];
    const score = entryScore[e];
    let at = k;
    while (at > start && entryScore[levelOrder[at - 1]] < score) {
      levelOrder[at] = levelOrder[at - 1];
      at--;
    }
    levelOrder[at] = e;
  }
  return entryCount - start;
}

// Open-addressed table from board hash to merged position; a slot belongs to
// the current merge only when its stamp is the current one.
let tableBits = 0;
let tableHash = new Int32Array(0);
let tableSlot = new Int32Array(0);
let tableStamp = new Uint32Array(0);
let stamp = 0;

// Of the entries with one board hash only the one with the higher total stays
// (the earlier on a tie), in the place where that hash first appeared;
// returns how many stay, in merged.
function mergeEntries() {
  let bits = 10;
  while (1 << bits < 2 * entryCount) bits++;
  if (bits > tableBits) {
    tableBits = bits;
    tableHash = new Int32Array(1 << bits);
    tableSlot = new Int32Array(1 << bits);
    tableStamp = new Uint32Array(1 << bits);
    stamp = 0;
  }
  if (stamp === 0xffffffff) {
    tableStamp.fill(0);
    stamp = 0;
  }
  stamp++;
  const wrap = (1 << tableBits) - 1;
  const shift = 32 - tableBits;
  let count = 0;
  for (let k = 0; k < entryCount; k++) {
    const e = levelOrder[k];
    const h = entryHash[e];
    let slot = Math.imul(h, 0x9e3779b1) >>> shift;
    for (;;) {
      if (tableStamp[slot] !== stamp) {
        tableStamp[slot] = stamp;
        tableHash[slot] = h;
        tableSlot[slot] = count;
        merged[count++] = e;
        break;
      }
      if (tableHash[slot] === h) {
        const at = tableSlot[slot];
        if (entryTotal[e] > entryTotal[merged[at]]) merged[at] = e;
        break;
      }
      slot = (slot + 1) & wrap;
    }
  }
  return count;
}

// A max-heap of merged positions by rank, ties to the earlier position, so
// that popping yields the entries best rank first in a stable order; a level
// keeps only its best few of many entries, and popping those few is cheaper
// than a full sort.
let heapRank = new Float64Array(1024);
let heap = new Int32Array(1024);
let heapSize = 0;

function heapAbove(x, y) {
  const rx = heapRank[x];
  const ry = heapRank[y];
  return rx > ry || (rx === ry && x < y);
}

function heapSiftDown(at) {
  const item = heap[at];
  for (;;) {
    let child = 2 * at + 1;
    if (child >= heapSize) break;
    if (child + 1 < heapSize && heapAbove(heap[child + 1], heap[child])) child++;
    if (!heapAbove(heap[child], item)) break;
    heap[at] = heap[child];
    at = child;
  }
  heap[at] = item;
}

function heapFill(count) {
  if (heap.length < count) {
    heap = new Int32Array(count * 2);
    heapRank = new Float64Array(count * 2);
  }
  for (let p = 0; p < count; p++) {
    heap[p] = p;
    heapRank[p] = entryRank[merged[p]];
  }
  heapSize = count;
  for (let at = (count >> 1) - 1; at >= 0; at--) heapSiftDown(at);
}

// Position of the best entry left, or -1 when none is.
function heapPop() {
  if (heapSize === 0) return -1;
  const top = heap[0];
  heapSize--;
  if (heapSize > 0) {
    heap[0] = heap[heapSize];
    heapSiftDown(0);
  }
  return top;
}

// The beam of one level from the merged entries: best rank first (ties in
// merged order), at most XCDS_PER_FIRST_MOVE per first move (perFirst counts
// them, zero on entry) and XCDS_BEAM_WIDTH in all.
function keepEntries(count, perFirst) {
  const kept = [];
  heapFill(count);
  for (let p = heapPop(); p >= 0; p = heapPop()) {
    const e = merged[p];
    const first = entryFirst[e];
    if (perFirst[first] >= XCDS_PER_FIRST_MOVE) continue;
    perFirst[first]++;
    kept.push(e);
    if (kept.length >= XCDS_BEAM_WIDTH) break;
  }
  return kept;
}

// The merged entry of highest rank, the earlier on a tie.
function bestEntry(count) {
  let best = merged[0];
  for (let p = 1; p < count; p++) if (entryRank[merged[p]] > entryRank[best]) best = merged[p];
  return best;
}

// A kept entry as a state of the next level, with a board of its own.
function stateOfEntry(e, states) {
  const parent = states[entryParent[e]];
  let board = parent.board;
  if (entryDead[e] === 0) {
    board = new Uint8Array(board);
    applySwap(board, entryA[e], entryB[e], parent.facts);
  }
  return { board, total: entryTotal[e], first: entryFirst[e], dead: entryDead[e] !== 0, hash: entryHash[e], facts: entryFacts[e], rank: entryRank[e] };
}

// Orders states best rank first, ties in their current order.
function sortByRank(states) {
  const order = states.map((s, i) => i);
  order.sort((x, y) => states[y].rank - states[x].rank || x - y);
  return order.map((i) => states[i]);
}

/**
 * Chooses the move of a round board (cells by position) with leftNum moves
 * left; null without a full board or without a legal move.
 */
function pickBestMove(cells, leftNum) {
  if (!Array.isArray(cells) || cells.length < XCDS_CELLS) return null;
  const asNumber = Number(leftNum);
  const left = Number.isNaN(asNumber) ? 1 : Math.max(1, Math.floor(asNumber));
  const depth = Math.max(1, Math.min(XCDS_MAX_DEPTH, left));

  const { moves: firstMoves, boards } = listMoves(bytesOfCells(cells));
  if (firstMoves.length === 0) return null;
  const answer = (first, total, searchDepth) => {
    const move = firstMoves[first];
    move.nextBoard = typedOfBytes(boards[first]);
    move.combinedEst = total;
    move.searchDepth = searchDepth;
    move.futureEst = Math.max(0, total - move.estScore);
    return move;
  };
  if (depth === 1) return answer(0, firstMoves[0].estScore, 1);

  let states = firstMoves.map((m, first) => {
    const board = boards[first];
    const potential = potentialOf(board, left - 1);
    const hash = hashFromSummaries(ALL_COLUMNS);
    return { board, total: m.estScore, first, dead: false, hash, facts: factsOf(board), rank: m.estScore + potential };
  });
  states = sortByRank(states).slice(0, XCDS_BEAM_WIDTH);

  const perFirst = new Uint8Array(firstMoves.length);
  for (let d = 2; ; d++) {
    const movesLeft = left - d;
    entryCount = 0;
    ensureEntries(states.length * ENTRIES_PER_STATE);
    for (let si = 0; si < states.length; si++) {
      const s = states[si];
      if (s.dead || expandInto(s, si, movesLeft) === 0) addDead(s, si);
    }
    const count = mergeEntries();
    if (d === depth) {
      // The beam's best is the level's best rank: the last level needs
      // neither the beam nor the boards.
      const best = bestEntry(count);
      return answer(entryFirst[best], entryTotal[best], depth);
    }
    perFirst.fill(0);
    states = keepEntries(count, perFirst).map((e) => stateOfEntry(e, states));
  }
}

// The level rules on states as records, for tests: each runs the same code as
// the search, on entries filled from the records.
function recordsAsEntries(states) {
  ensureEntries(states.length);
  entryCount = states.length;
  const firstIds = new Map();
  states.forEach((s, k) => {
    const key = s.first ? s.first.a * XCDS_CELLS + s.first.b : 0;
    if (!firstIds.has(key)) firstIds.set(key, firstIds.size);
    entryHash[k] = s.hash | 0;
    entryTotal[k] = s.total ?? 0;
    entryRank[k] = s.rank ?? 0;
    entryFirst[k] = firstIds.get(key);
    levelOrder[k] = k;
    merged[k] = k;
  });
  return firstIds.size;
}

function mergeByHash(states) {
  recordsAsEntries(states);
  return Array.from(merged.subarray(0, mergeEntries()), (e) => states[e]);
}

function keepBeam(states) {
  const firsts = recordsAsEntries(states);
  return keepEntries(states.length, new Uint8Array(firsts)).map((e) => states[e]);
}

// The children of a state { board, total, first, facts } in move-list order;
// materialise() gives a child its board.
function expand(state, movesLeft) {
  const parent = { board: bytesOfTyped(state.board), total: state.total, first: 0, facts: state.facts };
  entryCount = 0;
  ensureEntries(ENTRIES_PER_STATE);
  const count = expandInto(parent, 0, movesLeft);
  return Array.from(levelOrder.subarray(0, count), (e) => ({
    board: null,
    parent: parent.board,
    parentFacts: state.facts,
    a: entryA[e],
    b: entryB[e],
    score: entryScore[e],
    total: entryTotal[e],
    rank: entryRank[e],
    hash: entryHash[e],
    facts: entryFacts[e],
    first: state.first,
    dead: false,
  }));
}

function materialise(child) {
  if (child.board !== null) return;
  const board = new Uint8Array(child.parent);
  applySwap(board, child.a, child.b, child.parentFacts);
  child.board = typedOfBytes(board);
  child.parent = null;
}

/** The match-board solver. */
export const xcdsSolver = {
  pickBestMove,
  simulateTyped,
  listMovesTyped,
  potentialTyped,
  hashTyped,
  boardKey,
  countSpecials,
  renderAsciiBoard,
  formatCoord,
  toTyped,
  cloneTyped,
  cloneBoard,
};

/**
 * The beam's level rules on their own, for tests: merging and keeping take
 * states with hash, total, rank and first; expand takes a state with board,
 * total, first and facts.
 */
export const xcdsBeam = { mergeByHash, keepBeam, expand, materialise };
