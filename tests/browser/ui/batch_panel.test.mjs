// The batch panel against the real launcher: the list and its file, the settings form with the
// masked password, start/stop with stand-in slot windows, chips, counts and reset.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { until, suiteFixture, withLauncherPage } from './launcher_harness.mjs';

const fx = await suiteFixture();
const { skip } = fx;
const withPage = (fn) => withLauncherPage(fx.browser, fn);

test('list, password, start, chips, reset and stop', { skip }, () => withPage(async ({ launcher, open, worker }) => {
  const { page, dialogs, posts } = await open();
  await page.click('#btnBatchToggle');
  await page.waitForSelector('#batchText');
  assert.equal(await page.locator('#batchFileName').innerText(), 'nick_phu.txt');

  // Start with an empty list: the launcher's refusal in an alert.
  await page.click('#btnBatchStart');
  await until(() => dialogs.length === 1, { what: 'alert' });
  assert.equal(dialogs[0].message, 'danh sách nick phụ (.txt) đang trống hoặc sai định dạng (cần: taikhoan|matkhau)');

  const list = '\uFEFFalice|a1\nALICE|a2\n# comment|x\nbob b1\n<img src=x onerror=alert(1)>|p\n';
  await page.fill('#batchText', list);
  assert.equal(await page.locator('#batchCount').innerText(), '3');
  await page.fill('#batchGoldPassword', 'vang-123');
  await page.click('#btnBatchSaveFile');
  const file = path.join(launcher.base, 'nick_phu.txt');
  await until(() => fs.existsSync(file), { what: 'list file' });
  assert.equal(fs.readFileSync(file, 'utf8'), list);
  assert.equal(fs.statSync(file).mode & 0o777, 0o600);
  await until(async () => (await page.locator('#footerLiveHint').innerText()).includes('💾 Đã lưu 3 nick phụ vào nick_phu.txt.'), { what: 'save hint' });

  // After a reload the password shows masked, and saving again keeps the stored one.
  await page.reload();
  await page.waitForSelector('.acc-card');
  await page.click('#btnBatchToggle');
  await until(async () => (await page.locator('#batchText').inputValue()) === list, { what: 'list loaded' });
  const masked = await page.locator('#batchGoldPassword').inputValue();
  assert.notEqual(masked, 'vang-123');
  await page.click('#btnBatchSaveFile');
  await until(() => posts.filter((p) => p.path === '/api/batch/config').length >= 2, { what: 'second save' });
  await until(() => launcher.queueFile()?.batch?.goldPassword, { what: 'stored password' });
  const state = await launcher.api('/api/batch/config');
  assert.equal(state.config.goldPassword, masked, 'answers mask the password');

  // Slot windows that are already open are taken over by number.
  const slots = [];
  for (const n of [1, 2]) slots.push(await worker({ id: `batch_slot_${n}`, name: `Luồng ${n}` }, { switchSeq: 0 }));
  const startPosts = () => posts.filter((p) => p.path === '/api/batch/start').length;
  const before = startPosts();
  await page.click('#btnBatchStart');
  await until(() => startPosts() === before + 1, { what: 'one start request' });
  await until(() => slots[0].actions().some((a) => a.action === 'switch_account'), { what: 'switch to slot 1', timeout: 20000 });
  await until(() => slots[1].actions().some((a) => a.action === 'switch_account'), { what: 'switch to slot 2', timeout: 25000 });
  const sw1 = slots[0].actions().find((a) => a.action === 'switch_account');
  assert.equal(sw1.username, 'alice');
  assert.equal(sw1.goldPassword, 'vang-123', 'the stored password, not the mask, goes to the window');
  await until(async () => (await page.locator('#batchStatusPill').innerText()) === 'Đang chạy 2/2 luồng · Xong 0/3', { what: 'pill' });
  assert.equal(await page.locator('#btnBatchStart').isHidden(), true);

  // Slot 1 finishes alice, slot 2's bob fails to log in.
  slots[0].setStatus({ autoLoginUser: 'alice', switchSeq: 1, foregroundRunning: true, running: true, phase: 'Đang làm', stats: { loginUser: 'alice' } });
  slots[1].setStatus({ autoLoginUser: 'bob', switchSeq: 1, foregroundRunning: true, running: true, phase: 'Đang đăng nhập' });
  await until(async () => (await page.locator('#batchChips').innerText()).includes('🔄 Luồng #1: alice — Đang làm'), { what: 'running chip' });
  slots[0].setStatus({ foregroundRunning: false, running: false, finishedReason: 'Hết Lệnh Kỳ làm mới!' });
  slots[1].setStatus({ foregroundRunning: false, running: false, loginFailed: true, finishedReason: 'Đăng nhập thất bại (ERR_LOGIN_FAILED)' });
  await until(async () => (await page.locator('#batchChips').innerText()).includes('✅ alice'), { what: 'done chip', timeout: 10000 });
  await until(async () => (await page.locator('#batchChips').innerText()).includes('⚠️ bob'), { what: 'skipped chip', timeout: 10000 });
  await until(async () => (await page.locator('#btnBatchResetDone').innerText()) === '🧹 Reset đã nhớ (1)', { what: 'done-today count' });
  // The next alt's name is text, not markup.
  await until(async () => (await page.locator('#batchChips').innerText()).includes('<img src=x onerror=alert(1)>'), { what: 'markup shown as text', timeout: 10000 });
  assert.equal(await page.locator('#batchChips img').count(), 0);
  assert.deepEqual(launcher.queueFile().batch.doneTodayUsers, ['alice']);

  await page.click('#btnBatchResetDone');
  await until(async () => (await page.locator('#btnBatchResetDone').innerText()) === '🧹 Reset đã nhớ (0)', { what: 'reset' });
  assert.equal(launcher.queueFile().batch.doneTodayUsers, undefined);

  await page.click('#btnBatchStop');
  await until(async () => !(await page.locator('#btnBatchStart').isHidden()), { what: 'start shown again' });
  assert.equal(await page.locator('#btnBatchStop').isHidden(), true);
  await until(() => slots.some((s) => s.actions().some((a) => a.action === 'close_window')), { what: 'close to the running slot' });
}));

