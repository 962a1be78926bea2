// Move chooser for the "Đại Tiêu Trừ" match board: an exact simulation of the
// board with its falling queue, a potential that values specials kept for
// later, and a beam search over the moves left in the round. Pure computation;
// it depends on nothing else in the bot so the event mode and Node tests can
// import it directly.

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
const UNSEEN = -2;
const LAST_ROW = 17;
const PLAY_ROW = 9;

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

const ROW_OF = new Int8Array(XCDS_CELLS);
const COL_OF = new Int8Array(XCDS_CELLS);
for (let i = 0; i < XCDS_CELLS; i++) {
  ROW_OF[i] = (i / XCDS_COLS) | 0;
  COL_OF[i] = i % XCDS_COLS;
}

function isColour(v) {
  return Number.isInteger(v) && v >= 0 && v <= 4;
}

function isCellObject(c) {
  return c !== null && typeof c === 'object';
}

function newTyped() {
  return {
    t: new Int8Array(XCDS_CELLS),
    b: new Uint8Array(XCDS_CELLS),
    n: new Uint8Array(XCDS_CELLS),
  };
}

/** Converts round-board cells (objects or null, by position) to a compact board. */
function toTyped(cells) {
  if (!Array.isArray(cells)) return null;
  const board = newTyped();
  const { t, b, n } = board;
  for (let i = 0; i < XCDS_CELLS; i++) {
    const c = cells[i];
    if (!isCellObject(c)) {
      t[i] = EMPTY;
      b[i] = 0;
      n[i] = 1;
      continue;
    }
    t[i] = isColour(c.type) ? c.type : EMPTY;
    b[i] = c.bomb === true ? 1 : 0;
    n[i] = Number(c.num) >= 2 ? 2 : 1;
  }
  return board;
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
  const c = t[i];
  let count = 1;
  for (let j = i - XCDS_COLS; j >= XCDS_PLAY_FROM && t[j] === c; j -= XCDS_COLS) count++;
  for (let j = i + XCDS_COLS; j < XCDS_CELLS && t[j] === c; j += XCDS_COLS) count++;
  if (count >= 3) return true;
  const rowStart = i - COL_OF[i];
  const rowEnd = rowStart + XCDS_COLS;
  count = 1;
  for (let j = i - 1; j >= rowStart && t[j] === c; j--) count++;
  for (let j = i + 1; j < rowEnd && t[j] === c; j++) count++;
  return count >= 3;
}

// Checks a swap on the board itself (swapped and restored), so illegal swaps
// cost no copy.
function isLegalSwap(t, a, b) {
  const ta = t[a];
  const tb = t[b];
  if (!(ta >= 0 && ta <= 4 && tb >= 0 && tb <= 4)) return false;
  t[a] = tb;
  t[b] = ta;
  const legal = matchAt(t, a) || matchAt(t, b);
  t[a] = ta;
  t[b] = tb;
  return legal;
}

// Cells marked in the current wave, and the bombs among them in detonation
// order; mask 1 = marked, 2 = marked bomb already queued.
const marked = new Int16Array(XCDS_CELLS);
let markedCount = 0;
let queueTail = 0;
let bombFlags = null;

function mark(i) {
  if (mask[i] !== 0) return;
  marked[markedCount++] = i;
  if (bombFlags[i] !== 0) {
    mask[i] = 2;
    queue[queueTail++] = i;
  } else {
    mask[i] = 1;
  }
}

// Marks every run of three or more equal colours in the play area that lies
// within the bounds: horizontal triples starting in rows rowLo..rowHi at
// columns startLo..startHi, vertical triples in the columns of the bitmask
// starting at rows vLo..vHi. On a board without runs only runs through a cell
// that changed can appear, and the callers bound the scan to those.
function markRuns(t, rowLo, rowHi, startLo, startHi, columns, vLo, vHi) {
  for (let row = rowLo; row <= rowHi; row++) {
    const end = row * XCDS_COLS + startHi;
    for (let i = row * XCDS_COLS + startLo; i <= end; i++) {
      const c = t[i];
      if (c >= 0 && t[i + 1] === c && t[i + 2] === c) {
        mark(i);
        mark(i + 1);
        mark(i + 2);
      }
    }
  }
  for (let col = 0; col < XCDS_COLS; col++) {
    if ((columns & (1 << col)) === 0) continue;
    const end = vHi * XCDS_COLS + col;
    for (let i = vLo * XCDS_COLS + col; i <= end; i += XCDS_COLS) {
      const c = t[i];
      if (c >= 0 && t[i + XCDS_COLS] === c && t[i + 2 * XCDS_COLS] === c) {
        mark(i);
        mark(i + XCDS_COLS);
        mark(i + 2 * XCDS_COLS);
      }
    }
  }
  return markedCount > 0;
}

