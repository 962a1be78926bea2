// Board calls the game never answers: each is given up after 8 s of (virtual) time, so a step
// always ends, and a redraw whose answer is lost is judged from the board read that follows.
import test from 'node:test';
import assert from 'node:assert/strict';
import { botInWorld, runStep } from './practice_fixture.mjs';

const RUN = { running: true, runMode: 'bounty_only', autoReconnect: true, goldPassword: '1234' };
const ENDED = /^Hết Lệnh Kỳ làm mới!$/;

// Records the board calls the bot sends, in order.
function recordCalls(ctx) {
  const ws = ctx.ws();
  const calls = [];
  const real = ws.net.call;
  ws.net.call = (name, args) => {
    if (name === 'initCB' || name === 'initCBByItem') calls.push(name);
    return real(name, args);
  };
  return calls;
}

test('two unanswered remote board reads: the board is opened at its NPC', async () => {
  const ctx = await botInWorld({ params: { faults: 'noAnswer', noAnswerCalls: 'initCB' } });
  const led = ctx.world.server.ledger;
  const phases = [];
  const logs = [];
  for (let i = 0; i < 200 && !led.questsTaken; i++) {
    const started = ctx.clock.now();
    const r = await runStep(ctx, RUN);
    phases.push(r.phase);
    logs.push(...r.logs);
    if (led.unanswered < 2) assert.ok(ctx.clock.now() - started < 20_000, 'an unanswered read ends its step');
    // Near the NPC the game answers again.
    if (led.unanswered >= 2) ctx.world.cfg.faultSet.delete('noAnswer');
    await ctx.clock.advance(850);
  }
  assert.equal(led.unanswered, 2);
  assert.equal(phases[0], 'Đang thử mở lại Bảng Treo Thưởng từ xa (lần 2/2)...');
  assert.ok(logs.some((l) => l.includes('chưa được server chấp nhận 2 lần liên tiếp (initCB không trả dữ liệu), tạm chuyển sang bay tới NPC bảng 568')), logs.join('\n'));
  assert.ok(phases.some((p) => p.startsWith('[Đi nhận NV]')), 'walks to the board NPC');
  assert.ok(led.questsTaken > 0, `no quest taken; last phases: ${phases.slice(-3).join(' | ')}`);
  assert.equal(ctx.bot.callboardRemoteState.blocked, true);
});

// A redraw whose answer never comes: the game either never did it ("noAnswer") or did it and lost
// the answer ("lostAnswer"). Either way the next board read tells which, before any flag is spent
// again, and a spent flag counts once.
for (const c of [
  { fault: 'noAnswer', spent: 0 },
  { fault: 'lostAnswer', spent: 2 },
]) {
  test(`unanswered flag redraws (${c.fault}): judged from the next board, counted ${c.spent ? 'once each' : 'never'}`, async () => {
    const ctx = await botInWorld({ params: { faults: c.fault, noAnswerCalls: 'initCBByItem' } });
    const led = ctx.world.server.ledger;
    const calls = recordCalls(ctx);
    const logs = [];
    let last = '';
    for (let i = 0; i < 400 && !ENDED.test(last); i++) {
      const r = await runStep(ctx, RUN);
      last = r.phase;
      logs.push(...r.logs);
      await ctx.clock.advance(850);
      if (!c.spent && led.unanswered >= 3) break;
    }
    const redraws = calls.map((n, i) => [n, i]).filter(([n]) => n === 'initCBByItem').map(([, i]) => i);
    assert.ok(redraws.length >= (c.spent || 3), `redraws: ${redraws.length}`);
    for (let k = 1; k < redraws.length; k++) {
      assert.ok(calls.slice(redraws[k - 1] + 1, redraws[k]).includes('initCB'), 'the board is read between two lost redraws');
    }
    assert.equal(led.flagsSpent[1335] || 0, c.spent);
    assert.equal(ctx.bot.bountyFilterState.dailyRefreshes, c.spent, 'each spent flag counted once');
    const lost = logs.filter((l) => l.includes('không nhận được trả lời của server sau 8 giây'));
    assert.equal(lost.length, led.unanswered);
    const verdict = c.spent ? 'Lệnh Kỳ đã dùng, tính 1 lần refresh' : 'Lệnh Kỳ chưa dùng, không tính lần refresh đó';
    assert.ok(logs.filter((l) => l.includes(verdict)).length >= Math.min(led.unanswered, 2), logs.join('\n'));
    if (c.spent) assert.match(last, ENDED);
  });
}

