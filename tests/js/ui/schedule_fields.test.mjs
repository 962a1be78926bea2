// The timed-runs section's readers: the next start as the user reads it, and the checks made
// before entries go out.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { nextStartText, nextStartLine, scheduleProblem } from '../../../assets/ui/schedule_fields.js';

// Tuesday 2027-01-05, 10:00 local.
const NOW = new Date(2027, 0, 5, 10, 0, 0);

const nextCases = [
  ['today', { day: '2027-01-05', time: '21:00', weekday: 2 }, 'Hôm nay 21:00'],
  ['tomorrow, across a month end too', { day: '2027-01-06', time: '00:05', weekday: 3 }, 'Ngày mai 00:05'],
  ['later: weekday and date', { day: '2027-01-10', time: '08:00', weekday: 7 }, 'CN 10/01 08:00'],
  ['nothing planned', null, ''],
];
for (const [name, next, want] of nextCases) test(`next start: ${name}`, () => assert.equal(nextStartText(next, NOW), want));

test('next start across the year end is tomorrow', () => {
  assert.equal(nextStartText({ day: '2028-01-01', time: '06:00', weekday: 6 }, new Date(2027, 11, 31, 23, 0)), 'Ngày mai 06:00');
});

test('the line says when entries no longer plan a start, and nothing without entries', () => {
  assert.equal(nextStartLine({ entries: [], nextStart: null }), '');
  assert.equal(nextStartLine(null), '');
  assert.equal(nextStartLine({ entries: [{ time: '08:00', days: [1] }], nextStart: null }), '⏰ Hẹn giờ: không còn lần chạy nào');
});

const problemCases = [
  ['a sound list', [{ time: '08:00', days: [1, 7], stop: '09:00' }, { time: '7:05', days: [3] }], ''],
  ['no time', [{ time: '', days: [1] }], 'Hãy nhập giờ bắt đầu cho mỗi lịch hẹn giờ (dạng HH:MM).'],
  ['no weekday', [{ time: '08:00', days: [] }], 'Lịch 08:00 chưa chọn ngày nào trong tuần.'],
  ['stop at the start', [{ time: '08:00', days: [1], stop: '08:00' }], 'Giờ dừng của lịch 08:00 trùng giờ bắt đầu.'],
];
for (const [name, entries, want] of problemCases) test(`entries check: ${name}`, () => assert.equal(scheduleProblem(entries), want));
