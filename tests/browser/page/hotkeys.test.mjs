import test, { after, before } from 'node:test';
import assert from 'node:assert/strict';
import { advance, calls, launchBrowser, openPage, servePages } from './harness.mjs';
import { FRAME_LEFT, FRAME_PAGE, FRAME_TOP, GAME_PAGE, TOUCHED_FRAME_PAGE, frameReady } from './pages.mjs';

let browser;
let server;
before(async () => {
  browser = await launchBrowser();
  server = await servePages({ '/frame.html': FRAME_PAGE, '/touched.html': TOUCHED_FRAME_PAGE, '/game.html': GAME_PAGE });
});
after(async () => {
  await browser?.close();
  await server?.close();
});

const close = (a, b) => Math.abs(a - b) < 0.01;

test('F2 over the game frame stores top-window percentages with the frame offset', async (t) => {
  const cases = [
    { name: 'top document focused', focusFrame: false },
    { name: 'game frame focused (key pressed inside the frame)', focusFrame: true },
    // The frame's empty first window, touched by the top page, becomes the game page's window.
    { name: 'frame whose first window the top page touched', focusFrame: false, page: '/touched.html' },
    { name: 'key pressed inside a frame whose first window the top page touched', focusFrame: true, page: '/touched.html' },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const { context, page } = await openPage(browser, `${server.base}${c.page || '/frame.html'}`);
      try {
        await frameReady(page);
        // 100 px right and 150 px down inside the frame.
        const x = FRAME_LEFT + 100;
        const y = FRAME_TOP + 150;
        if (c.focusFrame) await page.mouse.click(x, y);
        else await page.mouse.move(x, y);
        await page.waitForFunction(() => window.__veskMouse && window.__veskMouse.x > 0);
        await page.keyboard.press('F2');
        await page.waitForFunction(() => window.__calls.some((k) => k[0] === '__veskCaptureF2'));
        const [[xPct, yPct]] = await calls(page, '__veskCaptureF2');
        assert.ok(close(xPct, (x / 1000) * 100) && close(yPct, (y / 500) * 100), `got ${xPct}, ${yPct}`);
        const toast = await page.textContent('#__vesk_vip_toast');
        assert.equal(toast, '🎯 Đã lưu điểm F2 (30.0%, 50.0%) — riêng cửa sổ này');
      } finally {
        await context.close();
      }
    });
  }
});

test('F2 before any mouse move stores the centre', async () => {
  const { context, page } = await openPage(browser, `${server.base}/frame.html`);
  try {
    await frameReady(page);
    await page.keyboard.press('F2');
    await page.waitForFunction(() => window.__calls.some((k) => k[0] === '__veskCaptureF2'));
    assert.deepEqual(await calls(page, '__veskCaptureF2'), [[50, 50]]);
  } finally {
    await context.close();
  }
});

test('holding F2 gives at most one capture per 220 ms', async () => {
  const { context, page } = await openPage(browser, `${server.base}/game.html`, { virtual: true });
  try {
    await page.waitForFunction(() => window.__veskTestClock && window.__events);
    // Key repeat every 20 ms for one second.
    await page.evaluate(async () => {
      for (let i = 0; i < 50; i++) {
        document.dispatchEvent(new KeyboardEvent('keydown', { key: 'F2', code: 'F2', keyCode: 113, repeat: i > 0, bubbles: true }));
        await window.__veskTestClock.advance(20);
      }
    });
    const captures = await calls(page, '__veskCaptureF2');
    assert.equal(captures.length, 5, 'at 0, 220, 440, 660 and 880 ms');
  } finally {
    await context.close();
  }
});

test('F3 and F1 toast the worker\'s answers; other keys pass untouched', async () => {
  const { context, page } = await openPage(browser, `${server.base}/game.html`, { virtual: true });
  try {
    await page.waitForFunction(() => window.__veskTestClock && window.__events);
    const defaultPrevented = await page.evaluate(() => {
      const ev = new KeyboardEvent('keydown', { key: 'a', bubbles: true, cancelable: true });
      document.dispatchEvent(ev);
      return ev.defaultPrevented;
    });
    assert.equal(defaultPrevented, false);
    await page.keyboard.press('F3');
    await page.waitForFunction(() => document.getElementById('__vesk_vip_toast')?.textContent === '▶ bật');
    await advance(page, 300);
    await page.keyboard.press('F1');
    await page.waitForFunction(() => document.getElementById('__vesk_vip_toast')?.textContent === '🗑 Đã xóa hết 3 điểm Auto Click của cửa sổ này (F1)');
  } finally {
    await context.close();
  }
});

test('the top window ignores frame messages that do not come from its own frames', async () => {
  const { context, page } = await openPage(browser, `${server.base}/frame.html`);
  try {
    const frame = await frameReady(page);
    await page.evaluate(() => window.postMessage({ __veskMsg: 'hotkey', kind: 'F1', mouse: null }, '*'));
    await page.evaluate(() => new Promise((r) => setTimeout(r, 100)));
    assert.deepEqual(await calls(page, '__veskClearAutoclick'), [], 'a message from the page itself is not a frame hotkey');
    await frame.evaluate(() => window.top.postMessage({ __veskMsg: 'hotkey', kind: 'F1', mouse: null }, '*'));
    await page.waitForFunction(() => window.__calls.some((k) => k[0] === '__veskClearAutoclick'));
  } finally {
    await context.close();
  }
});
