// The launcher page against the real launcher: account cards, sharing, deletion, import, live worker state.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, until, shot, killWorkers, suiteFixture, withLauncherPage } from './launcher_harness.mjs';

const fx = await suiteFixture();
const { skip } = fx;
const withPage = (fn) => withLauncherPage(fx.browser, fn);

const cardOf = (page, id) => page.locator(`.acc-card[data-id="${id}"]`);

test('a name carrying markup and quotes shows as text everywhere it appears', { skip }, () => withPage(async ({ launcher, open }) => {
  const name = `<img src=x onerror="window.__xss=1"> Nick <b>"2"</b> & 'x'`;
  const saved = await launcher.api('/api/account/save', { id: '', name, gameUrl: 'https://www.example.com/game' });
  assert.equal(saved.ok, true);
  const id = saved.account.id;
  const { page, dialogs } = await open();
  await until(() => page.locator('.acc-card').count().then((n) => n === 2), { what: 'two cards' });

  const card = cardOf(page, id);
  assert.equal(await card.locator('.acc-name').innerText(), name);
  assert.equal(await card.locator('.acc-name *').count(), 0, 'markup in a name stays text');
  assert.deepEqual(await card.locator('.badge').allInnerTexts(), ['example.com']);
  assert.equal(await card.locator('.avatar').innerText(), '<');
  assert.deepEqual(await cardOf(page, '1').locator('.badge').allInnerTexts(), ['practice.vesk-vip.invalid', 'dùng gần nhất']);

  await card.click();
  assert.equal(await page.locator('#accSummarySelected').innerText(), `Đang chọn: ${name}`);
  await page.locator('[data-tab=overview]').click();
  assert.equal(await page.locator('.ov-card h3').first().innerText(), `🧭 Trạng thái trực tiếp — ${name}`);
  await page.locator('[data-tab=assistant]').click();
  assert.equal(await page.locator('#assistAccSelect option:checked').innerText(), name);
  await page.locator('[data-tab=logs]').click();
  assert.deepEqual(await page.locator('#logFilter option').allInnerTexts(), ['Tất cả tài khoản', 'Tài khoản 1', name]);
  await page.locator('[data-tab=accounts]').click();
  await card.locator('[data-act=edit]').click();
  assert.equal(await page.locator('#modalTitle').innerText(), `Cài đặt — ${name}`);
  assert.equal(await page.locator('#accName').inputValue(), name);
  await page.locator('#accCancel').click();
  await card.locator('[data-act=delete]').click();
  await until(() => dialogs.length === 1, { what: 'confirm' });
  assert.equal(dialogs[0].message, `Xóa "${name}" khỏi danh sách?`);
  assert.equal(await page.evaluate(() => window.__xss), undefined, 'no markup from a name ever ran');
  await shot(page, 'accounts_cards');
}));

test('a share code carries the account without its gold password and imports as a new account', { skip }, () => withPage(async ({ launcher, open }) => {
  const source = (await launcher.api('/api/account/save', {
    id: '', name: 'Nick Vàng', goldPassword: 'hunter2', goldLimit: 5000, queue: ['herb_only', 'combo'],
  })).account;
  const { page } = await open();
  await until(() => cardOf(page, source.id).count(), { what: 'source card' });
  await cardOf(page, source.id).locator('[data-act=share]').click();
  await until(async () => (await page.locator('#footerLiveHint').innerText()).startsWith('📋'), { what: 'share hint' });
  assert.equal(await page.locator('#footerLiveHint').innerText(), '📋 Đã sao chép cấu hình chia sẻ của "Nick Vàng" vào bộ nhớ tạm!');
  const code = await page.evaluate(() => navigator.clipboard.readText());
  assert.ok(!code.includes('goldPassword') && !code.includes('hunter2'), code);
  assert.equal(JSON.parse(code).id, source.id);

  await page.locator('#btnImportShare').click();
  await page.locator('#importCode').fill(code);
  await page.locator('#importOk').click();
  await until(() => page.locator('.acc-card').count().then((n) => n === 3), { what: 'imported card' });
  const windows = launcher.queueFile().windows;
  const copy = Object.values(windows).find((a) => a.name === 'Nick Vàng' && a.id !== source.id);
  assert.ok(copy, 'a new account with a fresh id');
  assert.deepEqual(copy.queue, ['herb_only', 'combo']);
  assert.equal(copy.goldLimit, 5000);
  assert.ok(!copy.goldPassword, 'the copy has no gold password');
  assert.ok(windows[source.id].goldPassword, 'the source keeps its own');
}));

