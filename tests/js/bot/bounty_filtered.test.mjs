import test from 'node:test';
import assert from 'node:assert/strict';
import { botInWorld, runStep } from './practice_fixture.mjs';
import { createBot } from '../../../assets/bot/index.js';
import { handlePendingActions } from '../../../assets/page/actions.js';
import {
  BATCH_STORAGE_KEY, filterMatch, isStrayName, loadStoredBatch, parseFilterEntries, saveStoredBatch,
} from '../../../assets/bot/modes/bounty/bounty_filter.js';

const RUN = { running: true, runMode: 'bounty_only', autoReconnect: true, goldPassword: '1234', bountyFilterEnabled: true };
// The worker's done-test for a bounty job.
const jobDone = (phase) => {
  const lower = String(phase).toLowerCase();
  return !lower.includes('đang làm nốt nv') &&
    ['đã chạm trần làm mới bảng', 'hết lệnh kỳ làm mới', 'hết lệnh kỳ tìm nhiệm vụ', 'hết lượt làm mới bảng'].some((w) => lower.includes(w));
};
// Rare stone quests among two plain kill quests, stones for many rounds.
const WORLD = { designatedWeight: 0.5, quests: '9101,9102', book: '', stones: '5101:40,5102:20,5103:20,5104:20,5106:10', flags: '1335:14' };

async function runUntilDone(ctx, cfg, { maxSteps = 900, onStep } = {}) {
  const phases = [], logs = [];
  for (let i = 0; i < maxSteps; i++) {
    const r = await runStep(ctx, cfg);
    phases.push(r.phase);
    logs.push(...r.logs);
    if (onStep && (await onStep(r, i)) === false) return { phases, logs, last: r, stopped: true };
    if (jobDone(r.phase)) return { phases, logs, last: r };
    await ctx.clock.advance(850);
  }
  return { phases, logs, last: null };
}
const noJsError = (logs) => assert.ok(!logs.some((l) => l.includes('Lỗi thực thi JS')), logs.find((l) => l.includes('Lỗi thực thi JS')));

test('name list: counts, separators, defaults, aliases, longest alias, strays', () => {
  const list = parseFilterEntries('Thần Thạch x2; Trí Thạch\nNhẫn Thạch : 3,, Mệnh Thạch X1', 1);
  assert.deepEqual(list.map((e) => [e.name, e.norm, e.count]), [
    ['Thần Thạch', 'than thach', 2], ['Trí Thạch', 'tri thach', 1], ['Nhẫn Thạch', 'nhan thach', 3], ['Mệnh Thạch', 'menh thach', 1],
  ]);
  assert.deepEqual(parseFilterEntries('', 2).map((e) => [e.norm, e.count]), [
    ['toai liet xao thach', 2], ['than thach', 2], ['tri thach', 2], ['nhan thach', 2], ['menh thach', 2], ['tim kiem thang tinh thach', 2],
  ]);
  // A count without x or colon stays part of the name.
  assert.deepEqual(parseFilterEntries('Thần Thạch 2', 1).map((e) => [e.norm, e.count, e.match]), [['than thach 2', 1, ['than thach 2']]]);

  const six = parseFilterEntries('', 1);
  const cases = [
    ['Toái Liệt Thần Thạch', 'than thach'],
    ['Thần Thạch', 'than thach'],
    ['Ngũ Sắc Thần Thạch', null], // a two-word alias matches only the whole name
    ['Toái  Liệt   Trí Thạch', 'tri thach'], // doubled spaces
    ['Tìm Kiếm Thăng Tinh Thạch', 'tim kiem thang tinh thach'],
    ['Đại Tìm Kiếm Thăng Tinh Thạch Mới', 'tim kiem thang tinh thach'], // the longest contained alias wins
    ['Toái Liệt Lục Thạch', 'nhan thach'],
    ['Diệt Sói Xám', null],
  ];
  for (const [name, want] of cases) assert.equal(filterMatch(six, name)?.norm ?? null, want, name);
  // Equal alias length: the earlier entry wins.
  const both = parseFilterEntries('Lục Thạch; Nhẫn Thạch', 1);
  assert.equal(filterMatch(both, 'Toái Liệt Lục Thạch').norm, 'luc thach');
  assert.equal(isStrayName(six, 'Ngũ Sắc Thần Thạch'), true);
  assert.equal(isStrayName(six, 'Toái Liệt Thần Thạch'), false);
  assert.equal(isStrayName(six, 'Diệt Sói Xám'), false);
});

