import test from 'node:test';
import assert from 'node:assert/strict';
import { botInWorld, runStep } from './practice_fixture.mjs';

const TOWER = 'Tháp Ảo Ảnh 20 tầng mở mỗi ngày, hãy chơi đến tầng 20 để nhận thưởng lớn!';
const RUN = { running: true, runMode: 'bounty_only' };
const towerBoxes = (ws) => ws.alert.boxes.filter((b) => b.text === TOWER);

test('a tower popup already on screen stays while stopped and is closed while running', async () => {
  const ctx = await botInWorld({ params: { tower: 1 } });
  ctx.bot.stepBounty = async () => 'bounty';
  const ws = ctx.ws();
  assert.equal(towerBoxes(ws).length, 1, 'the practice world shows its tower popup on entering');
  const stopped = await runStep(ctx, { running: false, runMode: 'bounty_only' });
  assert.equal(towerBoxes(ws).length, 1);
  assert.ok(!stopped.logs.some((l) => l.startsWith('🗼')));
  const r = await runStep(ctx, RUN);
  assert.equal(towerBoxes(ws).length, 0);
  assert.ok(r.logs.includes('🗼 [Popup Sự Kiện] Đã đóng popup sự kiện tháp 20 tầng đang hiện sẵn (lần 1), tiếp tục nhiệm vụ treo thưởng.'));
});

test('beside a gold confirmation only the tower popup is hidden', async () => {
  const ctx = await botInWorld({ params: { tower: 1 } });
  ctx.bot.stepBounty = async () => 'bounty';
  const ws = ctx.ws();
  const gold = ws.alert.confirm('Dùng 1.000 vàng để dịch chuyển tới [Rừng Trúc]?', () => {}, () => {});
  const r = await runStep(ctx, RUN);
  assert.ok(ws.alert.boxes.includes(gold), 'the gold box must stay for the user');
  assert.notEqual(gold.node.active, false);
  const tower = ws.alert.boxes.find((b) => b.text === TOWER);
  assert.ok(!tower || tower.node.active === false, 'the tower popup is hidden');
  assert.ok(r.logs.some((l) => l.startsWith('🗼 [Popup Sự Kiện] Đã đóng popup')));
});

test('new tower popups are swallowed while running; the log is throttled', async () => {
  const ctx = await botInWorld();
  const { bot, clock } = ctx;
  bot.stepBounty = async () => 'bounty';
  await runStep(ctx, RUN);
  const ws = ctx.ws();
  let okPressed = 0;
  for (let i = 0; i < 10; i++) {
    ws.alert.info(TOWER, () => { okPressed++; });
    await clock.advance(500);
  }
  assert.equal(okPressed, 10, 'each popup is answered as if OK was pressed');
  assert.equal(towerBoxes(ws).length, 0);
  const r = await runStep(ctx, RUN);
  const lines = r.logs.filter((l) => l.startsWith('🗼'));
  assert.deepEqual(lines, [
    '🗼 [Popup Sự Kiện] Đã tự đóng popup sự kiện tháp 20 tầng (lần 1), tiếp tục nhiệm vụ treo thưởng.',
    '🗼 [Popup Sự Kiện] Đã tự đóng popup sự kiện tháp 20 tầng (lần 10), tiếp tục nhiệm vụ treo thưởng.',
  ]);
  await clock.advance(3_000);
  ws.alert.info(TOWER, () => {});
  assert.equal((await runStep(ctx, RUN)).logs.filter((l) => l.startsWith('🗼')).length, 1, 'one 3 s later is logged');

  // Stopped: the game shows it as usual.
  await runStep(ctx, { running: false, runMode: 'bounty_only' });
  ws.alert.info(TOWER, () => {});
  assert.equal(towerBoxes(ws).length, 1);
});

test('popups about gold, passwords or rewards are never taken for the tower popup', async () => {
  const ctx = await botInWorld();
  const { bot } = ctx;
  bot.__goldCfg = { running: true };
  const cases = [
    [TOWER, true],
    ['<b>Tầng này đã đóng</b>, hãy chiến lại vào ngày mai', true],
    ['Tháp 20 tầng mở mỗi ngày: nhập mật khẩu để nhận', false],
    ['Tháp 20 tầng: chơi lại tốn 100 vàng?', false],
    ['Tháp 20 tầng: chơi đến cuối để chọn thưởng', false],
    ['Tháp 20 tầng: phần thưởng mỗi ngày', false],
    ['Mỗi ngày một lần', false],
  ];
  for (const [text, closes] of cases) assert.equal(bot.handleTowerEventPopup(text, () => {}), closes, text);
});
