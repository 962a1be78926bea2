import test from 'node:test';
import assert from 'node:assert/strict';
import { botInWorld, runStep, settle } from './practice_fixture.mjs';

const RUN = { running: true, runMode: 'bounty_only', autoReconnect: true, goldPassword: '1234' };
const ENDING = /hết lệnh kỳ làm mới|đã chạm trần làm mới bảng/;

// The worker's finish test for a bounty job, as the worker reads the phase.
const jobDone = (phase) => {
  const lower = String(phase).toLowerCase();
  return !lower.includes('đang làm nốt nv') &&
    ['đã chạm trần làm mới bảng', 'hết lệnh kỳ làm mới', 'hết lệnh kỳ tìm nhiệm vụ', 'hết lượt làm mới bảng'].some((w) => lower.includes(w));
};

// Steps the bot like the runner does (850 ms apart) until the job is done.
async function runUntilDone(ctx, cfg, { maxSteps = 600, onStep } = {}) {
  const phases = [];
  const logs = [];
  for (let i = 0; i < maxSteps; i++) {
    const r = await runStep(ctx, cfg);
    phases.push(r.phase);
    logs.push(...r.logs);
    if (onStep) await onStep(r, i);
    if (jobDone(r.phase)) return { phases, logs, last: r };
    await ctx.clock.advance(850);
  }
  return { phases, logs, last: null };
}

test('plain run: empty book to "Hết Lệnh Kỳ làm mới!" with counts matching the server ledger', async () => {
  const ctx = await botInWorld();
  const { phases, logs, last } = await runUntilDone(ctx, RUN);
  assert.ok(last, `never ended; last phases: ${phases.slice(-3).join(' | ')}`);
  assert.equal(last.phase, 'Hết Lệnh Kỳ làm mới!');
  const led = ctx.world.server.ledger;
  assert.ok(led.questsTaken > 0);
  assert.equal(led.questsTurnedIn, led.questsTaken, 'every quest taken is turned in');
  assert.equal(led.flagsSpent[1335], 2, 'both flags spent');
  assert.equal(led.goldSpent, 0, 'no gold spent without a context');
  assert.equal(last.stats.qn, 0);
  assert.equal(last.stats.flags.orange, 0);
  // The finishing-up phase appeared and never ended the job.
  const finishing = phases.filter((p) => p.toLowerCase().includes('đang làm nốt nv'));
  assert.ok(finishing.length > 0);
  assert.ok(finishing.every((p) => !jobDone(p)));
  assert.ok(logs.some((l) => l.startsWith('❌ Đã HẾT Lệnh Kỳ (ID 1335) và không còn NV trong sổ!')));
  for (const l of logs) assert.ok(!l.includes('demo123') && !l.includes('1234'), `secret in log: ${l}`);
});

test('daily redraw counter: server count, doubtful limit with one slow retry, near-limit warnings', async () => {
  const ctx = await botInWorld();
  const { bot, clock } = ctx;
  const logs = [];
  bot.callboardRefreshSyncDay();
  assert.equal(bot.callboardRefreshResult({ f: true, n: 400 }, logs, 'Treo Thưởng'), 'ok');
  assert.equal(bot.bountyFilterState.dailyRefreshes, 400);
  bot.callboardRefreshResult({ f: true, n: 5000 }, logs, 'Treo Thưởng');
  assert.equal(bot.bountyFilterState.dailyRefreshes, 401, 'a count above 1000 is ignored');

  bot.bountyFilterState.dailyRefreshes = 100;
  assert.equal(bot.callboardRefreshResult({ f: false, t: 1 }, logs, 'Treo Thưởng'), 'suspect');
  assert.match(bot.callboardRefreshGate(logs, 'Treo Thưởng'), /^Chờ đồng bộ giới hạn làm mới bảng \(60 giây\)$/);
  await clock.advance(30_000);
  assert.match(bot.callboardRefreshGate(logs, 'Treo Thưởng'), /\(30 giây\)/);
  await clock.advance(30_000);
  logs.length = 0;
  assert.equal(bot.callboardRefreshGate(logs, 'Treo Thưởng'), '', 'one retry allowed after 60 s');
  assert.deepEqual(logs, ['🔄 [Treo Thưởng] Đã chờ đồng bộ xong, thử làm mới lại một lần nhịp chậm để kiểm tra giới hạn.']);
  assert.equal(bot.callboardRefreshResult({ f: false, t: 1 }, logs, 'Treo Thưởng'), 'limit', 'a second report is final');
  assert.equal(bot.callboardRefreshGate(logs, 'Treo Thưởng'), 'Đã chạm trần làm mới bảng 1000 lần/ngày, chờ qua ngày');
  assert.ok(jobDone(bot.callboardRefreshGate([], 'Treo Thưởng')));

  // A fresh day: warnings once each at 900, 950 and 990.
  await clock.advance(24 * 3600_000);
  bot.callboardRefreshSyncDay();
  assert.equal(bot.callboardRefreshGate([], 'Treo Thưởng'), '', 'a new day lifts the limit');
  bot.bountyFilterState.dailyRefreshes = 850;
  const warn = [];
  for (let i = 0; i < 149; i++) bot.callboardRefreshResult({ f: true }, warn, 'Treo Thưởng');
  assert.deepEqual(warn.map((l) => l.match(/(\d+)\/1000/)[1]), ['900', '950', '990']);
});