test('designated board: redraws whose answers are lost count once each, against the user\'s redraw limit too', async () => {
  // No designated quest is ever drawn: the job redraws until the user's limit of 3.
  const world = { designatedWeight: 0, quests: '9101,9102', book: '', stones: '5101:40', flags: '1335:14' };
  const ctx = await botInWorld({ params: { ...world, faults: 'lostAnswer', noAnswerCalls: 'initCBByItem' } });
  const led = ctx.world.server.ledger;
  const calls = recordCalls(ctx);
  const cfg = { ...RUN, bountyFilterEnabled: true, bountyMaxRefresh: 3 };
  const logs = [];
  let last = '';
  for (let i = 0; i < 400 && !/^Hết lượt làm mới bảng/.test(last); i++) {
    const r = await runStep(ctx, cfg);
    last = r.phase;
    logs.push(...r.logs);
    await ctx.clock.advance(850);
  }
  assert.equal(last, 'Hết lượt làm mới bảng tìm nhiệm vụ chỉ định (3)');
  assert.equal(led.unanswered, 3);
  assert.equal(led.flagsSpent[1335], 3, 'no flag spent past the limit');
  assert.equal(ctx.bot.bountyFilterState.refreshes, 3);
  assert.equal(ctx.bot.bountyFilterState.dailyRefreshes, 3, 'each spent flag counted once');
  const redraws = calls.map((n, i) => [n, i]).filter(([n]) => n === 'initCBByItem').map(([, i]) => i);
  for (let k = 1; k < redraws.length; k++) {
    assert.ok(calls.slice(redraws[k - 1] + 1, redraws[k]).includes('initCB'), 'the board is read between two lost redraws');
  }
  assert.ok(!logs.some((l) => l.includes('Lỗi thực thi JS')));
});

// A take whose answer never comes ends its step too; one the game did take is in the book.
for (const c of [
  { fault: 'noAnswer', cfg: RUN },
  { fault: 'lostAnswer', cfg: RUN },
  { fault: 'lostAnswer', cfg: { ...RUN, bountyFilterEnabled: true }, world: { designatedWeight: 1, stones: '5101:40,5102:20,5103:20,5104:20,5106:10' } },
]) {
  test(`unanswered quest takes (${c.fault}${c.cfg.bountyFilterEnabled ? ', designated' : ''}): the book decides`, async () => {
    const ctx = await botInWorld({ params: { ...c.world, faults: c.fault, noAnswerCalls: 'takeCBQuest' } });
    const led = ctx.world.server.ledger;
    const logs = [];
    for (let i = 0; i < 12; i++) {
      const r = await runStep(ctx, c.cfg);
      logs.push(...r.logs);
      await ctx.clock.advance(850);
    }
    assert.ok(led.unanswered >= 2, `unanswered ${led.unanswered}`);
    assert.ok(!logs.some((l) => l.includes('Lỗi thực thi JS')));
    assert.equal(ctx.bot.syncRealQuestCount(ctx.ws()), led.questsTaken - led.questsTurnedIn, 'the book is the server\'s');
    if (c.fault === 'noAnswer') {
      assert.equal(led.questsTaken, 0);
      assert.ok(logs.some((l) => l.includes('Nhận nhiệm vụ Treo Thưởng từ xa chưa được server chấp nhận')), logs.join('\n'));
    } else {
      assert.ok(led.questsTaken >= 2);
      if (c.cfg.bountyFilterEnabled) assert.ok(logs.some((l) => l.includes('Đã nhận NV [')), 'a lost answer whose quest is in the book counts as taken');
    }
  });
}
