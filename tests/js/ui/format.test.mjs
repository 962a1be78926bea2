import { test } from 'node:test';
import assert from 'node:assert/strict';
import { hostLabel, formatGold, shareCode, appendLog, logHint, sidebarStatus, selectorLabel, avatarLetter, skipsLogs, mergeLogs } from '../../../assets/ui/format.js';
import { esc } from '../../../assets/ui/escape.js';

test('escaping covers the five markup characters', () => {
  assert.equal(esc(`<a href="x" title='y'>&</a>`), '&lt;a href=&quot;x&quot; title=&#39;y&#39;&gt;&amp;&lt;/a&gt;');
  assert.equal(esc(null), '');
});

const hostCases = [
  ['https://www.example.com/game', 'example.com'],
  ['http://WWW.Example.com:8080/', 'example.com'],
  ['https://practice.vesk-vip.invalid/', 'practice.vesk-vip.invalid'],
  ['not an address', 'server'],
  ['', 'server'],
];
for (const [url, want] of hostCases) test(`host badge of ${JSON.stringify(url)}`, () => assert.equal(hostLabel(url), want));

test('gold uses Vietnamese grouping', () => {
  assert.equal(formatGold(1234567), '1.234.567');
  assert.equal(formatGold(999), '999');
  assert.equal(formatGold(-12000), '-12.000');
  assert.equal(formatGold(undefined), '0');
});

test('share code drops the gold password and keeps the rest', () => {
  const acc = { id: '2', name: 'A', goldPassword: 'hunter2', settings: { flagIndex: 4 } };
  const code = shareCode(acc);
  assert.ok(!code.includes('hunter2') && !code.includes('goldPassword'));
  assert.deepEqual(JSON.parse(code), { id: '2', name: 'A', settings: { flagIndex: 4 } });
  assert.equal(acc.goldPassword, 'hunter2', 'the page copy keeps its field');
});

test('log list keeps the newest 1000 once it passes 1200', () => {
  const logs = [];
  for (let i = 1; i <= 1201; i++) appendLog(logs, { seq: i });
  assert.equal(logs.length, 1000);
  assert.equal(logs[0].seq, 202);
  for (let i = 1202; i <= 1300; i++) appendLog(logs, { seq: i });
  assert.equal(logs.length, 1099);
  assert.equal(logs.at(-1).seq, 1300);
});

const gapCases = [
  { name: 'the next number', last: 7, seq: 8, want: false },
  { name: 'a number skipped', last: 7, seq: 9, want: true },
  { name: 'a late entry', last: 7, seq: 6, want: false },
  { name: 'nothing seen yet', last: 0, seq: 40, want: false },
  { name: 'an entry without a number', last: 7, seq: undefined, want: false },
];
for (const c of gapCases) test(`missed log messages: ${c.name}`, () => assert.equal(skipsLogs(c.last, { seq: c.seq }), c.want));

const seqs = (list) => list.map((e) => e.seq);
const entries = (...ns) => ns.map((seq) => ({ seq }));
const mergeCases = [
  { name: 'missed entries fill the hole, known ones stay single', page: entries(1, 2, 5), doc: entries(2, 3, 4, 5), last: 5, want: [1, 2, 3, 4, 5] },
  { name: 'entries the page has beyond the document are kept', page: entries(8, 9, 10), doc: entries(7, 8, 9), last: 10, want: [7, 8, 9, 10] },
  { name: 'a restarted launcher replaces the list', page: entries(300, 301), doc: entries(1, 2, 3), last: 301, want: [1, 2, 3] },
  { name: 'a restarted launcher whose numbers the page still holds', page: [{ seq: 2, time: '08:00:00', message: 'cũ' }, { seq: 9 }], doc: [{ seq: 1 }, { seq: 2, time: '09:15:00', message: 'mới' }], last: 9, want: [1, 2] },
  { name: 'an empty launcher list empties the page', page: entries(4, 5), doc: [], last: 5, want: [] },
];
for (const c of mergeCases) test(`merging a state document's logs: ${c.name}`, () => assert.deepEqual(seqs(mergeLogs(c.page, c.doc, c.last)), c.want));

test('merged logs keep the newest 1000 once they pass 1200', () => {
  const page = entries(...Array.from({ length: 1100 }, (_, i) => i + 1));
  const doc = entries(...Array.from({ length: 250 }, (_, i) => i + 1001));
  const merged = mergeLogs(page, doc, 1100);
  assert.equal(merged.length, 1000);
  assert.deepEqual([merged[0].seq, merged.at(-1).seq], [251, 1250]);
});

test('footer hint is cut to 115 characters without splitting an emoji', () => {
  const hint = logHint({ account: 'A', message: '🚀'.repeat(200) });
  assert.equal(Array.from(hint).length, 115);
  assert.ok(hint.startsWith('[A] 🚀'));
  assert.equal(logHint({ account: 'B', message: 'ok' }), '[B] ok');
});

test('sidebar status counts open and running windows', () => {
  assert.deepEqual(sidebarStatus([{}, {}, {}], {}), { live: false, text: 'Sẵn sàng · 3 tài khoản' });
  const workers = { 1: { open: true, running: true }, 2: { open: true, running: false } };
  assert.deepEqual(sidebarStatus([{}, {}, {}], workers), { live: true, text: 'Hoạt động · 2 cửa sổ (1 auto)' });
});

test('selector labels and avatar letters', () => {
  assert.equal(selectorLabel({ name: 'X' }, { open: true, running: true }), 'X (Đang chạy)');
  assert.equal(selectorLabel({ name: 'X' }, { open: true }), 'X (Đang mở)');
  assert.equal(selectorLabel({ name: 'X' }, null), 'X');
  assert.equal(avatarLetter('đức'), 'Đ');
  assert.equal(avatarLetter('  '), 'N');
});
