// A minimised or hidden game window: the game draws at the low rate while the runner keeps
// stepping the bot at its own pace. Headless chromium always shows its pages as visible, so the
// page is hidden the way a minimised window appears to it: document.hidden, "hidden"
// visibility, no focus, and the visibilitychange and blur events.
import test, { after, before } from 'node:test';
import assert from 'node:assert/strict';
import { advance, launchBrowser, openPage, servePages } from './harness.mjs';

const GAME = `<!doctype html><title>game</title><canvas width="400" height="300"></canvas>
<script>window.cc = { game: { frameRate: 60, setFrameRate(n) { this.frameRate = n; } } };</script>`;

const HIDE = () => {
  const state = { hidden: false };
  Object.defineProperty(Document.prototype, 'hidden', { configurable: true, get: () => state.hidden });
  Object.defineProperty(Document.prototype, 'visibilityState', { configurable: true, get: () => (state.hidden ? 'hidden' : 'visible') });
  Document.prototype.hasFocus = () => !state.hidden;
  window.__setHidden = (hidden) => {
    state.hidden = hidden;
    document.dispatchEvent(new Event('visibilitychange'));
    window.dispatchEvent(new Event(hidden ? 'blur' : 'focus'));
  };
};

let browser;
let server;
before(async () => {
  browser = await launchBrowser();
  server = await servePages({ '/game.html': GAME });
});
after(async () => {
  await browser?.close();
  await server?.close();
});

const cases = [
  { name: 'a job at the usual pace', activeTask: 'bounty', pauseMs: 850 },
  { name: 'the soul draws at their fast pace', activeTask: 'soul_vip', pauseMs: 110 },
];

for (const c of cases) {
  test(`hidden, the game draws at 6 fps and the runner keeps stepping ${c.name}`, async () => {
    const task = { cfg: { running: true, lowPowerMode: true }, autoclickRunning: false, autoclickPoints: null, autoclickRepeat: 0, actions: null };
    const { context, page } = await openPage(browser, `${server.base}/game.html`, { task, virtual: true });
    try {
      await page.evaluate(`(${HIDE})()`);
      await page.evaluate((t) => {
        window.__bountyBot.step = async () => { window.__steps += 1; return { inWorld: true, phase: 'x', foregroundPhase: 'x', activeTask: t, logs: [] }; };
      }, c.activeTask);
      await advance(page, 2000);
      const stepsOf = async (ms) => {
        const before = await page.evaluate(() => window.__steps);
        await advance(page, ms);
        return (await page.evaluate(() => window.__steps)) - before;
      };
      const spanMs = c.pauseMs * 20;
      const visibleSteps = await stepsOf(spanMs);
      assert.equal(await page.evaluate(() => window.cc.game.frameRate), 60);

      await page.evaluate(() => window.__setHidden(true));
      assert.equal(await page.evaluate(() => window.cc.game.frameRate), 6);
      const hiddenSteps = await stepsOf(spanMs);
      assert.ok(visibleSteps >= 19, `visible: ${visibleSteps} steps in ${spanMs} ms`);
      assert.ok(Math.abs(hiddenSteps - visibleSteps) <= 1, `hidden ${hiddenSteps} steps against ${visibleSteps} visible`);

      await page.evaluate(() => window.__setHidden(false));
      assert.equal(await page.evaluate(() => window.cc.game.frameRate), 60);
    } finally {
      await context.close();
    }
  });
}
