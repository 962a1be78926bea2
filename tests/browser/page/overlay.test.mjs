import test, { after, before } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { advance, ensureOutDir, launchBrowser, openPage, servePages } from './harness.mjs';
import { GAME_PAGE } from './pages.mjs';

let browser;
let server;
before(async () => {
  browser = await launchBrowser();
  server = await servePages({ '/game.html': GAME_PAGE });
});
after(async () => {
  await browser?.close();
  await server?.close();
});

const styleOf = (page, id) => page.evaluate((i) => {
  const el = document.getElementById(i);
  if (!el) return null;
  const s = getComputedStyle(el);
  return {
    text: el.textContent, position: s.position, left: s.left, right: s.right, top: s.top, bottom: s.bottom,
    background: s.backgroundColor, color: s.color, font: `${s.fontWeight} ${s.fontSize}`, family: s.fontFamily,
    border: s.borderTopColor, borderWidth: s.borderTopWidth, zIndex: s.zIndex, pointerEvents: s.pointerEvents,
    maxWidth: s.maxWidth, whiteSpace: s.whiteSpace, textOverflow: s.textOverflow, padding: s.padding,
    backdrop: s.backdropFilter, display: s.display,
  };
}, id);

test('the status pill and the toast look as the user expects', async () => {
  const task = { cfg: { running: true }, autoclickRunning: false, autoclickPoints: null, autoclickRepeat: 0, actions: null };
  const { context, page } = await openPage(browser, `${server.base}/game.html`, { task, virtual: true });
  try {
    await page.waitForFunction(() => window.__veskTestClock);
    await advance(page, 300);
    const pill = await styleOf(page, '__vesk_vip_hud');
    assert.deepEqual(pill && {
      text: pill.text, position: pill.position, left: pill.left, bottom: pill.bottom, background: pill.background,
      color: pill.color, font: pill.font, border: pill.border, borderWidth: pill.borderWidth, zIndex: pill.zIndex,
      pointerEvents: pill.pointerEvents, maxWidth: pill.maxWidth, whiteSpace: pill.whiteSpace, textOverflow: pill.textOverflow,
      backdrop: pill.backdrop,
    }, {
      text: '🟢 Vesk VIP · Đang săn quái', position: 'fixed', left: '8px', bottom: '8px', background: 'rgba(15, 23, 42, 0.78)',
      color: 'rgb(248, 250, 252)', font: '600 11px', border: 'rgba(34, 197, 94, 0.7)', borderWidth: '1px', zIndex: '2147483646',
      pointerEvents: 'none', maxWidth: '460px', whiteSpace: 'nowrap', textOverflow: 'ellipsis', backdrop: 'blur(6px)',
    });
    assert.match(pill.family, /Segoe UI/);

    await page.keyboard.press('F2');
    await page.waitForFunction(() => document.getElementById('__vesk_vip_toast'));
    await advance(page, 300); // the fade-in has run
    const toast = await styleOf(page, '__vesk_vip_toast');
    assert.deepEqual({
      text: toast.text, position: toast.position, top: toast.top, right: toast.right, background: toast.background,
      color: toast.color, font: toast.font, padding: toast.padding, zIndex: toast.zIndex, pointerEvents: toast.pointerEvents,
    }, {
      text: '🎯 Đã lưu điểm F2 (50.0%, 50.0%) — riêng cửa sổ này', position: 'fixed', top: '12px', right: '12px',
      background: 'rgba(14, 165, 233, 0.94)', color: 'rgb(255, 255, 255)', font: '600 12px', padding: '7px 14px',
      zIndex: '2147483647', pointerEvents: 'none',
    });
    await page.evaluate(() => Promise.all(document.getAnimations().map((a) => a.finished)));
    await page.screenshot({ path: path.join(ensureOutDir(), 'overlay.png') });

    // Paused: grey border and the paused marker; the toast is gone 2400 ms after it came.
    await page.evaluate(() => { window.__task.cfg.running = false; });
    await advance(page, 2200);
    const paused = await styleOf(page, '__vesk_vip_hud');
    assert.equal(paused.text, '⚪ Vesk VIP · Đang săn quái');
    assert.equal(paused.border, 'rgba(148, 163, 184, 0.4)');
    assert.equal((await styleOf(page, '__vesk_vip_toast')).display, 'none');
  } finally {
    await context.close();
  }
});