test('board reads: a rate-limited read is retried once after 600 ms, then only waited out', async () => {
  const ctx = await botInWorld();
  const { bot } = ctx;
  const ws = ctx.ws();
  const calls = [];
  const real = ws.net.call;
  let refuse = 1;
  ws.net.call = (name, args) => {
    calls.push({ name, at: ctx.clock.now() });
    if (name === 'initCB' && refuse-- > 0) return Promise.reject(new Error('initCB sent again within 500 ms'));
    return real(name, args);
  };
  const logs = [];
  const r = await settle(ctx.clock, bot.openCallBoard(ws, RUN, logs, 568, 'Bảng Treo Thưởng'));
  assert.equal(r.remote, true);
  assert.equal(r.res.f, true);
  assert.equal(calls.length, 2);
  assert.ok(calls[1].at - calls[0].at >= 600);

  refuse = 2;
  calls.length = 0;
  await ctx.clock.advance(1000);
  const w = await settle(ctx.clock, bot.openCallBoard(ws, RUN, logs, 568, 'Bảng Treo Thưởng'));
  assert.equal(w.phase, 'Đang chờ nhịp mở bảng treo thưởng từ xa...');
  assert.equal(calls.length, 2);
  assert.equal(bot.callboardRemoteState.failCount, 0, 'a rate limit is not a failure');
});

test('a redrawn board is the next board used, never read again', async () => {
  const ctx = await botInWorld({ params: { flags: '1335:5' } });
  const reads = [];
  const ws = ctx.ws();
  const real = ws.net.call;
  ws.net.call = (name, args) => { reads.push(name); return real(name, args); };
  // Fill to 3 (all kill quests of the pool), then the board offers none: redraws follow.
  const cfg = { ...RUN, targetQuestNum: 5 };
  for (let i = 0; i < 6; i++) { await runStep(ctx, cfg); await ctx.clock.advance(850); }
  const redraws = reads.map((n, i) => [n, i]).filter(([n]) => n === 'initCBByItem').map(([, i]) => i);
  assert.ok(redraws.length >= 2);
  // Between two redraws no initCB read: the redraw's own board was used.
  for (let k = 1; k < redraws.length; k++) {
    assert.deepEqual(reads.slice(redraws[k - 1] + 1, redraws[k]).filter((n) => n === 'initCB'), []);
  }
});

test('flags are counted from the bag scan, and the bag is read again once before "no flags left"', async () => {
  const ctx = await botInWorld();
  const ws = ctx.ws();
  // The game's own count misses slots that have not loaded yet.
  ws.game.itemNum = () => 0;
  assert.equal(ctx.bot.bountyFlagCount(ws, 1335), 2);

  // A bag that shows no flag right after entering: one recheck before the job may end.
  const cases = [
    { name: 'bag loads meanwhile', loads: true, second: /^Đang làm mới Bảng Treo Thưởng/ },
    { name: 'bag really empty', loads: false, second: /^Hết Lệnh Kỳ làm mới!$/ },
  ];
  for (const c of cases) {
    const ctx2 = await botInWorld({ params: { quests: '9108' } });
    const w = ctx2.ws();
    const rows = w.game.slots;
    const itemNum = w.game.itemNum;
    w.game.slots = { all: [], rows: [], bySid: new Map(), list: [] };
    w.game.itemNum = () => 0;
    const first = await runStep(ctx2, RUN);
    assert.equal(first.phase, 'Đang đọc lại túi đồ để đếm Lệnh Kỳ...', c.name);
    assert.ok(!jobDone(first.phase));
    if (c.loads) { w.game.slots = rows; w.game.itemNum = itemNum; }
    await ctx2.clock.advance(1600);
    let second = await runStep(ctx2, RUN);
    if (second.phase.startsWith('Đang đọc lại')) { await ctx2.clock.advance(850); second = await runStep(ctx2, RUN); }
    assert.match(second.phase, c.second, c.name);
  }
});

