// Live state against the real launcher: the event stream's retry and the refreshes it drives.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startLauncher, launcherUnavailable, launchBrowser, openPage, until, killWorkers } from './launcher_harness.mjs';

const skip = await launcherUnavailable();
let browser;
before(async () => { if (!skip) browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

test('a failing event stream is retried until it connects, without reloading the state meanwhile', { skip }, async () => {
  const launcher = await startLauncher();
  let ctx;
  try {
    let streamTries = 0;
    let stateReads = 0;
    ctx = await openPage(browser, launcher, {
      beforeGoto: async (context, page) => {
        page.on('request', (r) => { if (new URL(r.url()).pathname === '/api/state') stateReads++; });
        await context.route('**/api/events', (route) => {
          streamTries++;
          return streamTries <= 2 ? route.abort() : route.continue();
        });
      },
    });
    const { page } = ctx;
    await until(() => streamTries >= 3, { what: 'third stream attempt', timeout: 12000 });
    assert.equal(stateReads, 1, 'only the start-up read');

    // Once connected, a change in the launcher reaches the page through the stream.
    const acc = (await launcher.api('/api/state')).accounts[0];
    await until(async () => {
      await launcher.api('/api/account/save', { ...acc, name: 'Đổi tên trực tiếp' });
      return (await page.locator('.acc-card .acc-name').innerText()) === 'Đổi tên trực tiếp';
    }, { what: 'renamed card from the accounts event' });
    assert.equal(streamTries, 3);
    assert.deepEqual(ctx.errors, []);
  } finally {
    await ctx?.context.close();
    await launcher.stop();
  }
});

test('log events append to the logs tab and set the footer hint; clearing empties it', { skip }, async () => {
  const launcher = await startLauncher();
  let ctx;
  try {
    ctx = await openPage(browser, launcher);
    const { page } = ctx;
    await page.locator('[data-tab=logs]').click();
    assert.equal(await page.locator('#logConsole').innerText(), 'Chưa có dòng nhật ký nào.');
    // Opening a window for an account logs a launcher line, whether or not the worker comes up.
    await launcher.api('/api/worker/launch', { accountId: '1' });
    await until(async () => (await page.locator('#logConsole .log-line').count()) > 0, { what: 'log line' });
    assert.match(await page.locator('#logConsole').innerText(), /\[Tài khoản 1\] 🚀 Đang khởi chạy cửa sổ game riêng cho Tài khoản 1\.\.\./);
    assert.match(await page.locator('#footerLiveHint').innerText(), /^\[Tài khoản 1\] /);
    await killWorkers(launcher.base);
    await page.locator('#btnClearLogs').click();
    await until(async () => (await page.locator('#logConsole').innerText()) === 'Chưa có dòng nhật ký nào.', { what: 'cleared console' });
    assert.deepEqual(ctx.errors, []);
  } finally {
    await ctx?.context.close();
    await launcher.stop();
  }
});
