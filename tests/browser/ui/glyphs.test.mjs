// Emoji and Vietnamese in the launcher page as a fresh Debian draws them: the icons and log marks
// must come out of a colour emoji font, and the log's monospace font must hold every Vietnamese
// letter itself (a font that lacks one borrows it, or builds it from a loose mark); and no text
// anywhere on the page comes out as an empty box.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { suiteFixture, until, withLauncherPage } from './launcher_harness.mjs';
import { tourFixture, walkTour } from './page_tour.mjs';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
const SHOTS = path.join(ROOT, process.env.BUILD || 'build', 'screenshots');

const fx = await suiteFixture();
const { skip } = fx;

const DONE_LINE = '✅ [Hàng đợi] Đã hoàn thành toàn bộ các mục trong hàng đợi công việc!';
const VIET_LINE = '🏁 [Thử chữ] đề đếm: Mười hai lượt, ải cuối, phượng hoàng, thuyền rồng';

/** The fonts Chromium drew a node's text with, as {familyName: glyphCount}. */
async function fontsOf(page, selector) {
  const cdp = await page.context().newCDPSession(page);
  try {
    const { root } = await cdp.send('DOM.getDocument', { depth: -1 });
    await cdp.send('CSS.enable');
    const { nodeIds } = await cdp.send('DOM.querySelectorAll', { nodeId: root.nodeId, selector });
    const out = {};
    for (const nodeId of nodeIds) {
      const { fonts } = await cdp.send('CSS.getPlatformFontsForNode', { nodeId });
      for (const f of fonts) out[f.familyName] = (out[f.familyName] || 0) + f.glyphCount;
    }
    return out;
  } finally {
    await cdp.detach();
  }
}

/**
 * Pixels of a clip that lie off the blend between the background and the text colour. A glyph
 * drawn from a one-colour font (a missing-glyph box, a text-style symbol) only mixes those two,
 * so it has none beyond rounding; a colour glyph has its own hues, even the grey 🏁 against the
 * log's bluish text colour.
 */
async function offTextPixels(page, clip, fg, bg) {
  const png = await page.screenshot({ clip });
  return page.evaluate(async ({ data, fg, bg }) => {
    const img = new Image();
    img.src = `data:image/png;base64,${data}`;
    await img.decode();
    const c = document.createElement('canvas');
    c.width = img.width;
    c.height = img.height;
    const g = c.getContext('2d');
    g.drawImage(img, 0, 0);
    const px = g.getImageData(0, 0, c.width, c.height).data;
    const d = [fg[0] - bg[0], fg[1] - bg[1], fg[2] - bg[2]];
    const len2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    let off = 0;
    for (let i = 0; i < px.length; i += 4) {
      const v = [px[i] - bg[0], px[i + 1] - bg[1], px[i + 2] - bg[2]];
      const t = Math.max(0, Math.min(1, (v[0] * d[0] + v[1] * d[1] + v[2] * d[2]) / len2));
      const dist = Math.hypot(v[0] - t * d[0], v[1] - t * d[1], v[2] - t * d[2]);
      if (dist > 12) off++;
    }
    return off;
  }, { data: png.toString('base64'), fg, bg });
}

/** The box of the first `count` characters of a log line's message (after the time and account). */
async function markBox(page, lineIndex, mark) {
  return page.evaluate(({ lineIndex, mark }) => {
    const line = document.querySelectorAll('#logConsole .log-line')[lineIndex];
    const text = [...line.childNodes].find((n) => n.nodeType === Node.TEXT_NODE && n.textContent.includes(mark));
    const at = text.textContent.indexOf(mark);
    const r = document.createRange();
    r.setStart(text, at);
    r.setEnd(text, at + mark.length);
    const b = r.getBoundingClientRect();
    const rgb = (s) => s.match(/\d+/g).slice(0, 3).map(Number);
    const cs = getComputedStyle(line);
    return {
      clip: { x: b.x, y: b.y, width: Math.max(1, b.width), height: Math.max(1, b.height) },
      fg: rgb(cs.color),
      bg: rgb(getComputedStyle(document.querySelector('#logConsole')).backgroundColor),
    };
  }, { lineIndex, mark });
}