test('an "accounts" event from another tab refreshes the list', { skip }, () => withPage(async ({ launcher, open }) => {
  const { page } = await open();
  const other = await openPage(fx.browser, launcher);
  try {
    await other.page.locator('#btnAddAccount').click();
    await other.page.locator('#accName').fill('Nick từ tab khác');
    await other.page.locator('#accSave').click();
    await until(async () => (await page.locator('.acc-card .acc-name').allInnerTexts()).includes('Nick từ tab khác'), { what: 'new card in the first tab' });
    const id = await page.locator('.acc-card').nth(1).getAttribute('data-id');
    await other.page.locator(`.acc-card[data-id="${id}"] [data-act=delete]`).click();
    await until(() => cardOf(page, id).count().then((n) => n === 0), { what: 'card gone from the first tab' });
    assert.deepEqual(other.errors, []);
  } finally {
    await other.context.close();
  }
}));

test('deleting keeps the last account and asks before removing another', { skip }, () => withPage(async ({ launcher, open }) => {
  const { page, dialogs, posts } = await open();
  await cardOf(page, '1').locator('[data-act=delete]').click();
  await until(() => dialogs.length === 1, { what: 'alert' });
  assert.deepEqual(dialogs[0], { type: 'alert', message: 'Cần giữ lại ít nhất 1 tài khoản.' });
  await page.locator('#btnCopyAll').click();
  await page.waitForTimeout(200);
  assert.equal(dialogs.length, 1, 'copy to all with one account asks nothing');
  assert.deepEqual(posts.map((p) => p.path), [], 'nothing sent');
  assert.equal((await launcher.api('/api/state')).accounts.length, 1);

  const { account } = await launcher.api('/api/account/save', { id: '', name: 'Nick 2' });
  await until(() => cardOf(page, account.id).count(), { what: 'card from the accounts event' });
  await cardOf(page, account.id).locator('[data-act=delete]').click();
  await until(() => cardOf(page, account.id).count().then((n) => n === 0), { what: 'card removed' });
  assert.deepEqual(dialogs[1], { type: 'confirm', message: 'Xóa "Nick 2" khỏi danh sách?' });
  assert.deepEqual((await launcher.api('/api/state')).accounts.map((a) => a.id), ['1']);
}));

test('copy to all asks with the target count and copies the queue', { skip }, () => withPage(async ({ launcher, open }) => {
  await launcher.api('/api/account/save', { id: '', name: 'B', queue: [] });
  await launcher.api('/api/account/save', { id: '', name: 'C', queue: ['herb_only'] });
  const { page, dialogs } = await open();
  await page.locator('#btnCopyAll').click();
  await until(async () => (await launcher.api('/api/state')).accounts.every((a) => a.queue.join() === 'main_and_side,bounty_only'), { what: 'queues copied' });
  assert.deepEqual(dialogs, [{ type: 'confirm', message: 'Sao chép toàn bộ hàng đợi & cài đặt Trợ thủ của "Tài khoản 1" sang 2 tài khoản còn lại?' }]);
}));

test('import by share code: a bad code keeps the dialog, a good one adds an account with a new id', { skip }, () => withPage(async ({ launcher, open }) => {
  const { page, dialogs } = await open();
  await page.locator('#btnImportShare').click();
  assert.equal(await page.locator('#modalTitle').innerText(), 'Thêm tài khoản bằng mã chia sẻ');
  await page.locator('#importCode').fill('{not json');
  await page.locator('#importOk').click();
  await until(() => dialogs.length === 1, { what: 'alert' });
  assert.equal(dialogs[0].message, 'Mã chia sẻ không đúng định dạng JSON cấu hình Vesk VIP.');
  assert.equal(await page.locator('#modalBackdrop').isVisible(), true);

  await page.locator('#importCode').fill(JSON.stringify({ id: '1', name: 'Nick chia sẻ', queue: ['combo', 'no_such_job'] }));
  await page.locator('#importOk').click();
  await until(() => page.locator('.acc-card').count().then((n) => n === 2), { what: 'imported card' });
  assert.equal(await page.locator('#modalBackdrop').isVisible(), false);
  const accounts = (await launcher.api('/api/state')).accounts;
  const imported = accounts.find((a) => a.name === 'Nick chia sẻ');
  assert.notEqual(imported.id, '1');
  assert.deepEqual(imported.queue, ['combo']);
}));

