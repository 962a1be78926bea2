import test, { after, before } from 'node:test';
import assert from 'node:assert/strict';
import { advance, calls, launchBrowser, openPage, servePages } from './harness.mjs';

// A WebGL game canvas; the battle flag is set by the test.
const GL_PAGE = `<!doctype html><html><body style="margin:0">
<canvas id="gl" width="300" height="300"></canvas>
<script>
  window.__gl = document.getElementById('gl').getContext('webgl');
  window.__mc = { flow: { world: { inBattle: true } } };
</script></body></html>`;

let browser;
let server;
before(async () => {
  browser = await launchBrowser();
  server = await servePages({ '/gl.html': GL_PAGE });
});
after(async () => {
  await browser?.close();
  await server?.close();
});

const LOST = '⚠️ [Hiển thị] Phát hiện lỗi đồ họa WebGL (webglcontextlost) gây đen màn hình -> thử khôi phục sau 5s...';
const LOST_CHECK = '⚠️ [Hiển thị] Phát hiện lỗi đồ họa WebGL (canvas isContextLost) gây đen màn hình -> thử khôi phục sau 5s...';
const RELOAD = '🔄 [Hiển thị] WebGL không tự phục hồi -> tự tải lại trang để hết đen màn (Auto-Reconnect sẽ tự vào lại game).';
const logLines = async (page) => (await calls(page, '__veskAutoclickLog')).map(([line]) => line);

test('a graphics context lost during a battle reloads the page only after the battle', async () => {
  const task = { cfg: { running: false }, autoclickRunning: false, autoclickPoints: null, autoclickRepeat: 0, actions: null };
  const { context, page } = await openPage(browser, `${server.base}/gl.html`, { task, virtual: true });
  try {
    await page.waitForFunction(() => window.__veskTestClock && window.__gl);
    await advance(page, 300);
    await page.evaluate(() => window.__gl.getExtension('WEBGL_lose_context').loseContext());
    await page.waitForFunction((l) => window.__calls.some((c) => c[1] === l), LOST);

    const hitsBefore = server.hits['/gl.html'];
    await advance(page, 5_000);
    assert.ok(!(await logLines(page)).includes(RELOAD), 'no reload while in battle');
    assert.equal(server.hits['/gl.html'], hitsBefore);

    await page.evaluate(() => { window.__mc.flow.world.inBattle = false; });
    // The next periodic check sees the canvas still lost and tries again; out of battle it reloads.
    await advance(page, 25_000); // the check 30 s after start-up
    assert.deepEqual((await logLines(page)).slice(-1), [LOST_CHECK]);
    const reloaded = page.waitForEvent('load');
    await advance(page, 5_000).catch(() => {}); // the page may go away mid-call
    await reloaded;
    assert.equal(server.hits['/gl.html'], hitsBefore + 1);
  } finally {
    await context.close();
  }
});

test('a context restored by the browser within 5 s needs no reload', async () => {
  const task = { cfg: { running: false }, autoclickRunning: false, autoclickPoints: null, autoclickRepeat: 0, actions: null };
  const { context, page } = await openPage(browser, `${server.base}/gl.html`, { task, virtual: true });
  try {
    await page.waitForFunction(() => window.__veskTestClock && window.__gl);
    const hitsBefore = server.hits['/gl.html'];
    await page.evaluate(() => { window.__mc.flow.world.inBattle = false; });
    await advance(page, 300);
    await page.evaluate(() => {
      const c = document.getElementById('gl');
      c.addEventListener('webglcontextlost', (e) => e.preventDefault()); // lets the browser restore it
      const ext = window.__gl.getExtension('WEBGL_lose_context');
      ext.loseContext();
      setTimeout(() => ext.restoreContext(), 50);
    });
    await page.waitForFunction(() => window.__calls.some((c) => c[1] === '✅ [Hiển thị] Đã tự khôi phục ngữ cảnh đồ họa WebGL!'));
    await advance(page, 6_000);
    assert.ok(!(await logLines(page)).includes(RELOAD));
    assert.equal(server.hits['/gl.html'], hitsBefore);
  } finally {
    await context.close();
  }
});
