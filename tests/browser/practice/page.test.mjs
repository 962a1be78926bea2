import test from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { build } from 'esbuild';
import { chromium } from 'playwright-core';

const pageDir = path.resolve('practice/page');
const shots = path.resolve('test-output/practice');

// Serves the page the way the embedded build lays it out: index.html, app.js, style.css.
async function startServer() {
  const bundle = await build({ entryPoints: [path.join(pageDir, 'main.js')], bundle: true, format: 'iife', write: false, target: 'es2020', logLevel: 'error' });
  const files = {
    '/': ['text/html', fs.readFileSync(path.join(pageDir, 'index.html'))],
    '/app.js': ['text/javascript', Buffer.from(bundle.outputFiles[0].contents)],
    '/style.css': ['text/css', fs.readFileSync(path.join(pageDir, 'style.css'))],
  };
  const server = http.createServer((req, res) => {
    const f = files[new URL(req.url, 'http://x').pathname];
    if (!f) { res.writeHead(404); res.end(); return; }
    res.writeHead(200, { 'content-type': f[0] });
    res.end(f[1]);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return { server, url: `http://127.0.0.1:${server.address().port}/` };
}

test('the practice page: log in by hand through line and character pickers, walk, and log in by itself after a reload', async (t) => {
  fs.mkdirSync(shots, { recursive: true });
  const { server, url } = await startServer();
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium', headless: true, args: process.getuid?.() === 0 ? ['--no-sandbox'] : [],
  });
  t.after(async () => { await browser.close(); server.close(); });
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(`${url}?seed=2&latencyMs=20`);

  await page.waitForSelector('#login:not([hidden])');
  await page.fill('#email', 'alice');
  await page.fill('#password', 'wrong');
  await page.click('#btn-login');
  await page.waitForSelector('.popup-alert');
  assert.match(await page.textContent('.popup-alert .popup-text'), /Sai tài khoản/);
  await page.click('.popup-alert .popup-ok');

  await page.fill('#password', 'alice123');
  await page.click('#btn-login');
  await page.waitForSelector('#lines:not([hidden]) .line-btn');
  await page.click('.line-btn[data-id="1"]');
  await page.waitForSelector('#chars:not([hidden]) .char-btn');
  await page.click('.char-btn');
  await page.waitForSelector('#world:not([hidden])');
  assert.equal(await page.evaluate(() => window.__mc.flow.session.state), 'world');
  assert.match(await page.textContent('#hud'), /Đông Huyền Thành.*kênh 2/);
  assert.equal(await page.evaluate(() => !!window.__mc.screens.active.game.quests.book.questList), true);

  const before = await page.evaluate(() => window.__mc.screens.active.player.posX);
  const box = await page.locator('#map').boundingBox();
  await page.mouse.click(box.x + box.width * 0.2, box.y + box.height * 0.3);
  await page.waitForFunction((x) => Math.abs(window.__mc.screens.active.player.posX - x) > 100, before);
  await page.screenshot({ path: path.join(shots, 'world.png') });

  await page.reload();
  await page.waitForSelector('#world:not([hidden])', { timeout: 10000 });
  assert.equal(await page.evaluate(() => window.__mc.screens.active.mapCtx.lineId), 1);
  assert.deepEqual(errors, []);
});

test('the practice page with scenario=quick logs in by itself, and a board quest can be taken by hand', async (t) => {
  const { server, url } = await startServer();
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium', headless: true, args: process.getuid?.() === 0 ? ['--no-sandbox'] : [],
  });
  t.after(async () => { await browser.close(); server.close(); });
  const page = await browser.newPage();
  await page.goto(`${url}?scenario=quick&seed=4`);
  await page.waitForSelector('#world:not([hidden])', { timeout: 10000 });
  assert.equal(await page.evaluate(() => window.__mc.flow.account), 'demo');
  await page.click('#btn-board');
  await page.waitForSelector('#board button:text("Nhận")');
  await page.click('#board button:text("Nhận")');
  await page.waitForFunction(() => window.__mc.screens.active.game.quests.book.questList.size === 1);
  assert.match(await page.textContent('#quests'), /Nhiệm vụ \(1\/25\)/);
});
