// What the auto-click boxes read as, and which log lines the console keeps and how it colours them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readWaitMs, readPercent, readRepeat } from '../../../assets/ui/autoclick_tab.js';
import { filterLogs, logTone } from '../../../assets/ui/logs_tab.js';

test('auto-click boxes: waits, percentages and the repeat count', () => {
  const cases = [
    [readWaitMs, ['0', '10', '', 'x', '30', '1000', '4000000', '250.7'], [1000, 30, 1000, 1000, 30, 1000, 3600000, 250]],
    [readPercent, ['150', '-3', '', '12.5', '100'], [100, 0, 0, 12.5, 100]],
    [readRepeat, ['5', '', '-2', 'abc', '0'], [5, 0, 0, 0, 0]],
  ];
  for (const [fn, inputs, want] of cases) assert.deepEqual(inputs.map(fn), want, fn.name);
});

test('log lines: account and keyword filters, the newest 400, colour by marker', () => {
  const logs = Array.from({ length: 500 }, (_, i) => ({ seq: i + 1, accountId: i % 2 ? 'b' : 'a', account: i % 2 ? 'Nick B' : 'Nick A', message: `dòng ${i + 1}` }));
  const all = filterLogs(logs);
  assert.equal(all.length, 400);
  assert.deepEqual([all[0].seq, all.at(-1).seq], [101, 500]);
  assert.equal(filterLogs(logs, { accountId: 'b' }).length, 250);
  assert.deepEqual(filterLogs(logs, { keyword: ' DÒNG 49' }).map((e) => e.seq), [49, 490, 491, 492, 493, 494, 495, 496, 497, 498, 499]);
  assert.equal(filterLogs(logs, { keyword: 'nick a' }).length, 250, 'the account name matches too');
  const tones = [['⛔ dừng', 'err'], ['❌ hỏng', 'err'], ['Lỗi mạng ✅', 'err'], ['✅ xong', 'ok'], ['Hoàn tất', 'ok'], ['⚠️ chú ý', 'warn'], ['⏭ bỏ qua', 'warn'], ['bình thường', '']];
  assert.deepEqual(tones.map(([m]) => logTone(m)), tones.map(([, t]) => t));
});
