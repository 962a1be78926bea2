// The text a log copy carries when there is less to tell than a running window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { logReportText } from '../../../assets/ui/logs_tab.js';

const NOW = new Date(2026, 0, 2, 3, 4, 5);
const acc = (extra) => ({ id: '1', name: 'Acc', gameUrl: 'https://practice.vesk-vip.invalid/#x', queue: [], ...extra });
const line = (accountId, message) => ({ seq: 1, time: '09:00:00', accountId, account: 'x', message });

const cases = [
  {
    name: 'window closed: the saved queue, nothing of the last worker',
    acc: acc({ queue: ['bounty_only', 'plant_only'], queueIndex: 1, queueActive: false }),
    w: null,
    has: ['- Cửa sổ game: Chưa mở\n', '- Địa chỉ game: https://practice.vesk-vip.invalid/\n', '- Hàng đợi: 2 việc, chưa chạy: '],
    not: ['Nhân vật', 'Bước hiện tại', 'Kết quả gần đây'],
  },
  {
    name: 'open, outside the world, no queue, a stuck stop and a failed login',
    acc: acc(),
    w: { open: true, pid: 7, inWorld: false, running: false, loginFailed: true, stuck: { job: 'plant_only', phase: '⛔ [Kẹt] 15 phút' } },
    has: ['- Trong thế giới: không\n', '- Bước hiện tại: Đang nghỉ\n', '- Hàng đợi: trống\n', '- Đăng nhập: tự đăng nhập thất bại\n', '⛔ [Kẹt] 15 phút'],
    not: ['Nhân vật', '#x'],
  },
  {
    name: 'no line of this account yet',
    acc: acc(),
    w: null,
    logs: [line('2', 'của nick khác'), line('system', 'của launcher')],
    has: ['Nhật ký (0 dòng mới nhất):\n'],
    not: ['của nick khác', 'của launcher'],
  },
];

for (const c of cases) {
  test(`log copy: ${c.name}`, () => {
    const text = logReportText(c.acc, c.w, c.logs || [], { now: NOW, version: 'v2.16.0' });
    assert.ok(text.startsWith('Vesk VIP v2.16.0 · Nhật ký của "Acc" · sao chép lúc 02/01/2026 03:04:05\n'), text);
    for (const want of c.has) assert.ok(text.includes(want), `${JSON.stringify(want)} in:\n${text}`);
    for (const bad of c.not) assert.ok(!text.includes(bad), `no ${JSON.stringify(bad)} in:\n${text}`);
  });
}
