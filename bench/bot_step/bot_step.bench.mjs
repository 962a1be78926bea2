// The bot's step on the practice world, three kinds, each beside a fixed reference loop written
// here that makes the same reads of the same game state (and nothing the bot computes):
// - paused in the world: the reads its report is made of (player, quest book with its
//   requirement rows, the six board flags, the quests of each line the game would let the
//   character take, the bag rows) gathered into one record and serialised;
// - a hunt step (patrolling the hunting map for the quest's creature): the same reads plus the
//   map, battle and position reads a hunt decision needs;
// - a board read and choice (an empty book, a board of item quests only and no flag left, so the
//   step reads the board, finds nothing to take and reports it, changing nothing): the report's
//   reads, the board read through the game's connection, each entry's full quest record, its
//   requirement kinds and the flag count. Both loops run on the same virtual clock, so the
//   clock's cost is on both sides.
// Target: every step at most 3x its reference.
import { performance } from 'node:perf_hooks';
import { createPracticeWorld } from '../../practice/index.js';
import { createVirtualClock } from '../../practice/clock.js';
import { createBot } from '../../assets/bot/index.js';
import { figure } from '../lib/figures.mjs';

const STEPS = 5000;
const BOARD_STEPS = 400;
const FLAG_ITEMS = [731, 1330, 1331, 1332, 1333, 1335];
const QUEST_LINE_TYPES = [1, 2, 4, 10];

const median = (xs) => {
  const s = xs.slice().sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
};

async function world(params) {
  const clock = createVirtualClock();
  const w = createPracticeWorld({ clock, scenario: 'quick', seed: 11, params });
  const win = w.createWindow({ account: 'demo' });
  await clock.runUntil(() => win.__mc.flow.inWorld === true, { maxMs: 60_000 });
  return { clock, win, bot: createBot(win, { clock }) };
}
async function settle(clock, p) {
  let done = false, value;
  p.then((v) => { done = true; value = v; });
  await clock.runUntil(() => done, { maxMs: 120_000, sliceMs: 10 });
  return value;
}

// The reads of a report: who and where, the book with its rows, the flags.
function readReport(win) {
  const ws = win.__mc.screens.active;
  const p = ws.player;
  const quests = [];
  for (const q of ws.game.quests.book.questList.values()) {
    quests.push({
      id: q.data.id, name: q.data.name, type: q.data.type, grade: q.c, state: q.state, finishNpc: q.data.finishNpc, finishMap: q.fMid,
      reqs: (q.require || []).map((r) => ({ kind: r.kind, id: r.itemId, name: r.name, have: r.q, need: r.num })),
    });
  }
  const flags = FLAG_ITEMS.map((id) => ws.game.itemNum(29, id));
  // The quests the character could take now, by line type, as the game itself judges them.
  const api = ws.game.quests;
  const takeable = QUEST_LINE_TYPES.map((t) => api.tables.idsOfType(t).filter((id) => !api.book.questList.has(id) && api.canTake(id)).length);
  const bag = ws.game.slots.rows.map((r) => [r.tid, r.num]);
  return { inWorld: win.__mc.flow.inWorld, name: p.name, level: p.level, money: p.money, moneyBind: p.moneyBind, map: ws.templateId, quests, flags, takeable, bag };
}

// Times `fn` (awaited) `n` times after a warm-up.
async function timeEach(n, fn) {
  for (let i = 0; i < 50; i++) await fn();
  const times = [];
  for (let i = 0; i < n; i++) {
    const t0 = performance.now();
    await fn();
    times.push(performance.now() - t0);
  }
  return median(times);
}

// Paused in the world.
{
  const { clock, win, bot } = await world({});
  const cfg = { running: false, runMode: 'bounty_only', autoReconnect: true };
  await settle(clock, bot.step(cfg)); // loads the tables and syncs the book on game time
  let last;
  const step = await timeEach(STEPS, async () => { last = await bot.step(cfg); });
  const ref = await timeEach(STEPS, () => JSON.stringify(readReport(win)));
  console.log(`bot step, paused: median ${(step * 1000).toFixed(1)} µs ("${last.phase}"); reference reads ${(ref * 1000).toFixed(1)} µs`);
  figure({ name: 'bot step: paused in the world', value: step * 1000, reference: ref * 1000, max: 3, unit: 'µs' });
}

// A hunt step: three kill quests held, on the hunting map, no encounter ever starts.
{
  const { clock, win, bot } = await world({ flags: '1335:6', quests: '9101,9102,9103', encounterRate: 0 });
  const cfg = { running: true, runMode: 'bounty_only', autoReconnect: true, targetQuestNum: 3 };
  let phase = '';
  for (let i = 0; i < 200 && !/tuần tra/.test(phase); i++) {
    phase = (await settle(clock, bot.step(cfg))).phase;
    await clock.advance(850);
  }
  if (!/tuần tra/.test(phase)) throw new Error(`never hunting: ${phase}`);
  const step = await timeEach(STEPS, async () => { phase = (await bot.step(cfg)).phase; });
  const ref = await timeEach(STEPS, () => {
    const ws = win.__mc.screens.active;
    const r = readReport(win);
    const hunt = r.quests.find((q) => q.reqs.some((x) => x.kind === 2 && x.have < x.need));
    return JSON.stringify({ r, hunt, inBattle: ws.inBattle, x: ws.player.posX, y: ws.player.posY, map: ws.templateId, flight: !!ws.flight });
  });
  console.log(`bot step, hunting: median ${(step * 1000).toFixed(1)} µs ("${phase}"); reference reads ${(ref * 1000).toFixed(1)} µs`);
  figure({ name: 'bot step: hunt step', value: step * 1000, reference: ref * 1000, max: 3, unit: 'µs' });
}

// A board read and choice that takes nothing.
{
  const { clock, win, bot } = await world({ flags: '1335:0', quests: '9108' });
  const cfg = { running: true, runMode: 'bounty_only', autoReconnect: true, targetQuestNum: 3 };
  let phase = '';
  for (let i = 0; i < 20 && !/Hết Lệnh Kỳ làm mới!/.test(phase); i++) {
    phase = (await settle(clock, bot.step(cfg))).phase;
    await clock.advance(850);
  }
  if (!/Hết Lệnh Kỳ làm mới!/.test(phase)) throw new Error(`not at the board: ${phase}`);
  const ws = () => win.__mc.screens.active;
  const step = await timeEach(BOARD_STEPS, async () => {
    phase = (await settle(clock, bot.step(cfg))).phase;
    await clock.advance(600);
  });
  const ref = await timeEach(BOARD_STEPS, async () => {
    const res = await settle(clock, ws().net.call('initCB', []));
    const tables = ws().game.quests.tables;
    const kill = Object.values(res.data || {}).filter((raw) => raw && tables.chaFullData(raw).require.every((r) => r.kind === 2));
    JSON.stringify({ r: readReport(win), kill: kill.length, flags: ws().game.itemNum(29, 1335), book: ws().game.quests.book.questList.size });
    await clock.advance(600);
  });
  console.log(`bot step, board read and choice: median ${(step * 1000).toFixed(0)} µs ("${phase}"); reference read ${(ref * 1000).toFixed(0)} µs`);
  figure({ name: 'bot step: board read and choice', value: step * 1000, reference: ref * 1000, max: 3, unit: 'µs' });
}
