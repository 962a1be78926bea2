// The assistant tab against the real launcher: queue editing, filters, run buttons and their commands.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { until, shot, suiteFixture, withLauncherPage } from './launcher_harness.mjs';

const fx = await suiteFixture();
const { skip } = fx;

/** A fresh launcher with its page on the assistant tab. */
function withAssistant(fn) {
  return withLauncherPage(fx.browser, async ({ launcher, open, worker }) => {
    const ctx = await open();
    await ctx.page.locator('[data-tab=assistant]').click();
    await fn({
      launcher,
      ...ctx,
      worker,
      // The queue as the file on disk holds it.
      storedQueue: async () => launcher.queueFile()?.windows?.['1']?.queue ?? null,
    });
  });
}

const tick = (page, id) => page.locator(`[data-tick="${id}"]`);
const positions = (page) => page.locator('.job-card.queued').evaluateAll((cards) =>
  cards.map((c) => [c.dataset.job, c.querySelector('.job-pos')?.textContent]));

test('ticking builds the queue in tick order, saves it and renumbers after an untick', { skip }, () => withAssistant(async ({ page, storedQueue }) => {
  assert.equal(await page.locator('#queueSummary').innerText(), '2 việc: 1. Nhiệm vụ chính / phụ - 2. Nhiệm vụ treo thưởng');
  await page.locator('#btnClearQueue').click();
  await until(async () => (await storedQueue())?.length === 0, { what: 'cleared queue saved' });
  assert.equal(await page.locator('#queueSummary').innerText(), 'Chưa chọn mục nào — tick chọn các trợ thủ bên dưới để chạy theo thứ tự');
  assert.equal(await page.locator('#btnRunQueue').innerText(), '▶ Chạy 0 mục');

  for (const id of ['combo', 'herb_only', 'bounty_only']) await tick(page, id).check();
  await tick(page, 'combo').uncheck();
  await until(async () => (await storedQueue())?.join() === 'herb_only,bounty_only', { what: 'queue saved in order' });
  assert.deepEqual(await positions(page), [['bounty_only', '2'], ['herb_only', '1']]);
  assert.equal(await page.locator('#btnToggleSelectedOnly').innerText(), '✨ Đã chọn (2)');
  assert.equal(await page.locator('#btnRunQueue').innerText(), '▶ Chạy 2 mục');

  // A partly queued group appends its missing jobs after the existing queue.
  const questGroup = page.locator('.job-group').first();
  assert.equal(await questGroup.locator('.group-name').innerText(), '📜 Nhiệm vụ · 4 mục ✓1');
  await questGroup.locator('[data-group]').click();
  await until(async () => (await storedQueue())?.join() === 'herb_only,bounty_only,main_and_side,tru_ma_only,than_tu_only', { what: 'group appended' });
  assert.equal(await questGroup.locator('[data-group]').innerText(), '☐ Bỏ chọn nhóm');
  await questGroup.locator('[data-group]').click();
  await until(async () => (await storedQueue())?.join() === 'herb_only', { what: 'group removed' });
  await shot(page, 'assistant_queue');
}));

test('quick successive ticks all land, in order, in the launcher and on the page', { skip }, () => withAssistant(async ({ page, storedQueue }) => {
  const ids = ['combo', 'xcds_only', 'merchant_only', 'herb_only', 'plant_only', 'fishing_only'];
  await page.evaluate((list) => {
    for (const id of list) document.querySelector(`[data-tick="${id}"]`).click();
  }, ids);
  const want = ['main_and_side', 'bounty_only', ...ids];
  await until(async () => (await storedQueue())?.join() === want.join(), { what: 'every tick saved' });
  await page.waitForTimeout(1500); // let the launcher's change events settle
  assert.deepEqual(await storedQueue(), want);
  const shown = await page.locator('.job-card.queued').evaluateAll((cards) =>
    cards.map((c) => [c.querySelector('.job-pos').textContent, c.dataset.job]).sort((a, b) => a[0] - b[0]).map((x) => x[1]));
  assert.deepEqual(shown, want);
}));

test('search reaches descriptions, the selected-only filter shows queued jobs, and folding works', { skip }, () => withAssistant(async ({ page }) => {
  const visible = () => page.locator('.job-card').evaluateAll((cards) => cards.map((c) => c.dataset.job));
  await page.locator('#jobSearchInput').fill('hàng chờ ẩn');
  assert.deepEqual(await visible(), ['xcds_only']);
  await page.locator('#jobSearchInput').fill('không có việc này');
  assert.equal(await page.locator('#jobCards').innerText(), 'Không tìm thấy trợ thủ phù hợp bộ lọc.');
  await page.locator('#jobSearchInput').fill('');
  await page.locator('#btnToggleSelectedOnly').click();
  assert.deepEqual(await visible(), ['main_and_side', 'bounty_only']);
  await page.locator('#btnToggleSelectedOnly').click();
  assert.equal((await visible()).length, 19);

  // main_and_side starts unfolded; "Thu gọn hết" folds all, then unfolds all.
  assert.equal(await page.locator('.job-card.expanded').count(), 1);
  await page.locator('#btnCollapseAll').click();
  assert.equal(await page.locator('.job-card.expanded').count(), 0);
  await page.locator('#btnCollapseAll').click();
  assert.equal(await page.locator('.job-card.expanded').count(), 19);
  await page.locator('#btnCollapseAll').click();
  await page.locator('.job-card[data-job="combo"] .job-title').click();
  assert.deepEqual(await page.locator('.job-card.expanded').evaluateAll((c) => c.map((x) => x.dataset.job)), ['combo']);
  assert.equal(await page.locator('.job-card[data-job="combo"] .gear').innerText(), '⚙▴');
  assert.equal(await tick(page, 'combo').isChecked(), false, 'clicking the title folds without ticking');
}));