test('log marks are drawn from a colour emoji font and Vietnamese from the log\'s monospace font, at 800×600', { skip }, () => withLauncherPage(fx.browser, async ({ launcher, open, worker }) => {
  const acc = (await launcher.api('/api/state')).accounts[0];
  const w = await worker(acc);
  w.addLog(DONE_LINE);
  w.addLog(VIET_LINE);
  await until(async () => (await launcher.api('/api/state')).logs.length >= 2, { what: 'the relayed lines' });
  const { page } = await open({ width: 800, height: 600 });
  await page.locator('[data-tab=logs]').click();
  await until(async () => (await page.locator('#logConsole .log-line').count()) >= 2, { what: 'two lines on the page' });
  await page.evaluate(() => document.fonts.ready);
  fs.mkdirSync(SHOTS, { recursive: true });
  await page.screenshot({ path: path.join(SHOTS, 'logs_glyphs_800x600.png') });

  const lines = await page.locator('#logConsole .log-line').allInnerTexts();
  const at = (msg) => lines.findIndex((l) => l.endsWith(msg));
  assert.ok(at(DONE_LINE) >= 0 && at(VIET_LINE) >= 0, JSON.stringify(lines));

  for (const [mark, line] of [['✅', DONE_LINE], ['🏁', VIET_LINE]]) {
    const box = await markBox(page, at(line), mark);
    const off = await offTextPixels(page, box.clip, box.fg, box.bg);
    assert.ok(off >= 20, `${mark} is drawn in colour (${off} coloured pixels in ${JSON.stringify(box.clip)})`);
  }

  // Every letter of the log text comes from the monospace face; the emoji face draws the marks
  // and nothing else.
  const fonts = await fontsOf(page, '#logConsole .log-line');
  assert.ok(fonts['Noto Color Emoji'] >= 2, JSON.stringify(fonts));
  const text = Object.entries(fonts).filter(([name]) => name !== 'Noto Color Emoji');
  assert.deepEqual(text.map(([name]) => name), ['Noto Mono'], JSON.stringify(fonts));

  // The interface's own headings and buttons carry emoji too: the sans text draws them in colour.
  await page.locator('[data-tab=accounts]').click();
  const uiFonts = await fontsOf(page, '.sidebar *, .footer *');
  assert.ok(uiFonts['Noto Color Emoji'] > 0, JSON.stringify(uiFonts));
  await page.screenshot({ path: path.join(SHOTS, 'accounts_glyphs_800x600.png') });
}));

/**
 * Code points under `scope` (text, placeholders, typed values) that no font the page can use
 * draws: each is drawn with its element's own font and compared with what the same font draws
 * for an unassigned code point, the missing-glyph box. `extra` adds a text of the test's own.
 */
async function undrawable({ scope, extra = '' }) {
  const root = document.querySelector(scope);
  const byFont = new Map();
  const add = (el, text) => {
    const cs = getComputedStyle(el);
    const font = `${cs.fontStyle} ${cs.fontWeight} 32px ${cs.fontFamily}`;
    if (!byFont.has(font)) byFont.set(font, new Map());
    const chars = byFont.get(font);
    for (const ch of text) {
      if (/\s|\p{Default_Ignorable_Code_Point}/u.test(ch)) continue;
      if (!chars.has(ch)) chars.set(ch, el);
    }
  };
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    if (n.parentElement && !n.parentElement.closest('script, style')) add(n.parentElement, n.textContent);
  }
  for (const el of root.querySelectorAll('input, textarea')) add(el, `${el.placeholder || ''}${el.type === 'password' ? '' : el.value || ''}`);
  if (extra) add(root, extra);

  const canvas = document.createElement('canvas');
  canvas.width = 96;
  canvas.height = 56;
  const g = canvas.getContext('2d', { willReadFrequently: true });
  const draw = (font, ch) => {
    g.clearRect(0, 0, canvas.width, canvas.height);
    g.font = font;
    g.textBaseline = 'middle';
    g.fillText(ch, 8, 28);
    return { width: g.measureText(ch).width, px: g.getImageData(0, 0, canvas.width, canvas.height).data };
  };
  const same = (a, b) => a.width === b.width && a.px.every((v, i) => v === b.px[i]);
  const missing = [];
  for (const [font, chars] of byFont) {
    await document.fonts.load(font, [...chars.keys()].join(''));
    const box = draw(font, '\u0378');
    for (const [ch, el] of chars) {
      if (same(draw(font, ch), box)) {
        const where = el.id ? `#${el.id}` : `${el.tagName.toLowerCase()}.${[...el.classList].join('.')}`;
        missing.push(`U+${ch.codePointAt(0).toString(16).toUpperCase().padStart(4, '0')} "${ch}" in ${where}`);
      }
    }
  }
  return missing;
}

test('every code point of every tab, panel and dialog is drawn by a font the page has', { skip }, () => withLauncherPage(fx.browser, async ({ launcher, open, worker }) => {
  await tourFixture(launcher, worker);
  const { page } = await open({ width: 1366, height: 768 });
  // The check itself: a full-width plus and a private-use letter are found, plain text is not.
  assert.deepEqual(await page.evaluate(undrawable, { scope: '#footerLiveHint', extra: 'A+ \uFF0B\uE000' }), ['U+FF0B "\uFF0B" in #footerLiveHint', 'U+E000 "\uE000" in #footerLiveHint']);
  const found = [];
  await walkTour(page, async (stop) => {
    for (const m of await page.evaluate(undrawable, { scope: stop.scope })) found.push(`${stop.name}: ${m}`);
  });
  assert.deepEqual([...new Set(found)], []);
}));