test('a live worker shows on its card, in the sidebar and overview, and receives the card commands', { skip }, () => withPage(async ({ launcher, open, worker }) => {
  const acc = (await launcher.api('/api/state')).accounts[0];
  const w = await worker(acc, {
    running: true, foregroundRunning: true, queueActive: true, activeMode: 'bounty_only',
    phase: 'Đang đánh quái Sói Xám (3/10)', charName: 'KiếmKhách', charLevel: 57, charGold: 1234567,
    stats: { xcds: { roundToday: 3, highestScore: 98231, boardScore: 1200, leftNum: 12, asciiBoard: 'A B\nB A' } },
  });
  const { page } = await open();
  const card = cardOf(page, acc.id);
  await until(() => card.locator('.badge-pink').count(), { what: 'running badge' });
  assert.deepEqual(await card.locator('.badge').allInnerTexts(), ['KiếmKhách · Cấp 57', 'dùng gần nhất', 'Đang chạy auto']);
  assert.equal(await card.locator('.acc-sub').innerText(), '🧭 Đang đánh quái Sói Xám (3/10)');
  assert.equal(await page.locator('#heroRunMain').innerText(), 'ĐANG CHẠY');
  assert.equal(await page.locator('#sidebarStatusText').innerText(), 'Hoạt động · 1 cửa sổ (1 auto)');
  assert.equal(await page.locator('#accSummaryRunning').innerText(), 'Đang chạy 1/1 game');
  await shot(page, 'accounts_running');

  await card.getByText('■ Dừng').click();
  await until(() => w.actions().some((s) => s.action === 'stop_all'), { what: 'stop_all at the worker' });
  await card.locator('[data-act=focus]').click();
  await until(() => w.actions().some((s) => s.action === 'focus_window'), { what: 'focus_window at the worker' });

  w.setStatus({ running: false, foregroundRunning: false, queueActive: false, phase: '' });
  await until(async () => (await card.locator('.acc-sub').innerText()) === 'Đã mở cửa sổ game · Sẵn sàng', { what: 'idle card' });
  assert.equal(await card.locator('[data-act=run]').innerText(), '▶ Chạy Auto');
  assert.equal(await page.locator('#heroRunMain').innerText(), 'BẬT TRỢ THỦ');

  await page.locator('[data-tab=overview]').click();
  const live = page.locator('.ov-card').first();
  assert.match(await live.innerText(), /Đang mở \(PID \d+\)/);
  assert.match(await live.innerText(), /KiếmKhách \(Cấp 57\)/);
  assert.match(await live.innerText(), /1\.234\.567/);
  assert.match(await live.innerText(), /Đang nghỉ/);
  assert.equal(await page.locator('.ascii-board').innerText(), 'A B\nB A');
  await shot(page, 'overview_live');

  await w.close();
  await page.locator('[data-tab=accounts]').click();
  await until(() => card.locator('[data-act=launch]').count(), { what: 'closed card' });
  assert.equal(await page.locator('#sidebarStatusText').innerText(), 'Sẵn sàng · 1 tài khoản');
}));

test('opening a game window: the card and the hero button ask the launcher, and its log line reaches the footer', { skip }, () => withPage(async ({ launcher, open }) => {
  const { page, posts } = await open();
  await cardOf(page, '1').locator('[data-act=launch]').click();
  const hint = '[Tài khoản 1] 🚀 Đang khởi chạy cửa sổ game riêng cho Tài khoản 1...';
  await until(async () => (await page.locator('#footerLiveHint').innerText()) === hint, { what: 'launch log in the footer' });
  assert.deepEqual(posts.find((p) => p.path === '/api/worker/launch').body, { accountId: '1' });
  await killWorkers(launcher.base);

  await until(async () => (await page.locator('#heroRunMain').innerText()) === 'VÀO GAME', { what: 'window closed again', timeout: 15000 });
  await page.locator('#heroRunBtn').click();
  await until(() => posts.filter((p) => p.path === '/api/worker/launch').length === 2, { what: 'hero launch' });
  assert.deepEqual(posts.filter((p) => p.path === '/api/worker/launch')[1].body, { accountId: '1', startAction: 'start_queue' });
  await killWorkers(launcher.base);
}));