test('stored batch: malformed values and another character\'s batch are dropped, a good one is read', () => {
  const store = new Map();
  const storage = { getItem: (k) => (store.has(k) ? store.get(k) : null), setItem: (k, v) => store.set(k, String(v)), removeItem: (k) => store.delete(k) };
  const bot = { win: { localStorage: storage } };
  const bad = ['{"ids":[1,2', '[]', '{"ids":[0],"total":1}', '{"ids":[5,5],"total":2}', '{"ids":[5,6],"total":1}', '{"ids":[1.5],"total":1}', 'null', '"x"'];
  for (const raw of bad) {
    store.set(BATCH_STORAGE_KEY, raw);
    assert.equal(loadStoredBatch(bot, 77), null, raw);
    assert.equal(store.has(BATCH_STORAGE_KEY), false, `${raw} is removed`);
  }
  saveStoredBatch(bot, { ids: [9201, 9202], total: 4 }, 77);
  assert.deepEqual(loadStoredBatch(bot, 77), { ids: [9201, 9202], total: 4 });
  assert.equal(loadStoredBatch(bot, 78), null, 'another character of the account does not load it');
  assert.equal(store.has(BATCH_STORAGE_KEY), false);
  // A storage that throws reads as empty and never breaks a step.
  const throwing = { win: { get localStorage() { throw new Error('denied'); } } };
  assert.equal(loadStoredBatch(throwing, 1), null);
  saveStoredBatch(throwing, { ids: [1], total: 1 }, 1);
});

test('whole run, waiting mode: only the list is taken, one batch per full set, ends out of flags with the ledger agreeing', async () => {
  const ctx = await botInWorld({ params: { ...WORLD, flags: '1335:40' } });
  const cfg = { ...RUN, bountyFilterList: 'Thần Thạch x2; Trí Thạch', bountyFilterImmediateTurnin: false };
  const { phases, logs, last } = await runUntilDone(ctx, cfg);
  assert.ok(last, `never ended; last phases: ${phases.slice(-3).join(' | ')}`);
  assert.equal(last.phase, 'Hết Lệnh Kỳ tìm nhiệm vụ chỉ định');
  noJsError(logs);
  const led = ctx.world.server.ledger;
  const takenLines = logs.filter((l) => l.startsWith('📜 [Treo Thưởng chỉ định] Đã nhận NV ['));
  const takenNames = takenLines.map((l) => l.match(/Đã nhận NV \[([^\]]+)\]/)[1]);
  assert.ok(takenNames.length >= 6, `two rounds at least: ${takenNames.join(', ')}`);
  assert.equal(led.questsTaken, takenNames.length, 'every take the server counted is a designated one');
  assert.ok(takenNames.every((n) => ['Toái Liệt Thần Thạch', 'Thần Thạch', 'Toái Liệt Trí Thạch'].includes(n)), takenNames.join(', '));
  // Every return belongs to a batch of the full set of three.
  const starts = logs.filter((l) => l.startsWith('📜 [Treo Thưởng chỉ định] Bắt đầu trả đợt'));
  assert.ok(starts.every((l) => l.includes('Bắt đầu trả đợt 3 nhiệm vụ')), starts.join('\n'));
  const dones = logs.filter((l) => l === '✅ [Treo Thưởng chỉ định] Đã trả hết 3/3 nhiệm vụ trong đợt, bắt đầu nhận vòng mới.');
  assert.equal(dones.length, starts.length);
  assert.equal(led.questsTurnedIn, starts.length * 3);
  // The set held at the end is not turned in: taken = turned in + held.
  assert.equal(led.questsTaken, led.questsTurnedIn + last.stats.qn);
  assert.equal(led.flagsSpent[1335], 40, 'every flag spent');
  assert.equal(led.redraws, 40, 'flags spent = redraws');
  assert.equal(led.finishRefusals, 0, 'no finish command wasted');
  assert.equal(led.goldSpent, 0);
  assert.ok(logs.some((l) => l.startsWith('❌ [Treo Thưởng chỉ định] Đã hết Lệnh Kỳ màu đang chọn (ID 1335), còn thiếu ')));
});

