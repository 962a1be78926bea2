// Live state against the real launcher: the event stream's retry and the refreshes it drives.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { until, killWorkers, suiteFixture, withLauncherPage } from './launcher_harness.mjs';

const fx = await suiteFixture();
const { skip } = fx;
const withPage = (fn) => withLauncherPage(fx.browser, fn);

test('a failing event stream is retried until it connects, then the state is read again for what it missed', { skip }, () => withPage(async ({ launcher, open }) => {
  let streamTries = 0;
  let stateReads = 0;
  const acc = (await launcher.api('/api/state')).accounts[0];
  const { page } = await open({
    beforeGoto: async (context, pg) => {
      pg.on('request', (r) => { if (new URL(r.url()).pathname === '/api/state') stateReads++; });
      await context.route('**/api/events', async (route) => {
        streamTries++;
        if (streamTries === 2) {
          // A change while the page has no stream: its "accounts" event never reaches the page.
          await launcher.api('/api/account/save', { ...acc, name: 'Đổi tên lúc mất kết nối' });
        }
        return streamTries <= 2 ? route.abort() : route.continue();
      });
    },
  });
  await until(() => streamTries >= 2, { what: 'second stream attempt', timeout: 12000 });
  assert.equal(stateReads, 1, 'no reload while the stream is down');
  assert.equal(await page.locator('.acc-card .acc-name').innerText(), 'Tài khoản 1');
  await until(async () => (await page.locator('.acc-card .acc-name').innerText()) === 'Đổi tên lúc mất kết nối',
    { what: 'the missed rename after reconnecting', timeout: 12000 });
  assert.equal(streamTries, 3);
  assert.equal(stateReads, 2, 'one reload once the stream is back');

  // The reopened stream carries later changes as usual.
  await launcher.api('/api/account/save', { ...acc, name: 'Đổi tên trực tiếp' });
  await until(async () => (await page.locator('.acc-card .acc-name').innerText()) === 'Đổi tên trực tiếp', { what: 'renamed card from the accounts event' });
}));

test('a log event that skips numbers makes the page fetch the missed lines, in order', { skip }, () => withPage(async ({ launcher, open, worker }) => {
  const acc = (await launcher.api('/api/state')).accounts[0];
  const w = await worker(acc);
  const launcherLogs = async () => (await launcher.api('/api/state')).logs;
  w.addLog('dòng 1');
  w.addLog('dòng 2');
  await until(async () => (await launcherLogs()).length === 2, { what: 'two relayed lines' });
  let streams = 0;
  const { page } = await open({
    beforeGoto: async (context) => {
      await context.route('**/api/events', async (route) => {
        if (++streams > 1) return route.abort();
        // Lines 3 and 4 happen, but this listener gets only line 4, as when its queue overflowed.
        w.addLog('dòng 3');
        w.addLog('dòng 4');
        const logs = await until(async () => { const l = await launcherLogs(); return l.length === 4 && l; }, { what: 'four lines' });
        const events = [{ type: 'connected' }, { type: 'log', log: logs[3] }];
        return route.fulfill({
          status: 200,
          headers: { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-cache' },
          body: events.map((e) => `data: ${JSON.stringify(e)}\n\n`).join(''),
        });
      });
    },
  });
  await page.locator('[data-tab=logs]').click();
  const lines = () => page.locator('#logConsole .log-line').allInnerTexts();
  await until(async () => (await lines()).length === 4, { what: 'four lines on the page' });
  assert.deepEqual((await lines()).map((l) => l.replace(/^\[[^\]]*\] /, '')), ['dòng 1', 'dòng 2', 'dòng 3', 'dòng 4'].map((m) => `[${acc.name}] ${m}`));
}));

test('log events append to the logs tab and set the footer hint; clearing empties it', { skip }, () => withPage(async ({ launcher, open }) => {
  const { page } = await open();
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
}));
