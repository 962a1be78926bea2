// Desktop notifications of the launcher window against the real launcher and stand-in workers:
// the switch asks for permission on its click, a stuck job raises one notification with the
// account's name, the same kind again within the gap raises none, a reloaded page replays
// nothing, a click brings the window forward on that account, a refusal leaves the switch off
// with a hint, and a switch from an earlier run (another port, so no grant yet) asks again on a
// click in the dialog.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { until, shot, suiteFixture, withLauncherPage } from './launcher_harness.mjs';

const fx = await suiteFixture();
const { skip } = fx;

const DENIED_HINT = 'Cửa sổ này đang bị chặn hiện thông báo. Hãy cho phép thông báo cho Vesk VIP trong cài đặt trang rồi bật lại.';
const ASK_AGAIN_HINT = 'Cửa sổ launcher lần này chưa được phép hiện thông báo.';
const FOOTER_ASK_AGAIN = '🔔 Thông báo trên màn hình chưa hiện được: mở "🔔 Thông báo" và bấm "Cho phép thông báo".';

// Init script: the browser's own notifications, each construction recorded, and each
// permission request counted.
function countNotifications() {
  const Real = window.Notification;
  window.__notes = [];
  window.__asked = 0;
  class Counted extends Real {
    constructor(title, options) {
      super(title, options);
      window.__notes.push({ title, body: options?.body ?? '', tag: options?.tag ?? '', note: this });
    }
  }
  Object.defineProperty(Counted, 'permission', { get: () => Real.permission });
  Counted.requestPermission = (...args) => { window.__asked += 1; return Real.requestPermission(...args); };
  window.Notification = Counted;
}

// A window the user has not answered yet: no grant and no refusal (the page opener grants the
// clipboard, which refuses every other permission).
async function unanswered(context, page) {
  await context.clearPermissions();
  await page.addInitScript(countNotifications);
}

const notes = (page) => page.evaluate(() => window.__notes.map(({ title, body, tag }) => ({ title, body, tag })));
const stuck = (count) => ({ stuck: { count, job: 'Treo Thưởng', phase: 'chờ quái xuất hiện', at: Date.now() } });

async function openGranted(launcher, open) {
  return open({
    beforeGoto: async (context, page) => {
      await context.grantPermissions(['notifications'], { origin: launcher.origin });
      await page.addInitScript(countNotifications);
    },
  });
}

async function turnOn(page, event) {
  await page.locator('#btnNotify').click();
  const box = page.locator(`[data-desktop-event="${event}"]`);
  await box.waitFor();
  await box.check();
  return box;
}

test('a stuck job raises one notification per gap, a reload replays none, a click shows the account', { skip }, () => withLauncherPage(fx.browser, async ({ launcher, open, worker }) => {
  const names = ['Nick Kẹt', 'Nick Hai', 'Nick Ba'];
  const accs = [];
  for (const name of names) accs.push((await launcher.api('/api/account/save', { id: '', name })).account);
  const workers = [];
  for (const acc of accs) workers.push(await worker(acc));
  const [a, b, c] = accs;
  const [wa, wb, wc] = workers;
  const { page, posts } = await openGranted(launcher, open);
  await until(() => page.locator('.acc-card .badge', { hasText: 'Đang mở game' }).count().then((n) => n === 3), { what: 'three open windows' });

  const box = await turnOn(page, 'stuck');
  await until(() => launcher.queueFile()?.notify?.desktop?.stuck === true, { what: 'switch stored' });
  assert.equal(await box.isChecked(), true);
  assert.equal(await page.locator('#notifyDesktopHint').innerText(), '');
  assert.equal(await page.evaluate(() => window.__asked), 0, 'a granted window is not asked again');
  await shot(page, 'notify_desktop_dialog');
  await page.locator('#notifyClose').click();

  wa.setStatus(stuck(1));
  await until(async () => (await notes(page)).length === 1, { what: 'first notification' });
  const [first] = await notes(page);
  assert.equal(first.title, '⛔ Việc bị dừng vì đứng yên · Nick Kẹt');
  assert.equal(first.body, '⛔ Việc "Treo Thưởng" đã bị dừng vì không tiến triển: chờ quái xuất hiện');

  // The same kind again for the same account, within the gap: once the launcher has taken it in,
  // another account's stop comes after it on the stream.
  wa.setStatus(stuck(2));
  await until(async () => (await launcher.api('/api/state')).workers?.[a.id]?.stuck?.count === 2, { what: 'second stop seen' });
  wb.setStatus(stuck(1));
  await until(async () => (await notes(page)).length === 2, { what: 'another account\'s notification' });
  assert.deepEqual((await notes(page)).map((n) => n.title), ['⛔ Việc bị dừng vì đứng yên · Nick Kẹt', '⛔ Việc bị dừng vì đứng yên · Nick Hai']);
  assert.deepEqual((await launcher.api('/api/state')).notify.recent.map((e) => e.accountId), [a.id, b.id]);

  // A reloaded page knows the recent list but shows only what happens from now on.
  await page.reload();
  await page.waitForSelector('.acc-card');
  await page.locator(`.acc-card[data-id="${a.id}"]`).click();
  await page.locator('[data-tab=logs]').click();
  wc.setStatus(stuck(1));
  await until(async () => (await notes(page)).length === 1, { what: 'notification after the reload' });
  assert.deepEqual((await notes(page)).map((n) => n.title), ['⛔ Việc bị dừng vì đứng yên · Nick Ba']);

  // A click: the window comes forward on that account's card.
  await page.evaluate(() => window.__notes[0].note.dispatchEvent(new Event('click')));
  await until(() => page.locator('.acc-card.selected').getAttribute('data-id').then((id) => id === c.id), { what: 'account selected' });
  assert.equal(await page.locator('#tab-accounts').isVisible(), true);
  assert.ok(posts.some((p) => p.path === '/api/focus_launcher'), JSON.stringify(posts));
  assert.equal((await notes(page)).length, 1);
}));

