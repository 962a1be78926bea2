// "⏰ Hẹn giờ" against the real launcher: an entry added in the account dialog and one in the batch
// panel are saved, come back after a reload, and the card and the panel show the next start.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { until, shot, suiteFixture, withLauncherPage } from './launcher_harness.mjs';

const fx = await suiteFixture();
const { skip } = fx;

const TIME = '07:30';
const NAMES = ['CN', 'T2', 'T3', 'T4', 'T5', 'T6', 'T7'];
const two = (n) => String(n).padStart(2, '0');

// An entry on today's weekday only: today when 07:30 is still to come, else a week later.
function expectedNext(now = new Date()) {
  const minutes = now.getHours() * 60 + now.getMinutes();
  if (minutes < 7 * 60 + 30) return `Hôm nay ${TIME}`;
  const d = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 7);
  return `${NAMES[d.getDay()]} ${two(d.getDate())}/${two(d.getMonth() + 1)} ${TIME}`;
}

test('an entry added in the account dialog and the batch panel is saved, reloaded and planned', { skip }, () => withLauncherPage(fx.browser, async ({ launcher, open }) => {
  const { page, dialogs } = await open();
  const today = new Date().getDay() || 7;

  await page.locator('.acc-card [data-act="edit"]').first().click();
  await page.locator('#accSchedule').waitFor();
  await page.locator('#accSchedAdd').click();
  const row = page.locator('#accSchedule .sched-row');
  assert.equal(await row.count(), 1);
  assert.deepEqual(await row.locator('.sched-day').allInnerTexts(), ['T2', 'T3', 'T4', 'T5', 'T6', 'T7', 'CN']);
  await row.locator('[data-role="time"]').fill(TIME);
  for (let d = 1; d <= 7; d++) {
    if (d !== today) await row.locator(`input[data-day="${d}"]`).uncheck();
  }
  await row.locator('[data-role="stop"]').fill('09:15');
  await page.locator('#accSave').click();
  await until(() => launcher.queueFile()?.schedule?.accounts?.['1']?.entries?.length === 1, { what: 'account entry on disk' });
  assert.deepEqual(launcher.queueFile().schedule.accounts['1'].entries[0],
    { id: 'e1', time: TIME, days: [today], action: 'queue', stop: '09:15' });
  const line = `⏰ Lần chạy tới: ${expectedNext()}`;
  await until(async () => (await page.locator('.acc-card .acc-schedule').innerText().catch(() => '')) === line, { what: 'next start on the card' });

  await page.click('#btnBatchToggle');
  await page.locator('#batchSchedAdd').click();
  await page.locator('#batchSchedule [data-role="time"]').fill('21:00');
  await page.locator('#btnBatchSchedSave').click();
  await until(() => launcher.queueFile()?.schedule?.batch?.entries?.length === 1, { what: 'batch entry on disk' });
  assert.equal(launcher.queueFile().schedule.batch.entries[0].action, 'batch');
  // The timed start uses the saved settings: saving the entries saved the form too.
  assert.equal(launcher.queueFile().batch?.filePath, 'nick_phu.txt');
  await until(async () => (await page.locator('#batchSchedNext').innerText()).startsWith('⏰ Lần chạy tới: '), { what: 'next batch start' });

  await page.reload();
  await page.waitForSelector('.acc-card');
  await until(async () => (await page.locator('.acc-card .acc-schedule').innerText().catch(() => '')) === line, { what: 'next start after reload' });
  await page.locator('.acc-card [data-act="edit"]').first().click();
  const back = page.locator('#accSchedule .sched-row');
  await back.waitFor();
  assert.equal(await back.locator('[data-role="time"]').inputValue(), TIME);
  assert.equal(await back.locator('[data-role="stop"]').inputValue(), '09:15');
  for (let d = 1; d <= 7; d++) assert.equal(await back.locator(`input[data-day="${d}"]`).isChecked(), d === today, `day ${d}`);
  await page.locator('#accSchedule').scrollIntoViewIfNeeded();
  await shot(page, 'schedule_account_dialog');
  await page.locator('#accCancel').click();

  await page.click('#btnBatchToggle');
  await until(async () => (await page.locator('#batchSchedule [data-role="time"]').inputValue().catch(() => '')) === '21:00', { what: 'batch entry after reload' });
  await until(async () => (await page.locator('#batchSchedNext').innerText()).startsWith('⏰ Lần chạy tới: '), { what: 'next batch start after reload' });
  await page.locator('#batchSchedule').scrollIntoViewIfNeeded();
  await shot(page, 'schedule_batch_panel');
  assert.deepEqual(dialogs, []);
}));
