import test, { after, before } from 'node:test';
import assert from 'node:assert/strict';
import { advance, calls, launchBrowser, openPage, servePages } from './harness.mjs';
import { FRAME_PAGE, GAME_PAGE, frameReady } from './pages.mjs';

let browser;
let server;
before(async () => {
  browser = await launchBrowser();
  server = await servePages({ '/frame.html': FRAME_PAGE, '/game.html': GAME_PAGE });
});
after(async () => {
  await browser?.close();
  await server?.close();
});

test('with the game in a frame, the top loop steps the frame\'s bot and reports through the top bindings', async () => {
  const task = { cfg: { running: true }, autoclickRunning: false, autoclickPoints: null, autoclickRepeat: 0, actions: null };
  const { context, page } = await openPage(browser, `${server.base}/frame.html`, { task, virtual: true });
  try {
    const frame = await frameReady(page);
    await advance(page, 300 + 850 * 3);
    const reports = (await calls(page, '__veskReportStep')).map(([text]) => JSON.parse(text));
    assert.equal(reports.length, 4);
    assert.equal(await frame.evaluate(() => window.__steps), 4);
    assert.equal(await page.evaluate(() => window.__steps), 0);
    assert.equal(await page.textContent('#__vesk_vip_hud'), '🟢 Vesk VIP · Đang săn quái');
  } finally {
    await context.close();
  }
});