test('quick cards: export needs an open window, then reaches it and shows the logs; "Đổi Server" edits the selected account', { skip }, () => withPage(async ({ launcher, open, worker }) => {
  const { page, dialogs } = await open();
  await page.locator('#quickExport').click();
  await until(() => dialogs.length === 1, { what: 'alert' });
  assert.equal(dialogs[0].message, "Cửa sổ game của tài khoản này chưa mở. Hãy bấm 'Vào game' trước.");
  assert.equal(await page.locator('#tab-accounts').isVisible(), true, 'stays on the accounts tab');

  const acc = (await launcher.api('/api/state')).accounts[0];
  const w = await worker(acc);
  await until(() => cardOf(page, acc.id).locator('[data-act=close]').count(), { what: 'open card' });
  await page.locator('#quickExport').click();
  await until(() => page.locator('#tab-logs').isVisible(), { what: 'logs tab' });
  assert.ok(w.actions().some((s) => s.action === 'export_items'));

  await page.locator('#quickServer').click();
  assert.equal(await page.locator('#modalTitle').innerText(), 'Cài đặt — Tài khoản 1');
  await page.locator('#accCancel').click();
  assert.equal(await page.locator('#modalBackdrop').isVisible(), false);
}));

test('account dialog saves fields, navigates an open window only when its address changed', { skip }, () => withPage(async ({ launcher, open, worker }) => {
  const saved = await launcher.api('/api/account/save', { id: '', name: 'Nick B', goldPassword: 'hunter2' });
  const id = saved.account.id;
  const { page, posts } = await open();
  await until(() => cardOf(page, id).count(), { what: 'card' });

  // Window closed: the address changes without a navigate command.
  await cardOf(page, id).locator('[data-act=edit]').click();
  assert.equal(await page.locator('#modalTitle').innerText(), 'Cài đặt — Nick B');
  assert.equal(await page.locator('#accPreset option:checked').innerText(), 'Thế giới luyện tập');
  await page.locator('#accName').fill('  Nick Mới  ');
  await page.locator('#accPreset').selectOption('custom');
  await page.locator('#accUrl').fill('game.example.org');
  await page.locator('#accLine').selectOption('3');
  await page.locator('#accGoldLimit').fill('-5');
  assert.equal(await page.locator('label:has(#accRamLimit) > span').innerText(), 'Giới hạn RAM mỗi cửa sổ (MB)');
  assert.equal(await page.locator('#accRamLimit').inputValue(), '0');
  await page.locator('#accRamLimit').fill('300');
  await page.locator('#accMute').uncheck();
  await page.locator('#accSave').click();
  await until(async () => (await cardOf(page, id).locator('.acc-name').innerText()) === 'Nick Mới', { what: 'renamed card' });
  let stored = (await launcher.api('/api/state')).accounts.find((a) => a.id === id);
  assert.equal(stored.gameUrl, 'https://game.example.org/');
  assert.equal(stored.goldLimit, 0);
  assert.equal(stored.ramLimitMb, 300);
  assert.equal(stored.settings.preferredLineId, 3);
  assert.equal(stored.settings.muteAudio, false);
  assert.equal(stored.settings.autoReconnect, true);
  assert.ok(stored.goldPassword !== 'hunter2', 'the API never answers the password in the clear');
  assert.deepEqual(posts.filter((p) => p.path === '/api/worker/action'), [], 'no command for a closed window');

  // Window open: saving with an unchanged password field keeps the stored password, and a new address navigates.
  const w = await worker(stored);
  await until(() => cardOf(page, id).locator('[data-act=close]').count(), { what: 'open card' });
  await cardOf(page, id).locator('[data-act=edit]').click();
  await page.locator('#accPreset').selectOption('0');
  assert.equal(await page.locator('#accUrl').inputValue(), 'https://practice.vesk-vip.invalid/');
  await page.locator('#accSave').click();
  const nav = await until(() => w.actions().find((s) => s.action === 'navigate'), { what: 'navigate' });
  assert.equal(nav.url, 'https://practice.vesk-vip.invalid/');
  const refresh = w.syncs.filter((s) => !s.action && s.account).at(-1);
  assert.equal(refresh.account.goldPassword, 'hunter2', 'the worker still gets the stored password');
  const before = w.actions().length;
  await cardOf(page, id).locator('[data-act=edit]').click();
  await page.locator('#accName').fill('Nick Mới 2');
  await page.locator('#accSave').click();
  await until(async () => (await cardOf(page, id).locator('.acc-name').innerText()) === 'Nick Mới 2', { what: 'renamed again' });
  assert.equal(w.actions().length, before, 'no navigate when the address stayed');

  // Typing into the masked field replaces the password rather than extending the mask.
  await cardOf(page, id).locator('[data-act=edit]').click();
  await page.locator('#accGoldPw').click();
  await page.locator('#accGoldPw').pressSequentially('mk-moi');
  await page.locator('#accSave').click();
  await until(() => w.syncs.filter((s) => !s.action && s.account).at(-1)?.account.goldPassword === 'mk-moi', { what: 'the new password at the worker' });
}));

