// Loop quests on the practice world, on virtual time: a whole Trừ Ma loop, old states that must
// be taken again, the stops that end the job, and the repair only when the game loses a child.
import test from 'node:test';
import assert from 'node:assert/strict';
import { botInWorld, runStep } from './practice_fixture.mjs';
import { createBot } from '../../../assets/bot/index.js';
import { thanTuMathPick } from '../../../assets/bot/modes/quests/than_tu_answer.js';

const done = (p) => p.includes('⛔') || p.toLowerCase().includes('đã xong vòng');

async function run(ctx, runMode, maxSteps = 1500) {
  const logs = [];
  let last = null;
  for (let i = 0; i < maxSteps; i++) {
    last = await runStep(ctx, { running: true, runMode });
    logs.push(...last.logs);
    if (done(last.foregroundPhase)) break;
    await ctx.clock.advance(850);
  }
  return { logs, phase: last.foregroundPhase, stats: last.stats };
}
const world = (params = {}) => botInWorld({ params: { book: '1001', charLevel: 55, encounterRate: 1, ...params } });

test('Trừ Ma: taken at NPC 3, ten children worked and turned in, the loop completed ends the job', async () => {
  const ctx = await world();
  const { logs, phase, stats } = await run(ctx, 'tru_ma_only', 3000);
  const led = ctx.world.server.ledger;
  assert.match(phase, /^⛔ \[Trừ Ma\] Đã hoàn thành vòng hôm nay 10\/10 \(bằng chứng ft=10\/10, takeDate=/);
  assert.equal(led.loopChildrenDone[16], 10);
  assert.equal(led.loopsTaken, 1);
  assert.equal(led.loopCommands.loopRepaire || 0, 0, 'no repair while the game hands children itself');
  assert.equal(stats.otherQuests.truMa.finished, true);
  assert.ok(logs.some((l) => l.startsWith('👹 [Trừ Ma] Trạng thái vòng: đã hoàn thành thật 10/10 hôm nay')));
  assert.equal(logs.filter((l) => /^✅ \[Trừ Ma \d+\/10\] Đã trả nhiệm vụ/.test(l)).length, 10);
});

test('old states: yesterday\'s 10/10 and a bare finished flag are taken again, never reported done at the start', async () => {
  for (const seed of ['old', 'flag']) {
    const ctx = await world({ loopSeed: seed, loopNum: 2 });
    const first = await runStep(ctx, { running: true, runMode: 'tru_ma_only' });
    assert.equal(first.stats.otherQuests.truMa.finished, false, seed);
    const { phase } = await run(ctx, 'tru_ma_only');
    assert.match(phase, /Đã hoàn thành vòng hôm nay 2\/2/, seed);
    assert.equal(ctx.world.server.ledger.loopsTaken, 1, seed);
  }
});

test('a level below 50 stops at once with the stop mark, nothing sent', async () => {
  const low = await world({ charLevel: 45 });
  const r = await run(low, 'tru_ma_only');
  assert.equal(r.phase, '⛔ [Trừ Ma] Cấp 45 ngoài khoảng yêu cầu 50+ của vòng Trừ Ma. Dừng chế độ Chỉ Trừ Ma.');
  assert.equal(low.world.server.ledger.loopCommands.takeLoop || 0, 0);
});

test('a child the game never hands: one repair, which brings it back; the loop goes on', async () => {
  const ctx = await world({ loopNum: 3, loopNoNext: 1 });
  const { logs, phase } = await run(ctx, 'tru_ma_only');
  const led = ctx.world.server.ledger;
  assert.match(phase, /Đã hoàn thành vòng hôm nay 3\/3/);
  assert.equal(led.loopRepairs, 2, 'one repair after each of the first two children');
  assert.equal(logs.filter((l) => l.startsWith('🛠️ [Trừ Ma] Đã nhận vòng')).length, 2);
});

test('the loop status table: completed only for a loop of today at its count', async () => {
  const ctx = await world();
  const { bot } = ctx;
  const loop = { id: 16, num: 10, refresh: 86400 };
  const nowText = new Date(ctx.clock.now()).toISOString();
  const old = new Date(ctx.clock.now() - 90_000_000).toISOString();
  const cases = [
    [{ ft: 10, takeDate: nowText }, null, 'completed'],
    [{ ft: 10, takeDate: old }, null, 'retake'],
    [{ ft: 0, finished: true, takeDate: nowText }, null, 'not_taken'],
    [{ ft: 3, takeDate: nowText }, { id: 1 }, 'in_progress'],
    [{ ft: 3, takeDate: nowText }, null, 'in_progress_no_child'],
    [null, null, 'not_taken'],
  ];
  for (const [state, child, kind] of cases) assert.equal(bot.loopStatusOf(ctx.ws(), loop, state, child).kind, kind, JSON.stringify(state));
  // A loop without a refresh time renews on the next calendar day, not at once.
  assert.equal(bot.loopStatusOf(ctx.ws(), { id: 1, num: 10, refresh: 0 }, { ft: 10, takeDate: nowText }, null).kind, 'completed');
});

test('Thần Tu: taken at NPC 929 in Quyến Cố Thành, its hunt children worked, the finished loop stops with its wait text', async () => {
  const ctx = await world({ loopNum: 3 });
  const { logs, phase, stats } = await run(ctx, 'than_tu_only');
  assert.match(phase, /^⛔ \[Thần Tu\] Đã xong vòng Thần Tu, chờ 10 phút mới nhận lại 3\/3/);
  assert.equal(ctx.world.server.ledger.loopChildrenDone[7], 3);
  assert.equal(stats.otherQuests.thanTu.finished, true);
  assert.ok(logs.some((l) => l.startsWith('🪷 [Thần Tu] Nhận vòng ở K')));
  // The second child is the envoy's: greeting, then three questions (arithmetic and the bank).
  const led = ctx.world.server.ledger;
  assert.equal(led.envoyRight, 3);
  assert.equal(led.envoyWrong, 0);
  assert.ok(logs.some((l) => l === '🪷 [Thần Tu 2/3] Chọn "Bắt đầu trả lời" ở dialog Sứ Giả Thần Tu để bắt đầu trả lời 3 câu hỏi.'));
  assert.equal(logs.filter((l) => /^🪷 \[Thần Tu 2\/3\] Câu \d\/3:/.test(l)).length, 3);
});

test('without the answer table a bank question stops the loop job with the stop mark, no guessing', async () => {
  const ctx = await world({ loopNum: 3, hideAnswers: 1 });
  const { phase } = await run(ctx, 'than_tu_only');
  assert.match(phase, /^⛔ \[Thần Tu 2\/3\] Không tra\/tính được đáp án đúng cho câu hỏi: "/);
  assert.equal(ctx.world.server.ledger.envoyRight, 1, 'the arithmetic question was answered');
});

test('arithmetic answers: only a real expression counts, thousands dots and x between digits are read', () => {
  const cases = [
    ['Hãy trả lời câu hỏi24+58=', ['82', '161', '190'], 0],
    ['Câu 2: 10 + 5 = ?', ['2', '15'], 1],
    ['trả lời đúng 3 câu hỏi', ['3', '5'], -1],
    ['1.250 + 250 = ?', ['1.500', '1.250'], 0],
    ['6 x 7', ['42'], 0],
    ['(2+3)*4', ['20'], 0],
    ['xin hỏi 3 x 4 bằng mấy', ['7', '12'], 1],
    ['100 / 8 = ?', ['12,5', '12'], 0],
  ];
  for (const [text, options, want] of cases) assert.equal(thanTuMathPick(text, options), want, text);
});

test('the answer bank: an empty first read is tried again, but at most once a minute', async () => {
  const ctx = await world({ hideAnswers: 1 });
  const ws = ctx.ws();
  const reads = () => ctx.bot.thanTuAnswerBank(ws, []).length;
  assert.equal(reads(), 0);
  let looked = 0;
  const rows = [{ t: 'Thủ đô của Vesk?', a: 'Quyến Cố', b: 'Đông Huyền', r: 'A' }];
  Object.defineProperty(ws.ui.templatesShared, 'answer', { configurable: true, get: () => { looked++; return rows; } });
  await ctx.clock.advance(30_000);
  assert.equal(reads(), 0, 'not read again within the minute');
  assert.equal(looked, 0);
  await ctx.clock.advance(31_000);
  assert.equal(reads(), 1, 'read again once the minute is over');
  assert.equal(reads(), 1);
  assert.equal(looked, 1, 'a loaded bank is kept');
});

test('a loop without a refresh time: finished today it is completed with no further take; the next day it is taken again', async () => {
  for (const key of ['tru_ma', 'than_tu']) {
    const ctx = await world({ loopNum: 2, loopRefresh: 0 });
    const { phase } = await run(ctx, `${key}_only`);
    const led = ctx.world.server.ledger;
    assert.match(phase, /^⛔ \[(Trừ Ma|Thần Tu)\] Đã (hoàn thành vòng hôm nay|xong vòng Thần Tu, chờ 10 phút mới nhận lại) 2\/2/, `${key}: ${phase}`);
    assert.equal(led.loopCommands.takeLoop, 1, key);
    assert.equal(led.loopTakeRefusals, 0, key);
    const d = new Date(ctx.clock.now());
    await ctx.clock.advance(new Date(d.getFullYear(), d.getMonth(), d.getDate() + 1, 0, 5).getTime() - ctx.clock.now());
    ctx.bot = createBot(ctx.win, { clock: ctx.clock });
    const next = await runStep(ctx, { running: true, runMode: `${key}_only` });
    assert.equal(next.stats.otherQuests[key === 'tru_ma' ? 'truMa' : 'thanTu'].finished, false, key);
  }
});
