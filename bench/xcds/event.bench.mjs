// Match-board event figures on the practice world's own rules: score per round of the solver
// beside greedy play on the same seeded rounds, pickBestMove time per move as played, and the
// game commands of a whole run beside the sequence the rules fix for it: for each of the rounds
// asked for, one start, the world's moves of a round, one purchase of the extra moves (bought
// every round here), those moves, and one close. A stuck board's refresh spends a move, so it
// stands in the sequence as one. Waste, printed apart: requests the world refused (illegal or
// late moves, refused starts and purchases).
// Targets: solver at least 1.3x greedy; p50 <= 12 ms, p95 <= 25 ms; commands at most 1.05x the
// sequence, every round asked for played, no waste.
import { xcdsSolver } from '../../assets/bot/modes/events/xcds_solver.js';
import { createBoardRules } from '../../practice/server/xcds.js';
import { createRng } from '../../practice/server/rng.js';
import { createVirtualClock } from '../../practice/clock.js';
import { createPracticeWorld } from '../../practice/index.js';
import { createBot } from '../../assets/bot/index.js';
import { XCDS_EXTRA_MOVES, XCDS_DAY_ROUNDS } from '../../practice/server/xcds.js';
import { figure } from '../lib/figures.mjs';
import { logWorld } from '../lib/world_log.mjs';

const ROUNDS = 40;
const MOVES = 30;

const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];

// One round refereed by the world's rules; `left` is 1 for greedy play.
function playRound(seed, depthOf, times) {
  const rules = createBoardRules(createRng(seed));
  let cells = rules.newBoard();
  let score = 0;
  for (let left = MOVES; left > 0; left--) {
    const t0 = process.hrtime.bigint();
    const move = xcdsSolver.pickBestMove(cells, depthOf(left));
    if (times) times.push(Number(process.hrtime.bigint() - t0) / 1e6);
    if (!move) { rules.freshPlay(cells); continue; }
    const r = rules.play(cells, move.a, move.b);
    score += r.waves.reduce((n, w) => n + w.score, 0);
    cells = r.board;
  }
  return score;
}

const times = [];
let search = 0;
let greedy = 0;
for (let r = 0; r < ROUNDS; r++) {
  search += playRound(9100 + r, (left) => left, times);
  greedy += playRound(9100 + r, () => 1, null);
}
times.sort((a, b) => a - b);
console.log(`${ROUNDS} practice-world rounds of ${MOVES} moves: mean score solver ${(search / ROUNDS).toFixed(0)}, greedy ${(greedy / ROUNDS).toFixed(0)}, ratio ${(search / greedy).toFixed(2)}x`);
console.log(`pickBestMove per move as played: p50 ${quantile(times, 0.5).toFixed(2)} ms, p95 ${quantile(times, 0.95).toFixed(2)} ms`);

// A whole xcds_only run on the practice world: every command the world receives, per round.
const ROUNDS_WANTED = 5;
const clock = createVirtualClock();
const world = createPracticeWorld({ clock, scenario: 'normal', seed: 4, params: { accounts: 'demo:demo123:1234' } });
const win = world.createWindow({ account: 'demo' });
await clock.runUntil(() => win.__mc.flow.inWorld === true, { maxMs: 60_000 });
const bot = createBot(win, { clock });
const GAME = ['XCDSStartNewRound', 'XCDSMoveBox', 'xcdsDiabetesBuy', 'xcdsEndThisRound', 'XCDSRefresh'];
const log = logWorld(world.server);
const cfg = { running: true, runMode: 'xcds_only', goldPassword: '1234', xcdsSpendGoldRounds: true, xcdsMaxRounds: ROUNDS_WANTED, xcdsExtraMovesMode: 'always' };
const wcfg = world.server.cfg;
const roundsOpen = Math.min(ROUNDS_WANTED, XCDS_DAY_ROUNDS - Math.max(0, Number(wcfg.xcdsRoundsPlayed) || 0));
const movesPerRound = Math.max(1, Number(wcfg.xcdsMoves) || 30);
const sequence = roundsOpen * (1 + movesPerRound + 1 + XCDS_EXTRA_MOVES + 1);
for (let i = 0; i < 3000; i++) {
  let done = false;
  let res;
  bot.step(cfg).then((r) => { res = r; done = true; });
  await clock.runUntil(() => done, { maxMs: 60_000 });
  if (/Hoàn tất/.test(res.phase)) break;
  await clock.advance(420);
}
const led = world.server.ledger;
const rounds = led.xcdsRounds;
const game = log.count(GAME);
const refused = log.refusals(GAME);
console.log(`xcds_only, ${rounds} rounds of ${roundsOpen} asked: game commands ${game} beside the rules' sequence ${sequence} ` +
  `(${(game / Math.max(1, rounds)).toFixed(1)} vs ${(sequence / roundsOpen).toFixed(1)} per round); data requests ${log.sent.get('getXCDSData') || 0}`);
console.log(`  by name ${log.byName(GAME)}; moves consumed ${led.xcdsMoves}, refreshes ${led.xcdsRefreshes}, waste ${refused}`);

figure({ name: 'event: solver score / greedy', value: search / ROUNDS, reference: greedy / ROUNDS, min: 1.3 });
figure({ name: 'event: pickBestMove p50 as played', value: quantile(times, 0.5), max: 12, unit: 'ms' });
figure({ name: 'event: pickBestMove p95 as played', value: quantile(times, 0.95), max: 25, unit: 'ms' });
figure({ name: "event: commands (= the rules' sequence)", value: game, reference: sequence, max: 1.05 });
figure({ name: 'event: rounds played of those asked', value: rounds, reference: roundsOpen, min: 1 });
figure({ name: 'event: wasted commands', value: refused, max: 0 });
