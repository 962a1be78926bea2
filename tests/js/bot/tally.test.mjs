// The running counts the statistics record carries: what the world's own ledger says was done.
import test from 'node:test';
import assert from 'node:assert/strict';
import { botInWorld, runStep } from './practice_fixture.mjs';
import { createBot } from '../../../assets/bot/index.js';
import { createVirtualClock } from '../../../practice/clock.js';

const RUN = { running: true, runMode: 'bounty_only', autoReconnect: true, goldPassword: '1234' };

test('a bounty run: quests turned in and creatures killed as the server counted them', async () => {
  const ctx = await botInWorld();
  let last = null;
  const seen = [];
  // Kill needs of every quest the book held: each was turned in, so all were credited.
  const killNeeds = new Map();
  for (let i = 0; i < 600; i++) {
    last = await runStep(ctx, RUN);
    seen.push(last.stats.tally.questsDone);
    for (const q of last.stats.quests) killNeeds.set(q.id, q.reqs.filter((r) => r.kind === 'kill').reduce((n, r) => n + r.need, 0));
    if (last.phase === 'Hết Lệnh Kỳ làm mới!') break;
    await ctx.clock.advance(850);
  }
  assert.equal(last.phase, 'Hết Lệnh Kỳ làm mới!');
  const led = ctx.world.server.ledger;
  assert.ok(led.questsTurnedIn > 0);
  assert.equal(last.stats.tally.questsDone, led.questsTurnedIn);
  assert.equal(killNeeds.size, led.questsTaken);
  assert.equal(last.stats.tally.kills, [...killNeeds.values()].reduce((a, b) => a + b, 0));
  assert.ok(seen.every((n, i) => i === 0 || n >= seen[i - 1]), 'the count only rises');
});

test('a book that empties on reconnect and crafts that start over are no extra counts', () => {
  const bot = createBot({}, { clock: createVirtualClock() });
  const quest = (id) => ({ data: { id, type: 2 } });
  const ws = (ids, extra = {}) => ({
    game: { player: { name: 'Hero' }, quests: { book: { questList: new Map(ids.map((id) => [id, quest(id)])) } } }, ...extra,
  });
  bot.getQuestProgress = (q) => ({ rows: [], done: q.data.id !== 3 });
  bot.collectTally(ws([1, 2, 3]));
  assert.equal(bot.collectTally(ws([])).questsDone, 0, 'an empty book is not loaded yet');
  assert.equal(bot.collectTally(ws([2, 3])).questsDone, 1, 'quest 1 was done and left');
  assert.equal(bot.collectTally(ws([2])).questsDone, 1, 'quest 3 left unfinished: abandoned');
  const other = ws([9]);
  other.game.player.name = 'Alt';
  assert.equal(bot.collectTally(other).questsDone, 1, 'another character is no turn-in');

  // Kill rows that rise are credited; a quest turned in with one kill still missing at the
  // last look gets it too.
  const rows = { 9: [[0, 2]], 10: [[1, 3]] };
  bot.getQuestProgress = (q) => ({ rows: rows[q.data.id].map(([have, need]) => ({ kind: 'kill', have, need })), done: false });
  bot.collectTally(ws([9, 10]));
  rows[9] = [[2, 2]];
  assert.equal(bot.collectTally(ws([9, 10])).kills, 2);
  const book = ws([9]);
  bot.collectTally(book);
  assert.equal(bot.tallyState.kills, 2, 'quest 10 left without a turn-in');
  book.game.quests.finish = () => true;
  bot.ensureTallyHook(book);
  book.game.quests.finish({ data: { id: 9 } });
  book.game.quests.book.questList.clear();
  const after = bot.collectTally(book);
  assert.equal(after.questsDone, 2, 'asked to turn in and gone, though never seen done');
  for (const [runs, want] of [[2, 2], [5, 5], [0, 5], [3, 8]]) {
    bot.mystreState.runs = runs;
    assert.equal(bot.collectTally(ws([9])).crafts, want, `runs ${runs}`);
  }
});
