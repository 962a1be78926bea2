// End to end: "👁 Xem" on a real launcher, its real worker and a headless practice window. The
// card shows the window's picture, the picture follows the world, and the worker takes pictures
// only while a card or the large view is shown: its capture count (in the status the launcher
// relays) stands still before the toggle, after it, behind another tab and once the page is gone.
import test from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, launcherUnavailable, openPage, shot, startLauncher, until } from '../ui/launcher_harness.mjs';

const skip = await launcherUnavailable();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const LOGIN_SCREEN = 'https://practice.vesk-vip.invalid/?scenario=quick&saved=0';
const IN_WORLD = 'https://practice.vesk-vip.invalid/?scenario=quick';

/** The picture an <img> shows: its size and mean colour, read back through a canvas. */
function pictureOf(page, selector) {
  return page.evaluate((sel) => {
    const img = document.querySelector(sel);
    if (!img || !img.complete || !img.naturalWidth) return null;
    const c = document.createElement('canvas');
    c.width = img.naturalWidth;
    c.height = img.naturalHeight;
    const g = c.getContext('2d');
    g.drawImage(img, 0, 0);
    const px = g.getImageData(0, 0, c.width, c.height).data;
    const sum = [0, 0, 0];
    for (let i = 0; i < px.length; i += 4) for (let k = 0; k < 3; k++) sum[k] += px[i + k];
    const n = px.length / 4;
    return { src: img.src, width: c.width, height: c.height, mean: sum.map((s) => s / n) };
  }, selector);
}

const colourGap = (a, b) => Math.max(...a.mean.map((v, i) => Math.abs(v - b.mean[i])));

async function capturesOf(l, id) {
  const st = await l.api('/api/state');
  return st.workers?.[id]?.liveCaptures;
}

/**
 * Waits until the worker's capture count has stood still over a few of the launcher's poll
 * passes, then answers it. A picture asked just before the stop may still land meanwhile.
 */
async function settledCaptures(l, id) {
  let last = await capturesOf(l, id);
  for (let i = 0; i < 10; i++) {
    await sleep(3000);
    const now = await capturesOf(l, id);
    if (now === last) return now;
    last = now;
  }
  throw new Error(`the capture count never settled (last ${last})`);
}

