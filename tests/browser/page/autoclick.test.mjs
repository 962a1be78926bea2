import test, { after, before } from 'node:test';
import assert from 'node:assert/strict';
import { advance, launchBrowser, openPage, servePages } from './harness.mjs';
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

const replayTask = (button) => ({
  accountId: 'a1', accountName: 'A', cfg: { running: true },
  autoclickRunning: true, autoclickPoints: [{ xPct: 30, yPct: 50, waitMs: 5000, button }], autoclickRepeat: 0, actions: ['reset_autoclick'],
});

test('replayed points reach the game canvas inside the frame with the events of a real click', async (t) => {
  const cases = [
    { name: '"Right" sends a context menu and no click', button: 'Right', last: 'contextmenu', button0: 2 },
    { name: '"left" sends a click', button: 'left', last: 'click', button0: 0 },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const { context, page } = await openPage(browser, `${server.base}/frame.html`, { task: replayTask(c.button), virtual: true });
      try {
        const frame = await frameReady(page);
        await advance(page, 300);
        const events = await frame.evaluate(() => window.__events);
        assert.deepEqual(events.map((e) => e.type), ['pointermove', 'mousemove', 'pointerdown', 'mousedown', 'pointerup', 'mouseup', c.last]);
        // 30 % of 1000 px and 50 % of 500 px, minus the frame's offset (200, 100).
        assert.ok(events.every((e) => e.x === 100 && e.y === 150 && e.ownView), JSON.stringify(events));
        assert.ok(events.filter((e) => !e.type.endsWith('move')).every((e) => e.button === c.button0), JSON.stringify(events));
        assert.ok(!events.some((e) => e.type === (c.last === 'click' ? 'contextmenu' : 'click')));
        const ripple = await page.evaluate(() => {
          const r = document.querySelector('.__vesk_vip_ripple');
          return r && { left: r.style.left, top: r.style.top, border: getComputedStyle(r).borderTopColor };
        });
        assert.deepEqual(ripple, { left: '291px', top: '241px', border: 'rgb(56, 189, 248)' });
        await advance(page, 400);
        assert.equal(await page.evaluate(() => document.querySelectorAll('.__vesk_vip_ripple').length), 0, 'ripple removed after 380 ms');
      } finally {
        await context.close();
      }
    });
  }
});
