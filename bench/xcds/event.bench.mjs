// Match-board event figures on the practice world's own rules: score per round of the solver
// beside greedy play on the same seeded rounds, game commands per round beside the minimum
// (1 start + the moves + 1 purchase + 1 close), and pickBestMove time per move as played.
import { xcdsSolver } from '../../assets/bot/modes/xcds_solver.js';
import { createBoardRules } from '../../practice/server/xcds.js';
import { createRng } from '../../practice/server/rng.js';
import { createVirtualClock } from '../../practice/clock.js';
import { createPracticeWorld } from '../../practice/index.js';
import { createBot } from '../../assets/bot/index.js';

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
console.log(`pickBestMove per move as played: p50 ${quantile(times, 0.5).toFixed(2)} ms, p95 ${quantile(times, 0.95).toFixed(2)} ms (target: p50 <= 12 ms, p95 <= 25 ms)`);

// A whole xcds_only run on the practice world: every command the bot sends, per round.
const clock = createVirtualClock();
const world = createPracticeWorld({ clock, scenario: 'normal', seed: 4, params: { accounts: 'demo:demo123:1234' } });
const win = world.createWindow({ account: 'demo' });
await clock.runUntil(() => win.__mc.flow.inWorld === true, { maxMs: 60_000 });
const bot = createBot(win, { clock });
const sent = {};
const net = win.__mc.screens.active.game.net;
for (const kind of ['notify', 'call']) {
  const real = net[kind];
  net[kind] = (name, args) => { if (/xcds/i.test(name)) sent[name] = (sent[name] || 0) + 1; return real(name, args); };
}
const cfg = { running: true, runMode: 'xcds_only', goldPassword: '1234', xcdsSpendGoldRounds: true, xcdsMaxRounds: 5, xcdsExtraMovesMode: 'always' };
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
const minimum = rounds + led.xcdsMoves + led.xcdsBuys + rounds;
const game = ['XCDSStartNewRound', 'XCDSMoveBox', 'xcdsDiabetesBuy', 'xcdsEndThisRound', 'XCDSRefresh'].reduce((n, k) => n + (sent[k] || 0), 0);
console.log(`xcds_only, ${rounds} rounds: game commands ${game} beside the minimum ${minimum} (${(game / rounds).toFixed(1)} vs ${(minimum / rounds).toFixed(1)} per round); data requests ${sent.getXCDSData || 0} (${((sent.getXCDSData || 0) / rounds).toFixed(1)} per round)`);
console.log(`move efficiency: XCDSMoveBox sent ${sent.XCDSMoveBox || 0} / moves consumed ${led.xcdsMoves} = ${((sent.XCDSMoveBox || 0) / Math.max(1, led.xcdsMoves)).toFixed(3)} (ideal 1.000)`);