// Deepest row removed in each column by the current wave (-1 for none).
const colDeep = new Int8Array(XCDS_COLS);
const deepestAt = new Int16Array(LAST_ROW + 1);

// Marks the runs after a drop of the columns in lost: on a board whose runs
// were all removed, a new run must hold a cell that moved, and in a column
// only the cells at or above its deepest removed row moved.
function markRunsAfterDrop(t, lost, deepest) {
  // Bit c of deepestAt[row] is set when row is column c's deepest removed row,
  // so going up, moved gathers the columns whose cells moved in that row.
  for (let row = PLAY_ROW; row <= deepest; row++) deepestAt[row] = 0;
  for (let col = 0; col < XCDS_COLS; col++) if (colDeep[col] >= PLAY_ROW) deepestAt[colDeep[col]] |= 1 << col;
  let moved = 0;
  for (let row = deepest; row >= PLAY_ROW; row--) {
    moved |= deepestAt[row];
    if (moved === 0) continue;
    const lo = 31 - Math.clz32(moved & -moved);
    const hi = 31 - Math.clz32(moved);
    const base = row * XCDS_COLS;
    const end = base + (hi < LAST_H_START ? hi : LAST_H_START);
    for (let i = base + (lo > 2 ? lo - 2 : 0); i <= end; i++) {
      const c = t[i];
      if (c >= 0 && t[i + 1] === c && t[i + 2] === c) {
        mark(i);
        mark(i + 1);
        mark(i + 2);
      }
    }
  }
  for (let col = 0; col < XCDS_COLS; col++) {
    if ((lost & (1 << col)) === 0) continue;
    const last = colDeep[col] < LAST_V_START ? colDeep[col] : LAST_V_START;
    const end = last * XCDS_COLS + col;
    for (let i = PLAY_ROW * XCDS_COLS + col; i <= end; i += XCDS_COLS) {
      const c = t[i];
      if (c >= 0 && t[i + XCDS_COLS] === c && t[i + 2 * XCDS_COLS] === c) {
        mark(i);
        mark(i + XCDS_COLS);
        mark(i + 2 * XCDS_COLS);
      }
    }
  }
  return markedCount > 0;
}

// True when the play area holds a run of three.
function hasRun(t) {
  for (let i = XCDS_PLAY_FROM; i < XCDS_CELLS; i++) {
    const c = t[i];
    if (c < 0) continue;
    if (COL_OF[i] < XCDS_COLS - 2 && t[i + 1] === c && t[i + 2] === c) return true;
    if (i < XCDS_CELLS - 2 * XCDS_COLS && t[i + XCDS_COLS] === c && t[i + 2 * XCDS_COLS] === c) return true;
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
        if (t[j] !== EMPTY) mark(j);
      }
    }
  }
}

// Lets the given columns fall (bit c set for column c); rows left free at the
// top are refills we cannot see; with fromDeepest each column starts at the
// deepest row the wave removed in it.
function drop(t, b, n, columns, fromDeepest) {
  for (let col = 0; col < XCDS_COLS; col++) {
    if ((columns & (1 << col)) === 0) continue;
    // Cells below the deepest removed one stay where they are.
    let w = (fromDeepest ? colDeep[col] : LAST_ROW) * XCDS_COLS + col;
    for (let i = w; i >= 0; i -= XCDS_COLS) {
      if (t[i] === EMPTY) continue;
      if (i !== w) {
        t[w] = t[i];
        b[w] = b[i];
        n[w] = n[i];
      }
      w -= XCDS_COLS;
    }
    for (; w >= 0; w -= XCDS_COLS) {
      t[w] = UNSEEN;
      b[w] = 0;
      n[w] = 1;
    }
  }
}

const ALL_COLUMNS = (1 << XCDS_COLS) - 1;
// Last row where a vertical triple can start, last column where a horizontal one can.
const LAST_V_START = LAST_ROW - 2;
const LAST_H_START = XCDS_COLS - 3;

// What is known about a board before a swap, as bits.
const WITHOUT_RUNS = 1;
const HAS_EMPTY = 2;