test('a refused permission leaves the switch off and says why', { skip }, () => withLauncherPage(fx.browser, async ({ launcher, open }) => {
  // No grant: the browser refuses the request as a user who says no would.
  const { page } = await open({ beforeGoto: unanswered });
  await page.locator('#btnNotify').click();
  const box = page.locator('[data-desktop-event="queue_done"]');
  await box.waitFor();
  assert.equal(await page.evaluate(() => window.__asked), 0, 'nothing asked before a switch is turned on');
  await box.click();
  await until(async () => (await page.locator('#notifyDesktopHint').innerText()) === DENIED_HINT, { what: 'hint' });
  assert.equal(await page.evaluate(() => window.__asked), 1);
  assert.equal(await box.isChecked(), false);
  assert.equal((await launcher.api('/api/state')).notify.desktop.queue_done, false);
  assert.equal(launcher.queueFile()?.notify?.desktop, undefined);
}));

test('a switch stored earlier in a window without a grant: a hint, then one click allows it', { skip }, () => withLauncherPage(fx.browser, async ({ launcher, open, worker }) => {
  assert.equal((await launcher.api('/api/notify/desktop', { desktop: { stuck: true } })).ok, true);
  const a = (await launcher.api('/api/account/save', { id: '', name: 'Nick Một' })).account;
  const b = (await launcher.api('/api/account/save', { id: '', name: 'Nick Hai' })).account;
  const wa = await worker(a);
  const wb = await worker(b);
  const { context, page } = await open({ beforeGoto: unanswered });
  await until(() => page.locator('.acc-card .badge', { hasText: 'Đang mở game' }).count().then((n) => n === 2), { what: 'two open windows' });

  wa.setStatus(stuck(1));
  await until(async () => (await page.locator('#footerLiveHint').innerText()) === FOOTER_ASK_AGAIN, { what: 'footer hint' });
  assert.equal((await notes(page)).length, 0);
  assert.equal(await page.evaluate(() => window.__asked), 0, 'never asked without a click');

  await page.locator('#btnNotify').click();
  const allow = page.locator('#notifyDesktopAllow');
  await allow.waitFor();
  assert.equal(await page.locator('#notifyDesktopHint').innerText(), ASK_AGAIN_HINT);
  await context.grantPermissions(['notifications'], { origin: launcher.origin });
  await allow.click();
  await until(async () => (await page.locator('#notifyDesktopHint').innerText()).startsWith('✅'), { what: 'allowed' });
  assert.equal(await allow.isVisible(), false);
  assert.equal(await page.evaluate(() => window.__asked), 1);
  await page.locator('#notifyClose').click();

  wb.setStatus(stuck(1));
  await until(async () => (await notes(page)).length === 1, { what: 'notification once allowed' });
  assert.deepEqual((await notes(page)).map((n) => n.title), ['⛔ Việc bị dừng vì đứng yên · Nick Hai']);
}));
