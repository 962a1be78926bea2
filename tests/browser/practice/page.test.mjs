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

// Counts, inside the page, the map drawings (one full-canvas fill each), the display frames the
// page asks for, and every change written to the document.
const DRAW_PROBE = () => {
  window.__probe = { draws: 0, frames: 0, mutations: 0 };
  const fill = CanvasRenderingContext2D.prototype.fillRect;
  CanvasRenderingContext2D.prototype.fillRect = function (x, y, w, h) {
    if (x === 0 && y === 0 && w === this.canvas.width && h === this.canvas.height) window.__probe.draws++;
    return fill.call(this, x, y, w, h);
  };
  const raf = window.requestAnimationFrame;
  window.requestAnimationFrame = function (fn) { window.__probe.frames++; return raf.call(this, fn); };
  document.addEventListener('DOMContentLoaded', () => {
    new MutationObserver((records) => { window.__probe.mutations += records.length; })
      .observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
  });
};

test('the practice page draws at the engine\'s frame rate and writes to the page only what changed', async (t) => {
  const { server, url } = await startServer();
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium', headless: true, args: process.getuid?.() === 0 ? ['--no-sandbox'] : [],
  });
  t.after(async () => { await browser.close(); server.close(); });
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.clock.install();
  await page.addInitScript(DRAW_PROBE);
  // A slow walk, so the character is still on its way at the end of every walking span.
  await page.goto(`${url}?scenario=quick&seed=4&walkSpeed=100`);
  for (let i = 0; i < 30 && !(await page.evaluate(() => window.__mc.flow.inWorld && !document.getElementById('world').hidden)); i++) {
    await page.clock.runFor(1000);
  }
  assert.equal(await page.evaluate(() => window.__mc.flow.inWorld), true);
  await page.clock.runFor(2000);

  // Counts over a span of page time at a frame rate, with the character standing or walking.
  const span = async ({ fps, ms, walk = false }) => {
    await page.evaluate(({ fps, walk }) => {
      window.__mc.cc.game.setFrameRate(fps);
      const w = window.__mc.screens.active;
      if (walk) w.move.closeTo(w.player.posX > w.stage.mapInfo.width / 2 ? 0 : w.stage.mapInfo.width, w.player.posY);
      Object.assign(window.__probe, { draws: 0, frames: 0, mutations: 0 });
    }, { fps, walk });
    await page.clock.runFor(ms);
    return page.evaluate(() => ({ ...window.__probe, moving: !!window.__mc.screens.active.move.target }));
  };

  const cases = [
    { name: 'standing, out of focus', fps: 6, ms: 10_000, want: (c) => c.draws === 0 && c.mutations === 0 && c.frames === 0 },
    { name: 'standing, in focus', fps: 60, ms: 2000, want: (c) => c.draws === 0 && c.mutations === 0 && c.frames >= 100 },
    { name: 'walking, out of focus', fps: 6, ms: 2000, walk: true, want: (c) => c.moving && c.draws >= 10 && c.draws <= 13 && c.frames === 0 && c.mutations > 0 },
    // The character moves on the world's own ticks, fewer than 60 a second: each one is drawn.
    { name: 'walking, in focus', fps: 60, ms: 1000, walk: true, want: (c) => c.moving && c.frames >= 50 && c.draws >= 8 },
  ];
  for (const c of cases) {
    const got = await span(c);
    assert.ok(c.want(got), `${c.name}: ${JSON.stringify(got)}`);
    await page.evaluate(() => window.__mc.screens.active.move.stop?.());
  }
  assert.match(await page.textContent('#hud'), /kênh/);
  assert.deepEqual(errors, []);
});
