// Match-board solver: time of pickBestMove against one plain pass over the
// first moves, and the score it reaches over whole rounds against greedy play.
import { xcdsSolver, XCDS_CELLS, XCDS_PLAY_FROM, XCDS_COLS } from '../../assets/bot/modes/events/xcds_solver.js';
import { createRng } from '../../practice/server/rng.js';
import { figure } from '../lib/figures.mjs';

const BOARDS = 200;
const ROUNDS = 100;
const MOVES_PER_ROUND = 20;
const X2_CHANCE = 0.05;
const BOMB_CHANCE = 0.03;

function randomCell(rng, index) {
  const type = Math.floor(rng() * 5);
  const special = rng();
  return {
    index,
    type,
    num: special < X2_CHANCE ? 2 : 1,
    bomb: special >= X2_CHANCE && special < X2_CHANCE + BOMB_CHANCE,
  };
}

// True when the colour at i completes a run of three with cells left or above it
// in the play area.
function completesRun(cells, i) {
  const c = cells[i].type;
  const col = i % XCDS_COLS;
  const same = (j) => cells[j] && cells[j].type === c;
  if (col >= 2 && same(i - 1) && same(i - 2)) return true;
  if (col >= 1 && col <= 7 && same(i - 1) && same(i + 1)) return true;
  if (col <= 6 && same(i + 1) && same(i + 2)) return true;
  const up = (k) => i - k * XCDS_COLS >= XCDS_PLAY_FROM && same(i - k * XCDS_COLS);
  const down = (k) => i + k * XCDS_COLS < XCDS_CELLS && same(i + k * XCDS_COLS);
  return (up(1) && up(2)) || (up(1) && down(1)) || (down(1) && down(2));
}

// A round board as the server sends it: no run in the play area.
function stableBoard(rng) {
  const cells = [];
  for (let i = 0; i < XCDS_CELLS; i++) cells.push(randomCell(rng, i));
  for (let i = XCDS_PLAY_FROM; i < XCDS_CELLS; i++) {
    while (completesRun(cells, i)) cells[i].type = Math.floor(rng() * 5);
  }
  return cells;
}

// The true board after a move: the cells the bot could not see are new cells
// from the server. They never arrive as a ready-made run, so every point comes
// from a move the strategy chose.
function refill(nextBoard, rng) {
  const cells = [];
  const fresh = [];
  for (let i = 0; i < XCDS_CELLS; i++) {
    const t = nextBoard.t[i];
    if (t === -2) {
      cells.push(randomCell(rng, i));
      fresh.push(i);
    } else {
      cells.push({ index: i, type: t, num: nextBoard.n[i], bomb: nextBoard.b[i] === 1 });
    }
  }
  for (const i of fresh) {
    if (i < XCDS_PLAY_FROM) continue;
    while (completesRun(cells, i)) cells[i].type = Math.floor(rng() * 5);
  }
  return cells;
}

function playRound(seed, choose) {
  const rng = createRng(seed).next;
  let cells = stableBoard(rng);
  let score = 0;
  for (let left = MOVES_PER_ROUND; left > 0; left--) {
    const move = choose(cells, left);
    if (!move) {
      // A stuck board is replaced at the cost of the move.
      cells = stableBoard(rng);
      continue;
    }
    score += move.estScore;
    cells = refill(move.nextBoard, rng);
  }
  return score;
}

// One pass over every generated swap, the work a depth-1 search does.
function referencePass(cells) {
  const board = xcdsSolver.toTyped(cells);
  let best = 0;
  for (let i = XCDS_PLAY_FROM; i < XCDS_CELLS; i++) {
    const right = i % XCDS_COLS < XCDS_COLS - 1 ? xcdsSolver.simulateTyped(board, i, i + 1) : null;
    const below = i + XCDS_COLS < XCDS_CELLS ? xcdsSolver.simulateTyped(board, i, i + XCDS_COLS) : null;
    if (right && right.estScore > best) best = right.estScore;
    if (below && below.estScore > best) best = below.estScore;
  }
  return best;
}

function quantile(sorted, q) {
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
}

function timeEach(boards, fn) {
  const times = [];
  for (const cells of boards) {
    const t0 = process.hrtime.bigint();
    fn(cells);
    times.push(Number(process.hrtime.bigint() - t0) / 1e6);
  }
  return times.sort((a, b) => a - b);
}

const boardRng = createRng(20261122).next;
const boards = Array.from({ length: BOARDS }, () => stableBoard(boardRng));
for (const cells of boards.slice(0, 20)) {
  xcdsSolver.pickBestMove(cells, MOVES_PER_ROUND);
  referencePass(cells);
}
const pickTimes = timeEach(boards, (cells) => xcdsSolver.pickBestMove(cells, MOVES_PER_ROUND));
const refTimes = timeEach(boards, referencePass);
const pickMedian = quantile(pickTimes, 0.5);
const refMedian = quantile(refTimes, 0.5);
console.log(`pickBestMove, ${BOARDS} boards, ${MOVES_PER_ROUND} moves left: median ${pickMedian.toFixed(2)} ms, p95 ${quantile(pickTimes, 0.95).toFixed(2)} ms (target: median <= 12 ms, p95 <= 25 ms)`);
console.log(`reference pass over the first moves: median ${refMedian.toFixed(3)} ms, p95 ${quantile(refTimes, 0.95).toFixed(3)} ms`);
console.log(`ratio pickBestMove / reference (medians): ${(pickMedian / refMedian).toFixed(1)}x`);

let searchTotal = 0;
let greedyTotal = 0;
for (let r = 0; r < ROUNDS; r++) {
  const seed = 7000 + r;
  searchTotal += playRound(seed, (cells, left) => xcdsSolver.pickBestMove(cells, left));
  greedyTotal += playRound(seed, (cells) => xcdsSolver.pickBestMove(cells, 1));
}
const searchMean = searchTotal / ROUNDS;
const greedyMean = greedyTotal / ROUNDS;
console.log(`${ROUNDS} rounds of ${MOVES_PER_ROUND} moves: mean score pickBestMove ${searchMean.toFixed(1)}, greedy ${greedyMean.toFixed(1)}`);
figure({ name: 'solver: pickBestMove median, 20 moves left', value: pickMedian, max: 12, unit: 'ms' });
figure({ name: 'solver: pickBestMove p95, 20 moves left', value: quantile(pickTimes, 0.95), max: 25, unit: 'ms' });
figure({ name: 'solver: score / greedy over whole rounds', value: searchMean, reference: greedyMean, min: 1.3 });