test('reload mid-batch resumes from page storage at 4/6; a malformed stored value is dropped without a JS error', async () => {
  const params = { ...WORLD, remoteFinish: 0, flags: '1335:30' };
  const ctx = await botInWorld({ params });
  const cfg = { ...RUN, bountyFilterList: 'Thần Thạch x2; Trí Thạch', bountyFilterImmediateTurnin: false };
  // Play until the batch has started and the character walks to a finish NPC.
  const first = await runUntilDone(ctx, cfg, { onStep: (r) => !r.phase.startsWith('[Trả NV chỉ định]') });
  assert.ok(first.stopped, first.phases.slice(-3).join(' | '));
  const storage = ctx.win.localStorage;
  const saved = JSON.parse(storage.getItem('bountyTurninBatch'));
  assert.ok(saved.ids.length >= 1 && saved.ids.length <= 3, JSON.stringify(saved));
  // Pretend three more of the batch went in before the reload.
  const total = saved.ids.length + 3;
  storage.setItem('bountyTurninBatch', JSON.stringify({ ...saved, total }));
  const win2 = ctx.world.createWindow({ account: 'demo', storage });
  await ctx.clock.runUntil(() => win2.__mc.flow.inWorld === true, { maxMs: 60_000 });
  const ctx2 = { ...ctx, win: win2, bot: createBot(win2, { clock: ctx.clock }) };
  const second = await runUntilDone(ctx2, cfg, { onStep: (r) => !r.logs.some((l) => l.includes(`Đã trả hết ${total}/${total}`)) });
  assert.ok(second.stopped, 'the batch was finished');
  const returns = second.logs.filter((l) => /^✅ \[Treo Thưởng chỉ định\] Đã trả \d\/\d:/.test(l)).map((l) => l.match(/Đã trả (\d\/\d)/)[1]);
  assert.deepEqual(returns, Array.from({ length: saved.ids.length }, (_, i) => `${4 + i}/${total}`), second.logs.join('\n'));
  assert.equal(storage.getItem('bountyTurninBatch'), null, 'an empty batch leaves storage');

  storage.setItem('bountyTurninBatch', '{"ids":[9201,');
  await ctx.clock.advance(850);
  const r = await runStep(ctx2, cfg);
  noJsError(r.logs);
  assert.ok(!/lỗi/i.test(r.phase), r.phase);
  assert.equal(storage.getItem('bountyTurninBatch'), null);
});

test('redraw limit ends the job; reset_all_flags lets the next job redraw again', async () => {
  // The board only ever draws Thần Thạch quests, the list wants Trí Thạch.
  const ctx = await botInWorld({ params: { ...WORLD, designatedIds: '9201,9208' } });
  const cfg = { ...RUN, bountyFilterList: 'Trí Thạch', bountyMaxRefresh: 5 };
  const a = await runUntilDone(ctx, cfg);
  assert.equal(a.last?.phase, 'Hết lượt làm mới bảng tìm nhiệm vụ chỉ định (5)');
  assert.equal(ctx.world.server.ledger.redraws, 5);
  assert.equal(ctx.world.server.ledger.questsTaken, 0, 'no quest outside the list');
  // The same job again ends at once; the worker's queue advance resets first.
  await ctx.clock.advance(850);
  assert.equal((await runStep(ctx, cfg)).phase, 'Hết lượt làm mới bảng tìm nhiệm vụ chỉ định (5)');
  await handlePendingActions({}, ctx.bot, ['reset_all_flags'], ctx.win);
  await ctx.clock.advance(850);
  const b = await runUntilDone(ctx, cfg);
  assert.equal(b.last?.phase, 'Hết lượt làm mới bảng tìm nhiệm vụ chỉ định (5)');
  assert.equal(ctx.world.server.ledger.redraws, 10, 'five more redraws');
});