test('👁 Xem: the card shows the practice window, follows the world, and pictures stop when nobody looks', { skip, timeout: 150_000 }, async () => {
  const l = await startLauncher();
  const browser = await launchBrowser();
  try {
    const acc = (await l.api('/api/state')).accounts[0];
    assert.equal((await l.api('/api/account/save', { ...acc, gameUrl: LOGIN_SCREEN })).ok, true);
    assert.equal((await l.api('/api/worker/launch', { accountId: acc.id })).ok, true);
    await until(async () => (await l.api('/api/state')).workers?.[acc.id]?.open, { timeout: 60_000, what: 'the window to open' });

    // The route answers the token holder only, and only for a window that is open.
    const route = (q, headers = { 'X-Vesk-Token': l.token }) => fetch(`${l.origin}/api/worker/view?${q}`, { headers });
    const cases = [
      { name: 'no token', q: `accountId=${acc.id}&size=card`, headers: {}, status: 403 },
      { name: 'wrong token', q: `accountId=${acc.id}&size=card`, headers: { 'X-Vesk-Token': 'x'.repeat(64) }, status: 403 },
      { name: 'unknown size', q: `accountId=${acc.id}&size=huge`, status: 400 },
      { name: 'bad account id', q: 'accountId=..%2Fx&size=card', status: 400 },
      { name: 'no window for the account', q: 'accountId=nobody&size=card', status: 404 },
    ];
    for (const c of cases) {
      const res = await route(c.q, c.headers);
      assert.equal(res.status, c.status, c.name);
      assert.notEqual(res.headers.get('content-type'), 'image/jpeg', c.name);
    }

    const ctx = await openPage(browser, l);
    const { page } = ctx;
    const views = [];
    page.on('request', (r) => { if (r.url().includes('/api/worker/view')) views.push(new URL(r.url()).searchParams.get('size')); });
    const card = `.acc-card[data-id="${acc.id}"]`;
    await page.waitForSelector(`${card} [data-act="live"]`);

    // Off by default: a page that shows the card without the toggle asks for nothing.
    assert.equal(await page.$(`${card} .live-box`), null);
    assert.equal(await settledCaptures(l, acc.id), 0, 'nothing is captured before anyone looks');
    assert.deepEqual(views, []);

    await page.click(`${card} [data-act="live"]`);
    const img = `${card} .live-box.has-picture img`;
    await page.waitForSelector(img, { timeout: 15_000 });
    const login = await until(() => pictureOf(page, img), { what: 'the card picture' });
    assert.ok(login.width > 100 && login.width <= 320, `a card picture is small: ${login.width}x${login.height}`);
    assert.equal(await page.getAttribute(`${card} [data-act="live"]`, 'aria-pressed'), 'true');

    // The world changes: the same window logs in and enters the world.
    assert.equal((await l.api('/api/worker/action', { accountId: acc.id, action: 'navigate', url: IN_WORLD })).ok, true);
    await until(async () => (await l.api('/api/state')).workers?.[acc.id]?.inWorld, { timeout: 60_000, what: 'the world' });
    const world = await until(async () => {
      const p = await pictureOf(page, img);
      return p && p.src !== login.src && colourGap(p, login) > 4 ? p : null;
    }, { timeout: 20_000, what: 'a picture of the world' });
    assert.ok(world.width <= 320);
    await shot(page, 'live_view_card');

    // The large view: bigger pictures while the modal holds it; the card waits meanwhile.
    const before = views.length;
    await page.click(`${card} .live-box`);
    await page.waitForSelector('#liveLargePicture');
    const bigPicture = await until(async () => {
      const p = await pictureOf(page, '#liveLargePicture');
      return p && p.width > 320 ? p : null;
    }, { what: 'a large picture' });
    assert.ok(bigPicture.width <= 960, `${bigPicture.width}`);
    await shot(page, 'live_view_large');
    await until(() => views.slice(before).filter((s) => s === 'large').length >= 3, { what: 'several large pictures' });
    await page.click('#liveLargeClose');
    assert.equal(await page.$('#liveLargePicture'), null);
    const afterClose = views.length;
    await until(() => views.slice(afterClose).includes('card'), { what: 'the card to take over again' });
    assert.ok(!views.slice(afterClose + 1).includes('large'), 'no large picture is asked once the modal is closed');

    // Another tab hides the card: its pictures stop until it shows again.
    await page.click('.tab[data-tab="logs"]');
    const hidden = await settledCaptures(l, acc.id);
    const asked = views.length;
    await sleep(3000);
    assert.equal(views.length, asked, 'a hidden card asks for nothing');
    assert.equal(await capturesOf(l, acc.id), hidden);
    await page.click('.tab[data-tab="accounts"]');
    await until(async () => (await capturesOf(l, acc.id)) > hidden, { what: 'pictures again on the shown card' });

    // The toggle turned off, then the page gone: the worker stops taking pictures.
    await page.click(`${card} [data-act="live"]`);
    assert.equal(await page.$(`${card} .live-box`), null);
    const off = await settledCaptures(l, acc.id);
    await sleep(4000);
    assert.equal(await capturesOf(l, acc.id), off, 'no pictures after the toggle is off');

    await page.click(`${card} [data-act="live"]`);
    await until(async () => (await capturesOf(l, acc.id)) > off, { what: 'pictures once it is on again' });
    await ctx.context.close();
    const gone = await settledCaptures(l, acc.id);
    await sleep(4000);
    assert.equal(await capturesOf(l, acc.id), gone, 'no pictures once the page is gone');
    assert.deepEqual(ctx.errors, []);
  } finally {
    await browser.close();
    await l.stop();
  }
});
