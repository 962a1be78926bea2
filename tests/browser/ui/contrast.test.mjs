// Every button and label the page can show must be readable: its text colour against what is
// drawn behind the text (gradients, translucent cards over the sky backdrop) reaches a contrast
// of 4.5. The background is taken from a screenshot with all text made transparent, under each
// text run's own boxes, so whatever the style sheet does, the measure is what the eye gets.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { suiteFixture, withLauncherPage } from './launcher_harness.mjs';
import { tourFixture, walkTour } from './page_tour.mjs';

const fx = await suiteFixture();
const { skip } = fx;

const MIN_CONTRAST = 4.5;
// Tall enough that the unfolded job cards and every pane fit without scrolling.
const VIEWPORT = { width: 1366, height: 4200 };

/**
 * Text runs of the visible buttons, labels, badges and pills under `scope`: each with its colour,
 * the opacity it is drawn with and its boxes. Controls that are off (disabled) are left out, as
 * readability rules leave them out.
 */
function textRuns(scope) {
  const root = document.querySelector(scope);
  const carriers = root.querySelectorAll('button, label, a.btn, .badge, .chip, .pill, .phase-pill, .job-pos, .group-count');
  const runs = [];
  const seen = new Set();
  const effOpacity = (el) => {
    let o = 1;
    for (let e = el; e; e = e.parentElement) o *= Number(getComputedStyle(e).opacity);
    return o;
  };
  // A box as far as the scrolling cards and lists around it let it be seen.
  const clipped = (el, b) => {
    let [l, t, r, btm] = [b.left, b.top, b.right, b.bottom];
    for (let e = el.parentElement; e; e = e.parentElement) {
      const cs = getComputedStyle(e);
      if (cs.overflowX === 'visible' && cs.overflowY === 'visible') continue;
      const c = e.getBoundingClientRect();
      [l, t, r, btm] = [Math.max(l, c.left), Math.max(t, c.top), Math.min(r, c.right), Math.min(btm, c.bottom)];
    }
    return r > l && btm > t ? { x: l, y: t, w: r - l, h: btm - t } : null;
  };
  for (const carrier of carriers) {
    if (carrier.closest('button:disabled')) continue;
    const walker = document.createTreeWalker(carrier, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      if (seen.has(n) || !n.textContent.trim()) continue;
      seen.add(n);
      const el = n.parentElement;
      if (el.closest('select, textarea, option')) continue;
      const cs = getComputedStyle(el);
      if (cs.visibility !== 'visible') continue;
      const r = document.createRange();
      r.selectNodeContents(n);
      const boxes = [...r.getClientRects()].map((b) => clipped(el, b)).filter((b) => b && b.w >= 2 && b.h >= 2);
      if (!boxes.length) continue;
      const opacity = effOpacity(el);
      if (opacity === 0) continue;
      const where = carrier.id ? `#${carrier.id}` : `${carrier.tagName.toLowerCase()}.${[...carrier.classList].join('.')}`;
      runs.push({ what: `${where} "${n.textContent.trim().slice(0, 40)}"`, color: cs.color, opacity, boxes });
    }
  }
  return runs;
}

/** Contrast of each run against the screenshot's pixels under its boxes, the worst few ignored. */
async function measure({ png, runs }) {
  const img = new Image();
  img.src = `data:image/png;base64,${png}`;
  await img.decode();
  const c = document.createElement('canvas');
  c.width = img.width;
  c.height = img.height;
  const g = c.getContext('2d', { willReadFrequently: true });
  g.drawImage(img, 0, 0);
  const lin = (v) => { const s = v / 255; return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4; };
  const lum = ([r, gg, b]) => 0.2126 * lin(r) + 0.7152 * lin(gg) + 0.0722 * lin(b);
  const parse = (s) => { const m = s.match(/[\d.]+/g).map(Number); return [m[0], m[1], m[2], m.length > 3 ? m[3] : 1]; };
  const out = [];
  for (const run of runs) {
    const [r, gg, b, a0] = parse(run.color);
    const a = a0 * run.opacity;
    const ratios = [];
    for (const box of run.boxes) {
      const x = Math.max(0, Math.floor(box.x));
      const y = Math.max(0, Math.floor(box.y));
      const w = Math.min(c.width - x, Math.ceil(box.w));
      const h = Math.min(c.height - y, Math.ceil(box.h));
      if (w <= 0 || h <= 0) { ratios.push(0); continue; }
      const px = g.getImageData(x, y, w, h).data;
      for (let i = 0; i < px.length; i += 4) {
        const bg = [px[i], px[i + 1], px[i + 2]];
        const fg = [r * a + bg[0] * (1 - a), gg * a + bg[1] * (1 - a), b * a + bg[2] * (1 - a)];
        const l1 = lum(fg);
        const l2 = lum(bg);
        ratios.push((Math.max(l1, l2) + 0.05) / (Math.min(l1, l2) + 0.05));
      }
    }
    ratios.sort((p, q) => p - q);
    // A stray border or focus-ring pixel inside a text box is not what the text is read against.
    const ratio = ratios[Math.floor(ratios.length * 0.03)] ?? 0;
    out.push({ what: run.what, ratio: Math.round(ratio * 100) / 100 });
  }
  return out;
}

test(`every visible button and label has a text contrast of at least ${MIN_CONTRAST} on every tab, panel and dialog`, { skip }, () => withLauncherPage(fx.browser, async ({ launcher, open, worker }) => {
  await tourFixture(launcher, worker);
  const { page } = await open(VIEWPORT);
  const failures = [];
  let checked = 0;
  await walkTour(page, async (stop) => {
    // Hover and focus rings are states, not the resting look.
    await page.mouse.move(0, VIEWPORT.height - 1);
    await page.evaluate(() => document.activeElement?.blur());
    const pane = await page.evaluate(() => { const p = document.querySelector('.tab-pane.active'); return p.scrollHeight - p.clientHeight; });
    assert.ok(pane <= 1, `${stop.name}: the whole pane is in view (${pane} px more)`);
    const runs = await page.evaluate(textRuns, stop.scope);
    assert.ok(runs.length > 0, `${stop.name}: something to check`);
    const hide = await page.addStyleTag({ content: '*, *::before, *::after { color: transparent !important; -webkit-text-fill-color: transparent !important; text-shadow: none !important; caret-color: transparent !important; }' });
    const png = (await page.screenshot()).toString('base64');
    await hide.evaluate((el) => el.remove());
    for (const m of await page.evaluate(measure, { png, runs })) {
      checked++;
      if (m.ratio < MIN_CONTRAST) failures.push(`${stop.name}: ${m.what} ${m.ratio}`);
    }
  });
  assert.ok(checked > 150, `only ${checked} text runs were checked`);
  assert.deepEqual(failures, []);
}));
