// Who may read the launcher API: the page that was handed the token, and nobody else.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { openPage, until, suiteFixture } from './launcher_harness.mjs';

const fx = await suiteFixture({ sharedLauncher: true });
const { skip } = fx;

/** A raw loopback request, so that the Host header can be chosen. */
function rawGet(port, path, headers) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, path, headers }, (res) => {
      res.resume();
      resolve(res.statusCode);
      req.destroy();
    });
    req.on('error', reject);
    req.end();
  });
}

test('the page reads the API through its cookie, and keeps the token out of its address and script', { skip }, async () => {
  const { browser, launcher } = fx;
  const { context, page, errors } = await openPage(browser, launcher);
  try {
    assert.equal(new URL(page.url()).search, '', 'the token leaves the address bar');
    assert.equal(await page.locator('.acc-card').count(), 1);
    const cookies = await context.cookies(launcher.origin);
    const cookie = cookies.find((c) => c.name === 'vesk_token');
    assert.ok(cookie?.httpOnly, 'the token cookie is HttpOnly');
    const seen = await page.evaluate(() => [document.cookie, document.documentElement.outerHTML,
      JSON.stringify({ ...localStorage }), JSON.stringify({ ...sessionStorage })].join('\n'));
    assert.ok(!seen.includes(launcher.token), 'no script-visible copy of the token');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('without the token the page gets no state, and direct requests are refused', { skip }, async () => {
  const { browser, launcher } = fx;
  const context = await browser.newContext();
  try {
    const page = await context.newPage();
    const statuses = [];
    page.on('response', (r) => { if (new URL(r.url()).pathname.startsWith('/api/')) statuses.push(r.status()); });
    await page.goto(`${launcher.origin}/`);
    await until(() => statuses.length >= 2, { what: 'state and stream answers' });
    assert.equal(await page.locator('.acc-card').count(), 0, 'no accounts without the token');
    assert.ok(statuses.length > 0 && statuses.every((s) => s === 403), JSON.stringify(statuses));
    await page.goto(`${launcher.origin}/?token=wrong`);
    assert.equal(await page.locator('.acc-card').count(), 0);
  } finally {
    await context.close();
  }

  const port = Number(new URL(launcher.origin).port);
  const cases = [
    { name: 'no token', headers: {}, want: 403 },
    { name: 'a wrong token', headers: { 'X-Vesk-Token': 'x'.repeat(launcher.token.length) }, want: 403 },
    { name: 'the token under a foreign host name', headers: { 'X-Vesk-Token': launcher.token, Host: `evil.example:${port}` }, want: 403 },
    { name: 'the token', headers: { 'X-Vesk-Token': launcher.token }, want: 200 },
  ];
  for (const c of cases) {
    for (const path of ['/api/state', '/api/batch/config']) {
      assert.equal(await rawGet(port, path, c.headers), c.want, `${c.name}: ${path}`);
    }
  }
  const save = await fetch(`${launcher.origin}/api/account/save`, { method: 'POST', body: JSON.stringify({ id: '', name: 'Kẻ lạ' }) });
  assert.equal(save.status, 403);
  assert.deepEqual((await launcher.api('/api/state')).accounts.map((a) => a.name), ['Tài khoản 1'], 'nothing was saved');
});