// Plays the explosion waves of the swap just made at a and b, in place;
// totals go to the wave* variables, waveStable tells whether the board was
// left without runs and waveColumns which columns moved.
function runWaves(board, a, b, facts) {
  const { t, b: bb, n } = board;
  bombFlags = bb;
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
    colDeep.fill(-1);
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
      mask[i] = 0;
      if (bb[i] !== 0) bombs++;
      if (n[i] > 1) x2++;
      t[i] = EMPTY;
      bb[i] = 0;
      n[i] = 1;
      lost |= 1 << col;
    }
    // Only x2 cells multiply; several waves of one move earn no combo factor.
    waveScore += 3 * removed * (1 << (x2 < XCDS_X2_CAP ? x2 : XCDS_X2_CAP));
    waveRemoved += removed;
    waveBombs += bombs;
    waveX2 += x2;
    if (settled) {
      drop(t, bb, n, lost, true);
      waveColumns |= lost;
      // Cells moved only in the columns that lost cells, at or above the
      // deepest removed row: new runs must touch them.
      afterDrop = true;
      rowHi = deepest;
      columns = lost;
    } else {
      drop(t, bb, n, ALL_COLUMNS, false);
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

// Swaps two cells with their flags, in place.
function swapCells(board, a, b) {
  const { t, b: bb, n } = board;
  const ta = t[a];
  const ba = bb[a];
  const na = n[a];
  t[a] = t[b];
  bb[a] = bb[b];
  n[a] = n[b];
  t[b] = ta;
  bb[b] = ba;
  n[b] = na;
}

// Plays a legal swap on the board in place; facts (WITHOUT_RUNS, HAS_EMPTY)
// describe the board before it.
function applySwap(board, a, b, facts) {
  swapCells(board, a, b);
  runWaves(board, a, b, facts);
  // Columns whose cells may differ from the board before the swap.
  waveColumns |= (1 << COL_OF[a]) | (1 << COL_OF[b]);
}

function factsOf(board) {
  return (hasRun(board.t) ? 0 : WITHOUT_RUNS) | (board.t.indexOf(EMPTY) >= 0 ? HAS_EMPTY : 0);
}

function copyInto(src, dst) {
  dst.t.set(src.t);
  dst.b.set(src.b);
  dst.n.set(src.n);
}

// Simulates a swap already known to be legal on a new board.
function playSwap(board, a, b, facts) {
  const next = cloneTyped(board);
  applySwap(next, a, b, facts);
  return {
    a: a < b ? a : b,
    b: a < b ? b : a,
    estScore: waveScore,
    chains: waveChains,
    removed: waveRemoved,
    bombs: waveBombs,
    x2: waveX2,
    nextBoard: next,
  };
}

// Calls visit(i, j) for every generated legal swap of the play area, in
// generation order: each cell with its right neighbour, then with the cell below.
function forEachLegalSwap(board, visit) {
  const { t, b, n } = board;
  for (let i = XCDS_PLAY_FROM; i < XCDS_CELLS; i++) {
    if (COL_OF[i] < XCDS_COLS - 1) {
      const j = i + 1;
      const same = t[i] === t[j] && b[i] === b[j] && (n[i] > 1) === (n[j] > 1);
      if (!same && isLegalSwap(t, i, j)) visit(i, j);
    }
    if (i + XCDS_COLS < XCDS_CELLS) {
      const j = i + XCDS_COLS;
      const same = t[i] === t[j] && b[i] === b[j] && (n[i] > 1) === (n[j] > 1);
      if (!same && isLegalSwap(t, i, j)) visit(i, j);
    }
  }
}

/** Simulates swapping cells a and b of a compact board; null when the swap makes no match. */
function simulateTyped(board, a, b) {
  if (!board || !board.t) return null;
  if (!isLegalSwap(board.t, a, b)) return null;
  return playSwap(board, a, b, factsOf(board));
}

function byScore(x, y) {
  return y.estScore - x.estScore;
}

/** Every legal swap of the play area, best immediate score first, ties in generation order. */
function listMovesTyped(board) {
  const moves = [];
  if (!board || !board.t) return moves;
  const facts = factsOf(board);
  forEachLegalSwap(board, (i, j) => moves.push(playSwap(board, i, j, facts)));
  moves.sort(byScore);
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
    queue: [0, 0, 0, 0, 0, 0, 0, 0, 0],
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

function summariseColumn(board, col, into) {
  const { t, b, n } = board;
  let h = 0;
  let queued = 0;
  let unseen = 0;
  let nx = 0;
  let nb = 0;
  const base = col * PLAY_ROW;
  for (let row = 0, i = col; row <= LAST_ROW; row++, i += XCDS_COLS) {
    const tv = t[i];
    const bomb = b[i] !== 0;
    const x2 = n[i] > 1;
    h = (h + Math.imul((tv + 3) * 4 + (bomb ? 2 : x2 ? 1 : 0), HASH_WEIGHT[i])) | 0;
    if (row < PLAY_ROW) {
      if (bomb) queued += 64 * QUEUE_DECAY[row];
      if (x2) queued += 44 * QUEUE_DECAY[row];
    } else {
      if (tv === UNSEEN) unseen++;
      if (x2) into.x2[base + nx++] = i;
      if (bomb) into.bomb[base + nb++] = i;
    }
  }
  into.hash[col] = h;
  into.queue[col] = queued;
  into.unseen[col] = unseen;
  into.x2Count[col] = nx;
  into.bombCount[col] = nb;
}

function summariseAll(board, into) {
  for (let col = 0; col < XCDS_COLS; col++) summariseColumn(board, col, into);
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
function potentialFromSummaries(board, leftAfter, fresh) {
  if (!(leftAfter > 0)) return 0;
  const scale = leftAfter >= 5 ? 1 : leftAfter / 5;
  const t = board.t;
  let queue = 0;
  let unseen = 0;
  let nx = 0;
  let nb = 0;
  for (let col = 0; col < XCDS_COLS; col++) {
    const from = (fresh & (1 << col)) !== 0 ? childSummary : parentSummary;
    queue += from.queue[col];
    unseen += from.unseen[col];
    const base = col * PLAY_ROW;
    for (let k = 0, end = from.x2Count[col]; k < end; k++) x2List[nx++] = from.x2[base + k];
    for (let k = 0, end = from.bombCount[col]; k < end; k++) bombList[nb++] = from.bomb[base + k];
  }
  let sum = queue + 5.5 * unseen + 52 * nx + 78 * nb;
  for (let p = 0; p < nx; p++) {
    const i = x2List[p];
    for (let q = p + 1; q < nx; q++) {
      const j = x2List[q];
      const d = Math.abs(ROW_OF[i] - ROW_OF[j]) + Math.abs(COL_OF[i] - COL_OF[j]);
      if (d > 3) continue;
      sum += (t[i] === t[j] && t[i] >= 0 ? 55 : 22) / d;
    }
  }
  for (let p = 0; p < nb; p++) {
    const i = bombList[p];
    let near = 0;
    for (let q = 0; q < nx; q++) {
      const j = x2List[q];
      const d = Math.max(Math.abs(ROW_OF[i] - ROW_OF[j]), Math.abs(COL_OF[i] - COL_OF[j]));
      if (d === 2) sum += 18;
      else if (d <= 1) near++;
    }
    sum += 27 * ((1 << (near < 5 ? near : 5)) - 1);
  }
  return sum * scale;
}

/** Bonus for specials kept for later, fading over the last five moves. */
function potentialTyped(board, leftAfter) {
  if (!(leftAfter > 0)) return 0;
  summariseAll(board, childSummary);
  return potentialFromSummaries(board, leftAfter, ALL_COLUMNS);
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

// Every candidate child is simulated on this one board; only the states that
// stay in the beam get a board of their own.
const scratch = newTyped();

// A search state. Before it is kept, a child carries its parent's board and
// the swap instead of a board; materialise() replays the swap.
// facts: what applySwap may assume about the board.
function makeState(board, total, first, dead, hash, rank, facts) {
  return { board, parent: null, parentFacts: 0, a: 0, b: 0, score: 0, total, first, dead, hash, rank, facts };
}

function materialise(state) {
  if (state.board !== null) return;
  const board = cloneTyped(state.parent);
  applySwap(board, state.a, state.b, state.parentFacts);
  state.board = board;
  state.parent = null;
}

// Best move score first, ties in generation order: an insertion sort, as
// stable as Array.prototype.sort and cheaper on the few children of a state.
function sortByChildScore(children) {
  for (let k = 1; k < children.length; k++) {
    const c = children[k];
    const score = c.score;
    let at = k;
    while (at > 0 && children[at - 1].score < score) {
      children[at] = children[at - 1];
      at--;
    }
    children[at] = c;
  }
}

// The children of a live state in move-list order, ranked with movesLeft.
function expand(state, movesLeft) {
  const parent = state.board;
  const facts = state.facts;
  const children = [];
  summariseAll(parent, parentSummary);
  forEachLegalSwap(parent, (i, j) => {
    copyInto(parent, scratch);
    applySwap(scratch, i, j, facts);
    const fresh = waveColumns;
    for (let col = 0; col < XCDS_COLS; col++) {
      if ((fresh & (1 << col)) !== 0) summariseColumn(scratch, col, childSummary);
    }
    const total = state.total + waveScore;
    const rank = total + potentialFromSummaries(scratch, movesLeft, fresh);
    // A board after a drop holds no empty cell.
    const child = makeState(null, total, state.first, false, hashFromSummaries(fresh), rank, waveStable ? WITHOUT_RUNS : 0);
    child.parent = parent;
    child.parentFacts = facts;
    child.a = i;
    child.b = j;
    child.score = waveScore;
    children.push(child);
  });
  sortByChildScore(children);
  return children;
}

function rankOf(state, movesLeft) {
  return state.total + (state.dead ? XCDS_DEAD_PENALTY : potentialTyped(state.board, movesLeft));
}

// Orders states best rank first, ties in their current order.
function sortByRank(states) {
  const order = states.map((s, i) => i);
  order.sort((x, y) => states[y].rank - states[x].rank || x - y);
  return order.map((i) => states[i]);
}

// A max-heap of state positions by rank, ties to the earlier position, so that
// popping yields exactly the order sortByRank gives; a level keeps only its
// best few of many states, and popping those few is cheaper than a full sort.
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

function heapFill(states) {
  const count = states.length;
  if (heap.length < count) {
    heap = new Int32Array(count * 2);
    heapRank = new Float64Array(count * 2);
  }
  for (let i = 0; i < count; i++) {
    heap[i] = i;
    heapRank[i] = states[i].rank;
  }
  heapSize = count;
  for (let at = (count >> 1) - 1; at >= 0; at--) heapSiftDown(at);
}

// Position of the best state left, or -1 when none is.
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

// The state of highest rank, the earlier on a tie.
function bestByRank(states) {
  let best = states[0];
  for (let i = 1; i < states.length; i++) if (states[i].rank > best.rank) best = states[i];
  return best;
}

function firstKey(move) {
  return move.a * XCDS_CELLS + move.b;
}

// Of the states with one board hash only the one with the higher total stays
// (the earlier on a tie), in the place where that hash first appeared.
function mergeByHash(states) {
  const merged = [];
  const slotOfHash = new Map();
  for (const s of states) {
    const at = slotOfHash.get(s.hash);
    if (at === undefined) {
      slotOfHash.set(s.hash, merged.length);
      merged.push(s);
    } else if (s.total > merged[at].total) {
      merged[at] = s;
    }
  }
  return merged;
}

// The beam of one level: best rank first (ties in the given order), at most
// XCDS_PER_FIRST_MOVE states per first move and XCDS_BEAM_WIDTH in all.
function keepBeam(states) {
  const kept = [];
  const perFirst = new Map();
  heapFill(states);
  for (let at = heapPop(); at >= 0; at = heapPop()) {
    const s = states[at];
    const key = firstKey(s.first);
    const seen = perFirst.get(key) || 0;
    if (seen >= XCDS_PER_FIRST_MOVE) continue;
    perFirst.set(key, seen + 1);
    kept.push(s);
    if (kept.length >= XCDS_BEAM_WIDTH) break;
  }
  return kept;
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

  const firstMoves = listMovesTyped(toTyped(cells));
  if (firstMoves.length === 0) return null;
  if (depth === 1) {
    const best = firstMoves[0];
    best.combinedEst = best.estScore;
    best.searchDepth = 1;
    best.futureEst = 0;
    return best;
  }

  let states = firstMoves.map((m) => {
    const s = makeState(m.nextBoard, m.estScore, m, false, hashTyped(m.nextBoard), 0, factsOf(m.nextBoard));
    s.rank = rankOf(s, left - 1);
    return s;
  });
  states = sortByRank(states).slice(0, XCDS_BEAM_WIDTH);

  for (let d = 2; d <= depth; d++) {
    const movesLeft = left - d;
    const generated = [];
    for (const s of states) {
      if (s.dead) {
        s.rank = rankOf(s, movesLeft);
        generated.push(s);
        continue;
      }
      const children = expand(s, movesLeft);
      if (children.length === 0) {
        const dead = makeState(s.board, s.total, s.first, true, s.hash, 0, s.facts);
        dead.rank = rankOf(dead, movesLeft);
        generated.push(dead);
        continue;
      }
      for (const c of children) generated.push(c);
    }
    if (generated.length === 0) break;
    const merged = mergeByHash(generated);
    if (d === depth) {
      // The beam's best is the level's best rank: the last level needs
      // neither the beam nor the boards.
      states = [bestByRank(merged)];
      break;
    }
    const kept = keepBeam(merged);
    for (const s of kept) materialise(s);
    states = kept;
  }

  const best = bestByRank(states);
  const move = best.first;
  move.combinedEst = best.total;
  move.searchDepth = depth;
  move.futureEst = Math.max(0, best.total - move.estScore);
  return move;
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
