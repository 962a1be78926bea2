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

test('side line: farms a drop, buys a never-dropping item once for silver, sets aside what it cannot do, ends blocked-all', async () => {
  const book = '4001,4002,4003,4005,4006,4007,4008,4010,10001';
  const ctx = await botInWorld({ params: { charLevel: 0, book, encounterRate: 1 } });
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

test('safety stops: item hand-in off and award choice left to the player stop without handing anything in', async () => {
  const cases = [
    { book: '4002', cfg: { questAllowItemSubmit: false }, stop: /cần nộp vật phẩm nhưng cấu hình đang tắt nộp vật phẩm/ },
    { book: '4008', cfg: { questAwardChoice: 'stop' }, stop: /yêu cầu chọn 1 phần thưởng \(at=2\)/ },
    { book: '4009', cfg: {}, stop: /Game cảnh báo vật phẩm\/pet sắp nộp có thể là đồ quý/ },
  ];
  for (const c of cases) {
    const ctx = await botInWorld({ params: { charLevel: 0, book: c.book, encounterRate: 1 } });
    const { last } = await runLine(ctx, RUN('side_only', c.cfg), { until: (p) => p.includes('⛔') || c.stop.test(p) || lineDone(p) });
    assert.ok(last && c.stop.test(last.phase), `${c.book}: ${last && last.phase}`);
    assert.ok(!lineDone(last.phase), 'a safety stop does not end the job');
    assert.equal(ctx.world.server.ledger.bookTurnedIn, 0);
    assert.deepEqual(ctx.world.server.ledger.itemsHandedIn, {});
  }
});
