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
  const ctx = await botInWorld({ params: { book: '1001,2001,2002,2003,2004,1298', encounterRate: 1 } });
  const { phases, logs, last } = await runLine(ctx, RUN('main_only'));
  assert.ok(last, `never ended; last: ${phases.slice(-4).join(' | ')}`);
  assert.match(last.phase, /Không còn nhiệm vụ nhiệm vụ chính/);
  const led = ctx.world.server.ledger;
  assert.deepEqual(Object.keys(led.turnInsById).map(Number).sort(), [1001, 1298, 2001, 2002, 2003]);
  assert.equal(led.bookTaken, led.bookTurnedIn, 'every quest taken was turned in');
  const order = logs.filter((l) => l.startsWith('✅ [Nhiệm Vụ Chính] Đã trả')).map((l) => l.match(/"([^"]+)"/)[1]);
  assert.ok(order.indexOf('Khởi Đầu Chính Tuyến') < order.indexOf('Làm Quen Vạn Lý Thành'), `main first: ${order}`);
  assert.ok(order.indexOf('Nước Mắt Hồi Ức') < order.indexOf('Ký Ức Người Xưa'), 'the chain quest before its base');
  assert.ok(logs.some((l) => l.startsWith('🔗 [Nhiệm Vụ Chính] "Ký Ức Người Xưa" thiếu Lệ Hồi Ức 0/1')));
  assert.ok(led.itemsHandedIn[968] === 1);
  const rescans = logs.filter((l) => l.startsWith('🔄 [Nhiệm Vụ Chính] Chưa thấy nhiệm vụ trong tab'));
  assert.equal(rescans.length, 3);
});