test('the bag refresh loads unloaded slots through the game\'s data.request, and the flag recount sees them', async () => {
  const ctx = await botInWorld({ params: { quests: '9108', unloadedSlots: 2 } });
  const led = ctx.world.server.ledger;
  const first = await runStep(ctx, RUN);
  assert.equal(first.phase, 'Đang đọc lại túi đồ để đếm Lệnh Kỳ...');
  assert.ok(led.itemDataRequests > 0, 'the refresh asked the game for the slots');
  assert.equal(led.refusals.filter((r) => r.name === 'itemData').length, 0);
  const phases = [];
  for (let i = 0; i < 6 && !led.flagsSpent[1335]; i++) {
    await ctx.clock.advance(1600);
    phases.push((await runStep(ctx, RUN)).phase);
  }
  assert.ok(phases.every((p) => !jobDone(p)), phases.join(' | '));
  assert.equal(led.flagsSpent[1335], 1, `the refreshed flags redraw the board: ${phases.join(' | ')}`);
});

test('"đang làm nốt NV" counts only quests the variant can work; none left ends the job', async () => {
  const ctx = await botInWorld({ params: { flags: '1335:0', quests: '9108,9101' } });
  // The player took the item quest by hand: this variant never works it.
  const ws = ctx.ws();
  const board = await settle(ctx.clock, ws.net.call('initCB', []));
  const key = Object.keys(board.data).find((k) => board.data[k] && board.data[k].id === 9108);
  assert.equal((await settle(ctx.clock, ws.net.call('takeCBQuest', [key]))).f, true);
  await ctx.clock.advance(1000);
  const cfg = { ...RUN, targetQuestNum: 25 };
  const { phases, last } = await runUntilDone(ctx, cfg, { maxSteps: 200 });
  assert.ok(last, `job never ended: ${phases.slice(-3).join(' | ')}`);
  assert.equal(last.phase, 'Hết Lệnh Kỳ làm mới!');
  assert.equal(last.stats.qn, 1, 'the item quest stays in the book, never abandoned');
  assert.equal(ctx.world.server.ledger.questsTurnedIn, ctx.world.server.ledger.questsTaken - 1);
});

test('a kill quest with no known map is set aside once and the next kill quest is hunted', async () => {
  const ctx = await botInWorld();
  const { bot } = ctx;
  // Take the kill quests, then make one creature's map unknown.
  await runStep(ctx, { ...RUN, targetQuestNum: 3 });
  const ws = ctx.ws();
  const realFind = bot.findMapsForCreature;
  bot.findMapsForCreature = (cid) => (cid === 102 ? [] : realFind(cid));
  for (const q of ws.game.quests.book.questList.values()) if (q.data.id === 9102 || q.data.id === 9107) q.pos = { map: 0 };
  const logs = [];
  const phases = [];
  for (let i = 0; i < 4; i++) {
    await ctx.clock.advance(850);
    const r = await runStep(ctx, { ...RUN, targetQuestNum: 3 });
    logs.push(...r.logs);
    phases.push(r.phase);
  }
  assert.ok(phases.some((p) => p.includes('Sói Xám')), phases.join(' | '));
  assert.equal(logs.filter((l) => l === '⚠️ Không tìm thấy map của quái Heo Rừng (#102)').length, 1);
});

test('a board that keeps failing to read backs off with its line written once', async () => {
  const ctx = await botInWorld({ params: { remoteBoard: 0 } });
  const { bot } = ctx;
  const ws = ctx.ws();
  const reads = [];
  const real = ws.net.call;
  ws.net.call = (name, args) => {
    if (name === 'initCB') { reads.push(ctx.clock.now()); return Promise.resolve({ f: false, data: {}, t: 3 }); }
    return real(name, args);
  };
  bot.callboardRemoteState.blocked = true;
  bot.goNearNpc = async () => ({ ready: true, npcName: 'Bảng', liveNpc: { x: 0, y: 0 } });
  const logs = [];
  const start = ctx.clock.now();
  for (let i = 0; i < 120; i++) {
    const r = await runStep(ctx, RUN);
    logs.push(...r.logs);
    await ctx.clock.advance(850);
  }
  const minutes = (ctx.clock.now() - start) / 60_000;
  assert.equal(logs.filter((l) => l === '⚠️ initCB chưa trả dữ liệu, thử lại...').length, 1);
  assert.ok(reads.length < 12, `${reads.length} reads in ${minutes.toFixed(1)} min`);
  const gaps = reads.slice(1).map((t, i) => t - reads[i]);
  assert.ok(gaps.at(-1) > gaps[0] * 4, `the wait grows: ${gaps.join(',')}`);
});