test('a new account from the toolbar starts from the selected account and gets selected', { skip }, () => withPage(async ({ launcher, open }) => {
  const { page } = await open();
  await page.locator('#btnAddAccount').click();
  assert.equal(await page.locator('#modalTitle').innerText(), 'Thêm tài khoản mới');
  assert.equal(await page.locator('#accName').inputValue(), 'Tài khoản 2');
  await page.locator('#accSave').click();
  await until(() => page.locator('.acc-card').count().then((n) => n === 2), { what: 'new card' });
  const created = (await launcher.api('/api/state')).accounts.find((a) => a.id !== '1');
  assert.deepEqual(created.queue, ['main_and_side', 'bounty_only']);
  assert.equal(created.settings.preferredLineId, -1);
  assert.ok(Object.keys(created.settings).length > 100, 'the launcher filled in the defaults');
  await until(async () => (await page.locator('.acc-card.selected').getAttribute('data-id')) === created.id, { what: 'selected' });
  assert.equal(await page.locator('#accSummarySelected').innerText(), 'Đang chọn: Tài khoản 2');
}));

test('the account note is edited in the dialog, shown on the card and stored', { skip }, () => withPage(async ({ launcher, open }) => {
  const { page } = await open();
  const card = cardOf(page, '1');
  assert.equal(await card.locator('.acc-note').count(), 0, 'no note line without a note');
  const note = 'Nick phụ <b>farm</b> & "đêm"';
  await card.locator('[data-act=edit]').click();
  assert.equal(await page.locator('#accNote').inputValue(), '');
  await page.locator('#accNote').fill(`  ${note}\n`);
  await page.locator('#accSave').click();
  await until(() => card.locator('.acc-note').count(), { what: 'note on the card' });
  assert.equal(await card.locator('.acc-note').innerText(), `📝 ${note}`);
  assert.equal(await card.locator('.acc-note *').count(), 0, 'markup in a note stays text');
  assert.equal(launcher.queueFile().windows['1'].note, note);

  await card.locator('[data-act=edit]').click();
  assert.equal(await page.locator('#accNote').inputValue(), note);
  await page.locator('#accNote').fill('');
  await page.locator('#accSave').click();
  await until(() => card.locator('.acc-note').count().then((n) => n === 0), { what: 'note gone from the card' });
  assert.ok(!launcher.queueFile().windows['1'].note, 'an emptied note is stored empty');
}));

test('a share code on a custom server keeps its address and says so', { skip }, () => withPage(async ({ launcher, open }) => {
  const { page } = await open();
  const code = JSON.stringify({ name: 'Nick Lạ', gameUrl: 'https://game.other.example/play' });
  await page.locator('#btnImportShare').click();
  await page.locator('#importCode').fill(code);
  await page.locator('#importOk').click();
  await until(() => page.locator('.acc-card').count().then((n) => n === 2), { what: 'imported card' });
  await until(async () => (await page.locator('#footerLiveHint').innerText()).includes('https://game.other.example'), { what: 'custom address hint' });
  const copy = Object.values(launcher.queueFile().windows).find((a) => a.name === 'Nick Lạ');
  assert.equal(copy.gameUrl, 'https://game.other.example/play');
  const card = cardOf(page, copy.id);
  assert.deepEqual(await card.locator('.badge').allInnerTexts(), ['game.other.example']);
  await card.locator('[data-act=edit]').click();
  assert.equal(await page.locator('#accPreset option:checked').innerText(), 'Server tùy chỉnh (nhập bên dưới)');
}));