test('run button: alert on an empty queue; start, stop and next reach the worker; play buttons run one job', { skip }, () => withAssistant(async ({ launcher, page, dialogs, worker, storedQueue }) => {
  await page.locator('#btnClearQueue').click();
  await until(async () => (await storedQueue())?.length === 0, { what: 'cleared' });
  await page.locator('#btnRunQueue').click();
  await until(() => dialogs.length === 1, { what: 'alert' });
  assert.equal(dialogs[0].message, 'Hãy tick chọn ít nhất 1 mục công việc bên dưới trước khi bấm Chạy!');

  const acc = (await launcher.api('/api/state')).accounts[0];
  const w = await worker(acc);
  await until(async () => (await page.locator('#assistLivePhase').innerText()) === 'Đang mở game', { what: 'open phase pill' });
  await tick(page, 'xcds_only').check();
  await tick(page, 'bounty_only').check();
  await page.locator('#btnRunQueue').click();
  const start = await until(() => w.actions().find((s) => s.action === 'start_queue'), { what: 'start_queue' });
  assert.deepEqual(start.account.queue, ['xcds_only', 'bounty_only'], 'the worker gets the saved queue');

  w.setStatus({ running: true, foregroundRunning: true, queueActive: true, activeMode: 'xcds_only', phase: 'Đang giải bàn' });
  await until(async () => (await page.locator('#btnRunQueue').innerText()) === '■ Dừng (2 mục)', { what: 'stop look' });
  assert.equal(await page.locator('#btnNextJob').isVisible(), true);
  assert.equal(await page.locator('#assistLivePhase').innerText(), 'Đang giải bàn');
  const play = page.locator('[data-play="xcds_only"]');
  assert.equal(await play.innerText(), '■');
  assert.equal(await play.getAttribute('title'), 'Dừng việc này');
  assert.equal(await page.locator('[data-play="bounty_only"]').innerText(), '▶');
  await shot(page, 'assistant_running');

  await page.locator('#btnNextJob').click();
  await until(() => w.actions().some((s) => s.action === 'next_job'), { what: 'next_job' });
  await play.click();
  const stopOne = await until(() => w.actions().find((s) => s.action === 'stop_single'), { what: 'stop_single' });
  assert.equal(stopOne.mode, 'xcds_only');
  await page.locator('[data-play="herb_only"]').click();
  const runOne = await until(() => w.actions().find((s) => s.action === 'run_single'), { what: 'run_single' });
  assert.equal(runOne.mode, 'herb_only');
  await page.locator('#btnRunQueue').click();
  await until(() => w.actions().some((s) => s.action === 'stop_all'), { what: 'stop_all' });
}));

test('the save button stores the queue and names the account in the footer', { skip }, () => withAssistant(async ({ launcher, page }) => {
  await launcher.api('/api/account/save', { ...(await launcher.api('/api/state')).accounts[0], name: 'Nick "A"' });
  await until(async () => (await page.locator('#assistAccSelect option:checked').innerText()) === 'Nick "A"', { what: 'renamed in the selector' });
  await page.locator('#btnSaveQueue').click();
  await until(async () => (await page.locator('#footerLiveHint').innerText()) === '💾 Đã lưu cấu hình Trợ thủ cho "Nick "A"".', { what: 'save hint' });
}));

test('choosing an account in one tab selects it in every tab', { skip }, () => withAssistant(async ({ launcher, page }) => {
  const { account } = await launcher.api('/api/account/save', { id: '', name: 'Nick Hai', queue: ['herb_only'] });
  await until(() => page.locator(`#assistAccSelect option[value="${account.id}"]`).count(), { what: 'option for the new account' });
  await page.locator('[data-tab=overview]').click();
  await page.locator('#overviewAccSelect').selectOption(account.id);
  assert.equal(await page.locator('.ov-card h3').first().innerText(), '🧭 Trạng thái trực tiếp — Nick Hai');
  await page.locator('[data-tab=assistant]').click();
  assert.equal(await page.locator('#assistAccSelect').inputValue(), account.id);
  assert.equal(await page.locator('#queueSummary').innerText(), '1 việc: 1. Hái Thuốc');
  assert.equal(await tick(page, 'herb_only').isChecked(), true);
  await page.locator('[data-tab=accounts]').click();
  assert.equal(await page.locator('.acc-card.selected').getAttribute('data-id'), account.id);
  assert.equal(await page.locator('#accSummarySelected').innerText(), 'Đang chọn: Nick Hai');
}));
