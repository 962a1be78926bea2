// The page must read well in the launcher window's default size and in a small 800×600 window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, shot, suiteFixture } from './launcher_harness.mjs';

const fx = await suiteFixture({
  sharedLauncher: true,
  setup: (launcher) => launcher.api('/api/account/save', { id: '', name: 'Tài khoản phụ có tên rất dài để thử xuống dòng', gameUrl: 'https://www.example.com/' }),
});
const { skip } = fx;

/** Elements of the visible pane, sidebar and footer that stick out of their card or the window. */
function overflowReport() {
  const out = [];
  const vw = window.innerWidth;
  const vh = window.innerHeight;
  if (document.documentElement.scrollWidth > vw) out.push(`page scrolls sideways (${document.documentElement.scrollWidth} > ${vw})`);
  const within = (selector, box) => {
    for (const el of document.querySelectorAll(selector)) {
      const r = el.getBoundingClientRect();
      if (r.width === 0 || r.height === 0) continue;
      if (r.left < box.left - 1 || r.right > box.right + 1) out.push(`${el.className || el.tagName} ${el.textContent.trim().slice(0, 30)}`);
    }
  };
  const content = document.querySelector('.content').getBoundingClientRect();
  within('.tab-pane.active *, .tabbar *', content);
  within('.sidebar *', document.querySelector('.sidebar').getBoundingClientRect());
  within('.footer > *', document.querySelector('.footer').getBoundingClientRect());
  const foot = document.querySelector('.footer').getBoundingClientRect();
  if (foot.bottom > vh + 1) out.push('footer below the window');
  const modal = document.querySelector('.modal');
  if (modal && modal.offsetParent) {
    const m = modal.getBoundingClientRect();
    if (m.right > vw || m.bottom > vh || m.left < 0 || m.top < 0) out.push('modal outside the window');
    within('.modal-body *', modal.getBoundingClientRect());
  }
  return out;
}

for (const [width, height] of [[1120, 740], [800, 600]]) {
  test(`every tab and the account dialog fit at ${width}×${height}`, { skip }, async () => {
    const { context, page, errors } = await openPage(fx.browser, fx.launcher, { width, height });
    try {
      for (const tab of ['accounts', 'overview', 'assistant', 'autoclick', 'logs', 'stats']) {
        await page.locator(`[data-tab="${tab}"]`).click();
        assert.deepEqual(await page.evaluate(overflowReport), [], `${tab} at ${width}×${height}`);
        await shot(page, `layout_${tab}_${width}x${height}`);
      }
      await page.locator('#btnOpenSettings').click();
      assert.deepEqual(await page.evaluate(overflowReport), [], `dialog at ${width}×${height}`);
      await shot(page, `layout_dialog_${width}x${height}`);
      await page.locator('#modalBackdrop').click({ position: { x: 5, y: 5 } });
      assert.equal(await page.locator('#modalBackdrop').isVisible(), false, 'a click on the backdrop closes the dialog');
      await page.locator('#quickGuide').click();
      assert.equal(await page.locator('#modalTitle').innerText(), 'Hướng dẫn sử dụng Vesk VIP');
      assert.equal(await page.locator('.guide-p').count(), 4);
      await shot(page, `layout_guide_${width}x${height}`);
      await page.locator('#guideOk').click();
      assert.equal(await page.locator('#modalBackdrop').isVisible(), false);
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
    }
  });
}
