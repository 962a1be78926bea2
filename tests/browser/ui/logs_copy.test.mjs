// The logs tab's copy for a report, and the footer hint, against the real launcher and stand-in
// game windows for two accounts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { until, shot, suiteFixture, withLauncherPage } from './launcher_harness.mjs';

const fx = await suiteFixture();
const { skip } = fx;
const withPage = (fn) => withLauncherPage(fx.browser, fn);

const STATUS_ONE = {
  running: true,
  queueActive: true,
  queueIndex: 1,
  activeMode: 'bounty_only',
  activeModeLabel: 'Nhiệm vụ treo thưởng',
  phase: '[Treo Thưởng] Đang bay tới quái (cách 806)',
  charName: 'Demo',
  charLevel: 35,
  charGold: 20000,
  gameUrl: 'https://practice.vesk-vip.invalid/?scenario=quick&session=bí-mật',
  jobOutcomes: [{ job: 'merchant_only', label: 'Thương Nhân Thần Bí', outcome: 'stopped', reason: '⛔ vàng đang khóa', at: 1 }],
};

// Two accounts with windows; account 1 runs a queue and has a gold password.
async function twoAccounts(launcher, worker) {
  const first = (await launcher.api('/api/state')).accounts[0];
  const one = (await launcher.api('/api/account/save', {
    ...first, goldPassword: 'hunter2', queue: ['merchant_only', 'bounty_only', 'plant_only'],
  })).account;
  const two = (await launcher.api('/api/account/save', { id: '', name: 'Nick Hai' })).account;
  return { one, two, w1: await worker(one, STATUS_ONE), w2: await worker(two) };
}

const relayed = async (launcher, n) => until(async () => (await launcher.api('/api/state')).logs.length >= n,
  { what: `${n} lines relayed`, timeout: 20000 });

test('"📋 Sao chép nhật ký" copies the account\'s newest 200 lines and its status as plain text', { skip }, () => withPage(async ({ launcher, open, worker }) => {
  const { one, two, w1, w2 } = await twoAccounts(launcher, worker);
  // Fed in chunks a status answer carries whole.
  for (let from = 1; from <= 230; from += 115) {
    for (let i = from; i < from + 115; i++) w1.addLog(`dòng một ${i}`);
    await relayed(launcher, from + 114);
  }
  w2.addLog('dòng của nick hai');
  await relayed(launcher, 231);

  // The secure origin: the async clipboard. The filter shows all accounts: the selected one is copied.
  const { page } = await open();
  await page.locator('[data-tab=logs]').click();
  await until(async () => (await page.locator('#logConsole').innerText()).includes('dòng của nick hai'), { what: 'lines shown' });
  await page.locator('#btnCopyLogs').click();
  await until(async () => (await page.locator('#footerLiveHint').innerText()).startsWith('📋'), { what: 'confirmation' });
  assert.equal(await page.locator('#footerLiveHint').innerText(),
    `📋 Đã sao chép nhật ký của "${one.name}" (200 dòng và trạng thái) — dán vào tin nhắn gửi kèm ảnh.`);
  const text = await page.evaluate(() => navigator.clipboard.readText());
  const rows = text.split('\n');
  assert.match(rows[0], new RegExp(`^Vesk VIP v[\\d.]+ · Nhật ký của "${one.name}" · sao chép lúc \\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d$`));
  for (const want of [
    '- Cửa sổ game: Đang mở (PID ',
    '- Địa chỉ game: https://practice.vesk-vip.invalid/\n',
    '- Đang chạy: có\n',
    '- Việc hiện tại: Nhiệm vụ treo thưởng\n',
    '- Bước hiện tại: [Treo Thưởng] Đang bay tới quái (cách 806)\n',
    '- Trong thế giới: có\n',
    '- Nhân vật: Demo · Cấp 35 · Vàng 20.000\n',
    '- Hàng đợi: việc 2/3: ',
    '  · Thương Nhân Thần Bí: dừng (⛔ vàng đang khóa)\n',
    'Nhật ký (200 dòng mới nhất):\n[08:00:00] dòng một 31\n',
  ]) assert.ok(text.includes(want), `${JSON.stringify(want)} in:\n${text.slice(0, 900)}`);
  assert.equal(rows.at(-2), '[08:00:00] dòng một 230', 'newest last');
  assert.equal(rows.filter((r) => r.startsWith('[08:00:00] ')).length, 200);
  for (const secret of ['hunter2', 'bí-mật', 'session', 'nick hai']) assert.ok(!text.includes(secret), `no "${secret}"`);

  // An origin without the async clipboard: the hidden field is copied. The filter picks the account.
  await page.evaluate(() => {
    navigator.clipboard.writeText = () => Promise.reject(new DOMException('không an toàn', 'NotAllowedError'));
  });
  await page.locator('#logFilter').selectOption(two.id);
  const fields = await page.locator('textarea').count();
  await page.locator('#btnCopyLogs').click();
  await until(async () => (await page.locator('#footerLiveHint').innerText()).includes('"Nick Hai"'), { what: 'fallback confirmation' });
  const copied = await page.evaluate(() => navigator.clipboard.readText());
  assert.match(copied, /Nhật ký của "Nick Hai"/);
  assert.match(copied, /\n- Cửa sổ game: Đang mở \(PID \d+\)\n/);
  assert.match(copied, /Nhật ký \(1 dòng mới nhất\):\n\[08:00:00\] dòng của nick hai\n$/);
  assert.equal(await page.locator('textarea').count(), fields, 'the hidden field is gone');
  await shot(page, 'logs_copy');
}));

test('the footer hint follows the selected account and keeps the user\'s own feedback a while', { skip }, () => withPage(async ({ launcher, open, worker }) => {
  const { one, two, w1, w2 } = await twoAccounts(launcher, worker);
  const { page } = await open({ beforeGoto: (context, pg) => pg.clock.install() });
  await page.locator('[data-tab=logs]').click();
  const hint = () => page.locator('#footerLiveHint').innerText();
  const shown = (line) => until(async () => (await page.locator('#logConsole').innerText()).includes(line), { what: `"${line}" in the console` });

  w1.addLog('🔒 [Vàng] ô mật khẩu đang trống');
  await until(async () => (await hint()) === `[${one.name}] 🔒 [Vàng] ô mật khẩu đang trống`, { what: 'own line' });
  w2.addLog('🌿 dòng của nick hai');
  await shown('🌿 dòng của nick hai');
  assert.equal(await hint(), `[${one.name}] 🔒 [Vàng] ô mật khẩu đang trống`, 'another account\'s line leaves it');

  // The user's own action: its feedback stays over the selected account's next lines for a while.
  await page.locator('#btnCopyLogs').click();
  await until(async () => (await hint()).startsWith('📋 Đã sao chép nhật ký'), { what: 'feedback' });
  w1.addLog('⚔️ trận mới');
  await shown('⚔️ trận mới');
  assert.match(await hint(), /^📋 Đã sao chép nhật ký/);
  await page.clock.fastForward(9000);
  w1.addLog('⚔️ trận sau');
  await until(async () => (await hint()) === `[${one.name}] ⚔️ trận sau`, { what: 'live line after the feedback' });

  // Choosing the other account shows its newest line.
  await page.locator('[data-tab=overview]').click();
  await page.locator('#overviewAccSelect').selectOption(two.id);
  await until(async () => (await hint()) === `[${two.name}] 🌿 dòng của nick hai`, { what: 'the chosen account\'s line' });
}));
