// Main and side lines on the practice world, on virtual time: whole runs from the first step to
// the worker's done-test, checked against the world's ledger.
import test from 'node:test';
import assert from 'node:assert/strict';
import { botInWorld, runStep } from './practice_fixture.mjs';

const RUN = (mode, extra = {}) => ({
  running: true, runMode: mode, autoReconnect: true, goldPassword: '1234',
  questAllowItemSubmit: true, questAllowPet: false, questAllowValuableSubmit: false, questAwardChoice: 'first', ...extra,
});
// The worker's done-test for the quest lines, as the worker reads the phase.
const lineDone = (phase) => {
  const l = String(phase).toLowerCase();
  return (l.includes('tạm bị chặn') && l.includes('đã dừng')) || (l.includes('không còn nhiệm vụ') && l.includes('dừng chế độ'));
};

export async function runLine(ctx, cfg, { maxSteps = 3000, until = lineDone } = {}) {
  const phases = [];
  const logs = [];
  for (let i = 0; i < maxSteps; i++) {
    const r = await runStep(ctx, cfg);
    phases.push(r.phase);
    logs.push(...r.logs);
    if (until(r.phase, r)) return { phases, logs, last: r };
    await ctx.clock.advance(850);
  }
  return { phases, logs, last: null };
}

test('main line: main before newcomer, the fixed chain 1298 → 968, then nothing left ends the job', async () => {
  const ctx = await botInWorld({ params: { charLevel: 0, book: '1001,2001,2002,2003,2004,1298', encounterRate: 1 } });
  const { phases, logs, last } = await runLine(ctx, RUN('main_only'));
  assert.ok(last, `never ended; last: ${phases.slice(-4).join(' | ')}`);
  assert.match(last.phase, /Không còn nhiệm vụ nhiệm vụ chính/);
  const led = ctx.world.server.ledger;
  assert.deepEqual(Object.keys(led.turnInsById).map(Number).sort(), [1001, 1298, 2001, 2002, 2003]);
  assert.equal(led.bookTaken, led.bookTurnedIn, 'every quest taken was turned in');
  const order = logs.filter((l) => l.startsWith('✅ [Nhiệm Vụ Chính] Đã trả')).map((l) => l.match(/"([^"]+)"/)[1]);
  assert.ok(order.indexOf('Khởi Đầu Chính Tuyến') < order.indexOf('Làm Quen Đông Huyền Thành'), `main first: ${order}`);
  assert.ok(order.indexOf('Nước Mắt Hồi Ức') < order.indexOf('Ký Ức Người Xưa'), 'the chain quest before its base');
  assert.ok(logs.some((l) => l.startsWith('🔗 [Nhiệm Vụ Chính] "Ký Ức Người Xưa" thiếu Lệ Hồi Ức 0/1')));
  assert.ok(led.itemsHandedIn[968] === 1);
  const rescans = logs.filter((l) => l.startsWith('🔄 [Nhiệm Vụ Chính] Chưa thấy nhiệm vụ trong tab'));
  assert.equal(rescans.length, 3);
});

test('main line: a main quest set aside does not hold up the newcomer quests held beside it', async () => {
  // 2012 wants a pet no wild map holds: it is set aside, and the newcomer quests are worked meanwhile.
  const ctx = await botInWorld({ params: { charLevel: 0, book: '2012,1001,1002', encounterRate: 1 } });
  const { phases, logs, last } = await runLine(ctx, RUN('main_only'));
  assert.ok(last, `never ended; last: ${phases.slice(-4).join(' | ')}`);
  const led = ctx.world.server.ledger;
  assert.deepEqual(Object.keys(led.turnInsById).map(Number).sort(), [1001, 1002], `turned in: ${JSON.stringify(led.turnInsById)}`);
  assert.ok(logs.some((l) => l.startsWith('⭐ [Nhiệm Vụ Chính] Nhiệm vụ Chính "Phượng Hoàng Dung Hợp" đang tạm gác lại')));
  assert.match(last.phase, /Phượng Hoàng Dung Hợp/, 'the line ends on the quest it set aside');
});

test('side line: farms a drop, buys a never-dropping item once for silver, sets aside what it cannot do, ends blocked-all', async () => {
  const book = '4001,4002,4003,4005,4006,4007,4008,4010,10001';
  // Level 20: below the growth quest's level, which the world never raises.
  const ctx = await botInWorld({ params: { charLevel: 20, book, encounterRate: 1 } });
  const { phases, logs, last } = await runLine(ctx, RUN('side_only'));
  assert.ok(last, `never ended; last: ${phases.slice(-4).join(' | ')}`);
  const led = ctx.world.server.ledger;
  const done = Object.keys(led.turnInsById).map(Number).sort((a, b) => a - b);
  assert.deepEqual(done, [4001, 4002, 4003, 4006, 4008]);
  assert.equal(led.shopBuys, 1, 'one purchase');
  assert.equal(led.silverSpent, 2 * 300, 'silver spent = price of what was bought');
  assert.equal(led.itemsBought[3003], 2);
  assert.ok(!led.takesById[4005] && !led.takesById[4007], 'key-formula and friend quests are never taken');
  assert.ok(!led.takesById[4010], 'a start NPC on a secret passage is never visited');
  // The condition quest waits aside; with nothing else left the job ends through blocked-all.
  assert.match(last.phase, /tạm bị chặn.*đã dừng/);
  assert.match(last.phase, /Rèn Luyện/);
  assert.ok(logs.some((l) => l.startsWith('🎁 [Nhiệm Vụ Phụ] Nhiệm vụ "Chọn Quà Thợ Săn" bắt chọn phần thưởng (at=2)')));
});