test('turn-in mode: batch waits for the kill quests, immediate turns in at once', async () => {
  for (const c of [{ mode: 'batch', turnedEarly: false }, { mode: 'immediate', turnedEarly: true }]) {
    const ctx = await botInWorld({ seed: 3, params: { killScale: 1, groupMax: 2 } });
    const cfg = { ...RUN, targetQuestNum: 3, turninMode: c.mode };
    let turnedWhileKillLeft = false;
    const ws = ctx.ws();
    const realFinish = ws.game.quests.finish;
    ws.game.quests.finish = (q, ...rest) => {
      const undone = [...ws.game.quests.book.questList.values()].some((x) => x.state !== 104);
      if (undone) turnedWhileKillLeft = true;
      return realFinish(q, ...rest);
    };
    await runUntilDone(ctx, cfg, { maxSteps: 300 });
    assert.equal(turnedWhileKillLeft, c.turnedEarly, c.mode);
  }
});

test('unconfirmed remote turn-in: blocked for that quest, the NPC is visited', async () => {
  const ctx = await botInWorld({ params: { faults: 'unconfirmed', unconfirmedRate: 1 } });
  const ws = ctx.ws();
  const { bot } = ctx;
  await runStep(ctx, { ...RUN, targetQuestNum: 1 });
  const [q] = ws.game.quests.book.questList.values();
  // Make the quest ready, as if hunted.
  for (const k of q.questKill) k.num = 0;
  q.state = 104;
  const ch = ctx.world.server.characters.get(ws.player.id) || [...ctx.world.server.characters.values()][0];
  for (const sq of ch.quests.values()) { for (const k of sq.kills) k.num = 0; sq.state = 104; }
  const logs = [];
  const ok = await settle(ctx.clock, bot.tryRemoteFinish(ws, q, -1, q.data.finishNpc, logs, 'Treo Thưởng'));
  assert.equal(ok, false);
  assert.equal(bot.remoteFinishState.blocked[q.data.id], true);
  assert.match(logs.at(-1), /^⚠️ \[Treo Thưởng\] Trả từ xa "[^"]+" chưa được server xác nhận sau 25\d\dms/);
  const again = await settle(ctx.clock, bot.tryRemoteFinish(ws, q, -1, q.data.finishNpc, logs, 'Treo Thưởng'));
  assert.equal(again, false);
  assert.equal(ctx.world.server.ledger.unconfirmedTurnIns, 1, 'never tried remotely again');
});

test('the runner\'s "reset_soul" word lifts the remote board block and clears the run counters', async () => {
  const { handlePendingActions } = await import('../../../assets/page/actions.js');
  const ctx = await botInWorld();
  const { bot } = ctx;
  const ws = ctx.ws();
  const logs = [];
  bot.callboardRemoteFallback(logs, 'Nhận nhiệm vụ Treo Thưởng');
  Object.assign(bot.bountyFilterState, { refreshes: 4, pendingBoard: { 1: {} }, boardLogKey: 'k' });
  bot.bountyDiagState.stuckKey = 'stuck';
  await handlePendingActions({}, bot, ['reset_soul']);
  assert.equal(bot.callboardRemoteState.blocked, false);
  assert.deepEqual([bot.bountyFilterState.refreshes, bot.bountyFilterState.pendingBoard, bot.bountyFilterState.boardLogKey], [0, null, '']);
  assert.equal(bot.bountyDiagState.stuckKey, '');
  const r = await settle(ctx.clock, bot.openCallBoard(ws, RUN, logs, 568, 'Bảng Treo Thưởng'));
  assert.equal(r.remote, true, 'the board is read remotely again');
});

test('the book target: 0 or below is 1, above 25 is 25, absent is 20', async () => {
  const cases = [[0, 1], [-3, 1], [30, 25], [undefined, 20], [7, 7], ['12', 12]];
  for (const [value, want] of cases) {
    const ctx = await botInWorld();
    const cfg = { ...RUN };
    if (value !== undefined) cfg.targetQuestNum = value;
    const r = await runStep(ctx, cfg);
    const status = r.logs.find((l) => l.startsWith('📜 [Treo Thưởng] Đang giữ'));
    assert.ok(status && status.endsWith(`mục tiêu nhận ${want} nhiệm vụ.`), `${value}: ${status}`);
  }
});