test('hand-over: a kill quest is hunted and joins the batch, an unhuntable one never stalls; an unmatchable name is dropped', async () => {
  const ctx = await botInWorld({ params: { ...WORLD, designatedIds: '9205,9209,9202', flags: '1335:8' } });
  const cfg = { ...RUN, bountyFilterList: 'Xảo Thạch; Nhẫn Thạch; Trí Thạch; Thần Thạch 2', bountyFilterImmediateTurnin: false };
  const { phases, logs, last } = await runUntilDone(ctx, cfg, { maxSteps: 5000 });
  assert.ok(last, `never ended; last phases: ${phases.slice(-3).join(' | ')}`);
  assert.equal(last.phase, 'Hết Lệnh Kỳ tìm nhiệm vụ chỉ định');
  noJsError(logs);
  assert.equal(logs.filter((l) => l.startsWith('⚠️ [Treo Thưởng chỉ định] Tên "Thần Thạch 2" trong danh sách không khớp')).length, 1);
  assert.ok(logs.some((l) => /Đã trả \d\/\d: \[Toái Liệt Xảo Thạch\]/.test(l)), 'the hunted quest was returned');
  assert.ok(ctx.world.server.ledger.battles > 0);
  // The no-map hunt was set aside and the rest of the set still went in.
  assert.ok(logs.some((l) => l.includes('Toái Liệt Nhẫn Thạch') && l.includes('Tạm bỏ qua')), 'set aside');
  assert.ok(logs.some((l) => /Bắt đầu trả đợt 2 nhiệm vụ đã hoàn thành: .*Toái Liệt Xảo Thạch/.test(l) || /Bắt đầu trả đợt 2 nhiệm vụ đã hoàn thành: .*Toái Liệt Trí Thạch/.test(l)));
});

test('turn-in without a finish NPC, and a finish NPC that cannot be reached leaves the batch', async () => {
  const ctx = await botInWorld({ params: { ...WORLD, designatedIds: '9204,9206', remoteFinish: 0, flags: '1335:6' } });
  const cfg = { ...RUN, bountyFilterList: 'Tìm Kiếm Thăng Tinh Thạch; Lục Thạch', bountyFilterImmediateTurnin: false };
  const { phases, logs, last } = await runUntilDone(ctx, cfg, { maxSteps: 1500 });
  assert.ok(last, `never ended; last phases: ${phases.slice(-3).join(' | ')}`);
  assert.equal(last.phase, 'Hết Lệnh Kỳ tìm nhiệm vụ chỉ định');
  noJsError(logs);
  assert.ok(logs.some((l) => /Đã trả 1\/2: \[Tìm Kiếm Thăng Tinh Thạch\]\.$/.test(l)), 'returned with no NPC');
  assert.ok(logs.some((l) => l.startsWith('⚠️ [Treo Thưởng chỉ định] Bỏ [Toái Liệt Lục Thạch] ra khỏi đợt trả')));
  const led = ctx.world.server.ledger;
  assert.ok(led.questsTurnedIn >= 1);
});

test('out of flags is not believed before the bag is read again after a login', async () => {
  const ctx = await botInWorld({ params: { ...WORLD, unloadedSlots: 2, flags: '1335:3' } });
  const cfg = { ...RUN, bountyFilterList: 'Mệnh Thạch', bountyFilterImmediateTurnin: false };
  const { last, logs } = await runUntilDone(ctx, cfg);
  assert.equal(last?.phase, 'Hết Lệnh Kỳ tìm nhiệm vụ chỉ định');
  assert.ok(ctx.world.server.ledger.redraws > 0 || ctx.world.server.ledger.questsTaken > 0, logs.slice(-5).join('\n'));
  assert.equal(ctx.world.server.ledger.flagsSpent[1335], 3, 'every flag used before the end');
});
