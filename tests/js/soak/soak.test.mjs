// The first hour of four players on virtual time: each runs the default account's queue with its
// default settings on the practice world's default preset (the bare address; the other three with
// other dice), driven by the real page runner and bot for an hour of game time. Each must get past
// its first job, never wait on one phase past the stuck limit without the stop, never relay the
// same line twice within a minute, and tell a job done only when it did not stop.
import test from 'node:test';
import assert from 'node:assert/strict';
import {
  ProgressWatch, RelayCounter, accountMisses, defaultStuckMinutes, formatAccount, jobDone, jobOutcome,
} from './harness.mjs';
import { runVirtualAccount } from './virtual_worker.mjs';

const MIN = 60_000;

test('the stuck watch takes a loop or a counter for no progress and a new mark for progress', () => {
  const stats = (kills, extra = {}) => ({ tally: { kills }, mapId: 20, inBattle: false, ...extra });
  // Each row: steps as [minute, phase, stats], then the minute it must be overdue at (null: never).
  const cases = [
    ['two marks taking turns every 10 min: overdue 15 min after the second first showed', [[0, 'a', stats(1)], [10, 'b', stats(2)], [20, 'a', stats(1)], [30, 'b', stats(2)]], 25],
    ['a new mark every 10 min', [[0, 'a', stats(1)], [10, 'a', stats(2)], [20, 'a', stats(3)], [30, 'a', stats(4)]], null],
    ['a distance in the phase swinging', [[0, 'Đang bay (cách 806)', stats(1)], [5, 'Đang bay (cách 566)', stats(1)], [10, 'Đang bay (cách 806)', stats(1)]], 15],
    ['a battle counter in the phase', [[0, '32 trận', stats(1)], [5, '33 trận', stats(1)], [10, '34 trận', stats(1)]], 15],
    ['only where the character stands moves', [[0, 'tuần tra', stats(1)], [5, 'tuần tra', stats(1, { mapId: 21, inBattle: true })]], 15],
  ];
  for (const [what, steps, overdueAt] of cases) {
    const watch = new ProgressWatch(15 * MIN);
    watch.start('main_and_side', 0);
    let firstOverdue = null;
    for (let m = 0; m <= 40; m++) {
      for (const [at, phase, st] of steps) if (at === m) watch.observe(phase, st, m * MIN);
      if (firstOverdue === null && watch.overdue(m * MIN)) firstOverdue = m;
    }
    assert.equal(firstOverdue, overdueAt, what);
  }
});

test('a line is a flood only when its text comes twice within a minute', () => {
  const relay = new RelayCounter();
  for (const [text, at] of [['a', 0], ['a', 59_000], ['a', 200_000], ['b', 0], ['b', 60_000], ['b', 120_000], ['c 1', 0], ['c 2', 1_000]]) relay.add(text, at);
  assert.deepEqual(relay.floods().map((f) => [f.text, f.perMinute, f.count]), [['a', 2, 3]]);
  assert.equal(relay.maxPerMinute(), 2);
});

test('a job that ends on its own stop is not told as done', () => {
  const rows = [
    ['main_and_side', '[Nhiệm Vụ Phụ] Không còn nhiệm vụ nhiệm vụ phụ nào -> dừng chế độ', 'done'],
    ['bounty_only', '[Treo Thưởng] Hết Lệnh Kỳ làm mới!', 'done'],
    ['hmt_tower_only', '⛔ [Ảo Ma Tháp] Đã dừng: thua trận', 'stopped'],
    ['train_map_only', '[Train Map] ⛔ Đã dừng: không dịch chuyển tới [Mật Đạo 1] (map 61) được.', 'stopped'],
    ['side_only', '⛔ [Nhiệm Vụ Phụ] Không còn nhiệm vụ phụ đang giữ sau 3 lần quét. Dừng chế độ riêng này.', 'done'],
    ['main_and_side', '⛔ [Nhiệm Vụ Phụ] Nhiệm vụ đang giữ tạm bị chặn: "Dâng Bảo Kiếm". Đã dừng.', 'stopped'],
  ];
  for (const [mode, phase, outcome] of rows) {
    assert.ok(jobDone(mode, phase), `${mode}: ${phase}`);
    assert.equal(jobOutcome(phase, mode), outcome, phase);
  }
  assert.ok(!jobDone('main_and_side', '⛔ [Nhiệm Vụ Phụ] Game cảnh báo vật phẩm sắp nộp có thể là đồ quý'), 'a quest stop waits for the player');
});

test('four players, one hour of game time each, on the default practice world', async (t) => {
  const stuckLimitMs = defaultStuckMinutes() * MIN;
  const players = [
    { name: 'Tài khoản 1' }, // the bare address: seed 1
    { name: 'Tài khoản 2', seed: 2 },
    { name: 'Tài khoản 3', seed: 3 },
    { name: 'Tài khoản 4', seed: 4 },
  ];
  for (const p of players) {
    await t.test(p.name, async () => {
      const acc = await runVirtualAccount({ ...p, minutes: 60 });
      const report = formatAccount(acc);
      t.diagnostic(report);
      assert.deepEqual(acc.clockErrors, [], 'no timer threw');
      const misses = accountMisses(acc, { stuckLimitMs });
      const recent = acc.phases.slice(-8).map((x) => `    ${(x.at / MIN).toFixed(1)} min ${x.phase.slice(0, 160)}`).join('\n');
      assert.deepEqual(misses, [], `${report}\n  recent phases:\n${recent}`);
    });
  }
});
