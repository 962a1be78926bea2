// Which log lines are technical detail, and what the logs tab and the footer hint make of them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { isTechnicalLog } from '../../../assets/ui/format.js';
import { filterLogs, LOG_LINES_SHOWN } from '../../../assets/ui/logs_tab.js';
import { hintShows } from '../../../assets/ui/footer_hint.js';

const cases = [
  ['🔧 [Chuyển Map] Mã bản đồ: [Đông Huyền Thành] = 9.', true],
  ['  🔧 leading blanks still mark it', true],
  ['🔧 [Chẩn đoán] ❌ a technical line is hidden even when it names an error', true],
  ['🧭 [Chẩn đoán] Bot JS v211 nhận cfg: running=true, runMode=bounty_only', true],
  ['⏳ [Chẩn đoán] Bước auto đang chạy 30 giây', true],
  ['[Chẩn đoán] without an emoji', true],
  ['🧭 [Khám phá NV] Đang giữ ngoài treo thưởng (1): #4009 "A" state=1.', true],
  // Failures and stops stay the player's, whatever their tag.
  ['❌ [Chẩn đoán] Lỗi JS Hook khi chạy việc bounty_only: boom', false],
  ['⛔ [Chẩn đoán] dừng', false],
  // The tag only counts where it names the line's area, not quoted inside a player's sentence.
  ['⛔ [Trừ Ma] Không tra được vòng Trừ Ma. Hãy gửi nhật ký (dòng [Khám phá NV]).', false],
  ['🚀 [Chuyển Map] Dịch chuyển [Đông Huyền Thành] -> [Rừng Sương].', false],
  ['🔩 [Thương Nhân] another tool glyph is not the mark', false],
  ['', false],
  [undefined, false],
];
for (const [message, want] of cases) {
  test(`technical: ${JSON.stringify(message)} -> ${want}`, () => assert.equal(isTechnicalLog(message), want));
}

const entry = (seq, message, accountId = '1') => ({ seq, time: '08:00:00', accountId, account: 'A', message });

test('the logs filter drops technical lines unless asked, before keeping the newest lines', () => {
  const logs = [entry(1, 'đầu tiên')];
  for (let i = 2; i <= LOG_LINES_SHOWN + 50; i++) logs.push(entry(i, `🔧 chi tiết ${i}`));
  logs.push(entry(LOG_LINES_SHOWN + 51, 'cuối cùng'));
  // Hundreds of technical lines do not push the player's lines out of the console.
  assert.deepEqual(filterLogs(logs).map((e) => e.message), ['đầu tiên', 'cuối cùng']);
  const all = filterLogs(logs, { technical: true });
  assert.equal(all.length, LOG_LINES_SHOWN);
  assert.equal(all.at(-1).message, 'cuối cùng');
  // The keyword still applies to what is shown.
  assert.deepEqual(filterLogs(logs, { keyword: 'chi tiết 7' }).map((e) => e.seq), []);
  assert.deepEqual(filterLogs(logs, { keyword: 'chi tiết 7', technical: true }).map((e) => e.seq), [7, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79]);
});

test('the footer hint never shows a technical line', () => {
  for (const [message, want] of [['🔧 chi tiết', false], ['🧭 [Chẩn đoán] Bot JS v2', false], ['✅ Xong', true]]) {
    assert.equal(hintShows(entry(1, message), '1'), want, message);
    assert.equal(hintShows(entry(1, message, 'system'), '1'), want, `launcher: ${message}`);
  }
});