test('a list edited while a batch runs is used by the next start, and the panel says which runs', { skip }, () => withPage(async ({ launcher, open, worker }) => {
  const slot = await worker({ id: 'batch_slot_1', name: 'Luồng 1' }, { switchSeq: 0 });
  const { page } = await open();
  await page.click('#btnBatchToggle');
  await page.waitForSelector('#batchText');
  await page.fill('#batchMaxConcurrent', '1');
  await page.fill('#batchText', 'old1|p\nold2|p\n');
  await page.click('#btnBatchStart');
  await until(() => slot.actions().some((a) => a.action === 'switch_account'), { what: 'switch to the slot', timeout: 20000 });
  const inUse = page.locator('#batchListInUse');
  await until(async () => /^📄 Đang chạy theo nick_phu\.txt \(2 nick, bắt đầu lúc \d\d:\d\d:\d\d\)\.$/.test(await inUse.innerText()), { what: 'list in use' });

  await page.fill('#batchText', 'new1|p\nnew2|p\nnew3|p\n');
  await until(async () => (await inUse.innerText()).includes('danh sách đã sửa sẽ dùng ở lần bắt đầu sau'), { what: 'edited, not yet saved' });
  await page.click('#btnBatchSaveFile');
  await until(() => fs.readFileSync(path.join(launcher.base, 'nick_phu.txt'), 'utf8').startsWith('new1'), { what: 'saved list' });
  // Saved, the file is still not what runs.
  await until(async () => (await page.locator('#footerLiveHint').innerText()).includes('💾 Đã lưu 3 nick phụ'), { what: 'save hint' });
  assert.match(await inUse.innerText(), /^📄 Đang chạy theo danh sách lúc bắt đầu \(2 nick, \d\d:\d\d:\d\d\); danh sách đã sửa sẽ dùng ở lần bắt đầu sau\.$/);
  const running = await launcher.api('/api/batch/config');
  assert.deepEqual(running.batch.pendingUsers, ['old2']);

  await page.click('#btnBatchStop');
  await until(async () => await inUse.isHidden(), { what: 'no list in use after the stop' });
  await page.click('#btnBatchStart');
  await until(async () => /^📄 Đang chạy theo nick_phu\.txt \(3 nick/.test(await inUse.innerText()), { what: 'the new list in use' });
  const next = await launcher.api('/api/batch/config');
  assert.equal(next.batch.total, 3);
  assert.equal(next.batch.list.digest, next.fileDigest);
}));
