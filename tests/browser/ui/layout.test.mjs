// The page must read well in the launcher window's default size, on a common laptop screen and in
// a small 800×600 window: nothing sticks out or is cut, below 1000 px the sidebar folds to its
// icons, every choice shows its longest option whole and every text box its placeholder or text. Screenshots of every stop of the tour
// go to <build>/screenshots.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { suiteFixture, withLauncherPage } from './launcher_harness.mjs';
import { tourFixture, walkTour } from './page_tour.mjs';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
const SCREENS = path.join(ROOT, process.env.BUILD || 'build', 'screenshots');

const fx = await suiteFixture();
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
      if (r.left < box.left - 1 || r.right > box.right + 1) out.push(`${el.id || el.className || el.tagName} ${el.textContent.trim().slice(0, 30)}`);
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
    within('.modal-body *, .modal-foot *', m);
  }
  return out;
}

/**
 * Settings choices narrower than their longest option, which the browser then cuts: each is
 * measured against a copy of itself left at its natural width.
 */
function cutChoices() {
  const out = [];
  for (const sel of document.querySelectorAll('.job-fields select, .batch-fields select, .batch-settings select, .modal select')) {
    if (!sel.offsetParent) continue;
    const probe = sel.cloneNode(true);
    probe.removeAttribute('id');
    probe.style.cssText = 'position: absolute; visibility: hidden; width: auto; min-width: 0; max-width: none;';
    sel.parentElement.appendChild(probe);
    const need = probe.getBoundingClientRect().width;
    probe.remove();
    const have = sel.getBoundingClientRect().width;
    if (have + 0.5 < need) out.push(`${sel.id}: ${Math.round(have)} px for ${Math.round(need)} px`);
  }
  return out;
}

/** Text boxes whose placeholder, or text in a box narrower than its row, is wider than the box shows. */
function cutInputs() {
  const out = [];
  const g = document.createElement('canvas').getContext('2d');
  for (const el of document.querySelectorAll('input[type=text], input[type=search], input[type=password], input[type=number], textarea')) {
    if (!el.offsetParent) continue;
    const cs = getComputedStyle(el);
    g.font = `${cs.fontStyle} ${cs.fontWeight} ${cs.fontSize} ${cs.fontFamily}`;
    const room = el.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight) - (el.type === 'number' ? 16 : 0);
    // A text longer than a whole row scrolls in its box; anything shorter must show whole.
    const typed = el.value && el.type !== 'password' && !el.closest('.full');
    if (el.value && !typed && !el.placeholder) continue;
    const shown = typed ? el.value : (el.value ? '' : el.placeholder);
    const widest = Math.max(0, ...String(shown || '').split('\n').map((line) => g.measureText(line).width));
    if (widest > room + 0.5) out.push(`${el.id || el.className}: "${String(shown).slice(0, 30)}" ${Math.round(widest)} px in ${Math.round(room)} px`);
  }
  return out;
}

for (const [width, height] of [[1366, 768], [1120, 740], [800, 600]]) {
  test(`every tab, panel and dialog fits at ${width}×${height} and no settings choice is cut`, { skip }, () => withLauncherPage(fx.browser, async ({ launcher, open, worker }) => {
    await launcher.api('/api/account/save', { id: '', name: 'Tài khoản phụ có tên rất dài để thử xuống dòng', gameUrl: 'https://www.example.com/' });
    await tourFixture(launcher, worker);
    const { page } = await open({ width, height });
    fs.mkdirSync(SCREENS, { recursive: true });

    const sidebar = await page.locator('.sidebar').evaluate((el) => el.getBoundingClientRect().width);
    if (width < 1000) assert.ok(sidebar < 80, `the sidebar folds to its icons (${sidebar} px)`);
    else assert.equal(Math.round(sidebar), 266, 'the full sidebar');

    await walkTour(page, async (stop) => {
      assert.deepEqual(await page.evaluate(overflowReport), [], `${stop.name} at ${width}×${height}`);
      assert.deepEqual(await page.evaluate(cutChoices), [], `${stop.name}: choices at ${width}×${height}`);
      assert.deepEqual(await page.evaluate(cutInputs), [], `${stop.name}: text boxes at ${width}×${height}`);
      if (stop.name === 'batch panel') {
        // Each job brings its own detail fields.
        for (const mode of await page.locator('#batchMode option').evaluateAll((os) => os.map((o) => o.value))) {
          await page.locator('#batchMode').selectOption(mode);
          assert.deepEqual(await page.evaluate(cutChoices), [], `batch ${mode} at ${width}×${height}`);
          assert.deepEqual(await page.evaluate(overflowReport), [], `batch ${mode} at ${width}×${height}`);
        }
        await page.locator('#batchMode').selectOption('bounty_only');
      }
      await page.screenshot({ path: path.join(SCREENS, `layout_${stop.name.replace(/ /g, '_')}_${width}x${height}.png`) });
    });

    await page.locator('#btnOpenSettings').click();
    await page.locator('#modalBackdrop').click({ position: { x: 5, y: 5 } });
    assert.equal(await page.locator('#modalBackdrop').isVisible(), false, 'a click on the backdrop closes the dialog');
    await page.locator('#quickGuide').click();
    assert.equal(await page.locator('#modalTitle').innerText(), 'Hướng dẫn sử dụng Vesk VIP');
    assert.equal(await page.locator('.guide-p').count(), 4);
    await page.locator('#guideOk').click();
    assert.equal(await page.locator('#modalBackdrop').isVisible(), false);
  }));
}