test('hand-ins left to the player set that quest aside: the line turns in the next one and ends blocked-all', async () => {
  // Each guarded quest shares the book with 4011, a plain kill quest the line must still do.
  const cases = [
    { book: '4002,4011', id: 4002, name: 'Ngọc Trúc Quý', cfg: { questAllowItemSubmit: false }, why: /cần nộp vật phẩm nhưng cấu hình đang tắt nộp vật phẩm/ },
    { book: '4008,4011', id: 4008, name: 'Chọn Quà Thợ Săn', cfg: { questAwardChoice: 'stop' }, why: /yêu cầu chọn 1 phần thưởng \(at=2\)/ },
    { book: '4009,4011', id: 4009, name: 'Dâng Bảo Kiếm', cfg: {}, why: /game cảnh báo có thể là đồ quý/ },
  ];
  for (const c of cases) {
    const ctx = await botInWorld({ params: { charLevel: 0, book: c.book, encounterRate: 1 } });
    const { phases, logs, last } = await runLine(ctx, RUN('side_only', c.cfg));
    assert.ok(last, `${c.book}: never ended; last: ${phases.slice(-3).join(' | ')}`);
    assert.match(last.phase, /^⛔ \[Nhiệm Vụ Phụ\] ⏳ Nhiệm vụ đang giữ tạm bị chặn/, c.book);
    assert.ok(last.phase.includes(`"${c.name}"`), `${c.book}: the blocked-all stop names the quest left aside`);
    const led = ctx.world.server.ledger;
    assert.deepEqual(Object.keys(led.turnInsById).map(Number), [4011], `${c.book}: only the plain quest was turned in`);
    const aside = logs.filter((l) => l.startsWith(`⏭️ [Nhiệm Vụ Phụ] Nhiệm vụ "${c.name}"`));
    assert.equal(aside.length, 1, `${c.book}: one set-aside line`);
    assert.match(aside[0], c.why);
    assert.match(aside[0], /để bạn tự/);
    assert.ok(!logs.some((l) => l.startsWith('⛔') && l.includes(c.name) && !l.includes('tạm bị chặn')), `${c.book}: no stop of its own`);
    if (c.id === 4009) assert.ok(!led.itemsHandedIn[2003], 'the valuable sword stays in the bag');
  }
});

test('a quest whose boss stands on a map that cannot be reached is skipped; the line ends instead of retrying it', async () => {
  const cases = [
    { book: '4013,4011', map: 40, why: 'an item a boss NPC holds' },
    { book: '4014,4011', map: 88, why: 'a kill fought at a boss NPC' },
  ];
  for (const c of cases) {
    const ctx = await botInWorld({ params: { charLevel: 0, book: c.book, encounterRate: 1 } });
    ctx.bot.unreachableMaps[c.map] = ctx.clock.now() + 24 * 3600_000;
    const { phases, last } = await runLine(ctx, RUN('side_only'), { maxSteps: 1500 });
    assert.ok(last, `${c.why}: never ended; last: ${phases.slice(-3).join(' | ')}`);
    assert.deepEqual(Object.keys(ctx.world.server.ledger.turnInsById).map(Number), [4011], c.why);
    assert.ok(!phases.some((p) => p.includes('vì dịch chuyển thất bại')), `${c.why}: no teleport tried at the boss map`);
  }
});

test('a round of side quests on one field map: taken together at their NPC, worked there, turned in with one trip back', async () => {
  // Four quests from the envoy in the city, all worked on Rừng Trúc; no charm, so every teleport
  // is bought with gold behind the gold lock.
  const cases = [
    { book: '4006,4008,4011,4012', charms: 0 },
    { book: '4006,4008,4011,4012', charms: 5 },
  ];
  for (const c of cases) {
    const ctx = await botInWorld({ params: { charLevel: 0, book: c.book, encounterRate: 1, charms: c.charms } });
    const gold0 = ctx.ws().game.player.gold;
    const { phases, last } = await runLine(ctx, RUN('side_only'));
    assert.ok(last, `never ended; last: ${phases.slice(-4).join(' | ')}`);
    const led = ctx.world.server.ledger;
    assert.deepEqual(Object.keys(led.turnInsById).map(Number).sort(), [4006, 4008, 4011, 4012], JSON.stringify(c));
    assert.equal(led.teleports, 2, `one trip out and one back (${JSON.stringify(c)})`);
    const paid = c.charms ? 0 : 2 * 1000;
    assert.equal(led.goldSpent, paid, JSON.stringify(c));
    assert.equal(gold0 - ctx.ws().game.player.gold, paid, 'the wallet agrees');
  }
});