test('each job of the run shows how it ended, on the card and in the overview', { skip }, () => withPage(async ({ launcher, open, worker }) => {
  const acc = (await launcher.api('/api/state')).accounts[0];
  const w = await worker(acc, { phase: 'Đang tạm dừng (Sẵn sàng)' });
  const { page } = await open();
  const card = cardOf(page, acc.id);
  await until(async () => (await card.locator('.acc-sub').innerText()) === '🧭 Đang tạm dừng (Sẵn sàng)', { what: 'open card' });
  assert.equal(await card.locator('.acc-outcome').count(), 0, 'no lines before a job ends');

  // A job's end always moves what the launcher watches at a glance (here the phase).
  w.setStatus({
    phase: 'Đang tạm dừng',
    jobOutcomes: [
      { job: 'merchant_only', label: 'Thương Nhân Thần Bí', outcome: 'stopped', reason: '[Thương Nhân] vàng <i>đang khóa</i>', at: 1 },
      { job: 'bounty_only', label: 'Nhiệm vụ treo thưởng', outcome: 'done', reason: 'Hết Lệnh Kỳ làm mới!', at: 2 },
      { job: 'xcds_only', label: 'Đại Tiêu Trừ (Đua Top BXH)', outcome: 'stuck', reason: '⛔ [Kẹt] Không tiến triển 15 phút: chờ', at: 3 },
    ],
  });
  await until(() => card.locator('.acc-outcome').count().then((n) => n === 3), { what: 'outcome lines' });
  assert.deepEqual(await card.locator('.acc-outcome').allInnerTexts(), [
    '⛔ Thương Nhân Thần Bí: [Thương Nhân] vàng <i>đang khóa</i>',
    '✅ Nhiệm vụ treo thưởng',
    '⏭ Đại Tiêu Trừ (Đua Top BXH): ⛔ [Kẹt] Không tiến triển 15 phút: chờ',
  ]);
  assert.equal(await card.locator('.acc-outcome i').count(), 0, 'a reason is text');
  await page.locator('[data-tab=overview]').click();
  const live = page.locator('.ov-card').first();
  await until(async () => (await live.innerText()).includes('⛔ Dừng: [Thương Nhân] vàng <i>đang khóa</i>'), { what: 'overview rows' });
  assert.ok((await live.innerText()).includes('✅ Xong'));
}));

test('a job stopped for want of progress shows on the card, and the dialog sets the minutes', { skip }, () => withPage(async ({ launcher, open, worker }) => {
  const acc = (await launcher.api('/api/state')).accounts[0];
  const w = await worker(acc, { phase: 'Đang tạm dừng' });
  const { page } = await open();
  const card = cardOf(page, acc.id);
  await until(async () => (await card.locator('.acc-sub').innerText()) === '🧭 Đang tạm dừng', { what: 'open card' });
  assert.equal(await card.locator('.acc-stuck').count(), 0, 'no line before a stop');

  const at = new Date(2026, 11, 22, 14, 5, 9).getTime();
  w.setStatus({ stuck: { count: 2, job: 'bounty_only', phase: '⛔ [Kẹt] Không tiến triển 15 phút: Đang tìm quái Sói Xám...', at } });
  await until(() => card.locator('.acc-stuck').count(), { what: 'stuck line' });
  assert.equal(await card.locator('.acc-stuck').innerText(),
    '⛔ [Kẹt] Không tiến triển 15 phút: Đang tìm quái Sói Xám... (lúc 14:05:09 · lần thứ 2)');

  const minutesSaved = async (typed) => {
    await card.locator('[data-act=edit]').click();
    await page.locator('#accStuckMinutes').fill(typed);
    await page.locator('#accSave').click();
    await until(async () => (await page.locator('#accStuckMinutes').count()) === 0, { what: 'dialog closed' });
    return launcher.queueFile().windows[acc.id].stuckMinutes;
  };
  await card.locator('[data-act=edit]').click();
  assert.equal(await page.locator('#accStuckMinutes').inputValue(), '15', 'the default');
  assert.equal(await page.locator('label:has(#accStuckMinutes) span').innerText(), 'Dừng việc đứng yên sau (phút, 0 = tắt)');
  await page.locator('#accCancel').click();
  assert.equal(await minutesSaved('3'), 3);
  assert.equal(await minutesSaved('0'), 0, 'off');
  assert.equal(await minutesSaved(''), 15, 'a blank box keeps the default');
}));
