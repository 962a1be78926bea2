// The auto-click and logs tabs against the real launcher and a stand-in game window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { until, shot, suiteFixture, withLauncherPage } from './launcher_harness.mjs';

const fx = await suiteFixture();
const { skip } = fx;
const ACC = { id: '1', name: 'Tài khoản 1' };
const WORKER_POINTS = [
  { xPct: 10, yPct: 20, waitMs: 500, button: 'left' },
  { xPct: 30, yPct: 40, waitMs: 700, button: 'right' },
];

const rowValues = (page) => page.locator('#autoclickBody tbody tr').evaluateAll((rows) => rows.map((r) =>
  [...r.querySelectorAll('input, select')].map((el) => el.value)));

test('auto-click: the window\'s points, edits with their clamps, add, toggle after the save, F1 in the game', { skip }, () => withLauncherPage(fx.browser, async ({ launcher, open, worker }) => {
  const storedPoints = () => launcher.queueFile()?.windows?.['1']?.autoclickPoints ?? null;
  const w = await worker(ACC, { autoclickPoints: WORKER_POINTS });
  const { page, posts } = await open();
  await page.locator('[data-tab=autoclick]').click();
  await until(async () => (await rowValues(page)).length === 2, { what: 'the worker\'s points shown' });
  assert.deepEqual(await rowValues(page), [['10', '20', '500', 'left'], ['30', '40', '700', 'right']]);

  const cell = (row, f) => page.locator(`#autoclickBody tr[data-i="${row}"] [data-f="${f}"]`);
  const edit = async (row, f, value) => { await cell(row, f).fill(value); await cell(row, f).press('Tab'); };
  const cases = [
    [0, 'waitMs', '0', (p) => p[0].waitMs === 1000],
    [1, 'waitMs', '10', (p) => p[1].waitMs === 30],
    [0, 'xPct', '150', (p) => p[0].xPct === 100],
  ];
  for (const [row, f, value, ok] of cases) {
    await edit(row, f, value);
    await until(() => { const p = storedPoints(); return p && ok(p); }, { what: `${f} ${value} stored` });
  }
  assert.deepEqual(await rowValues(page), [['100', '20', '1000', 'left'], ['30', '40', '30', 'right']], 'the page keeps its edits over the older report');

  await page.locator('#btnAcAdd').click();
  await until(() => storedPoints()?.length === 3, { what: 'added point stored' });
  assert.deepEqual(storedPoints()[2], { xPct: 50, yPct: 50, waitMs: 1000, button: 'left' });

  // The launcher attaches its stored record to the command: it must already hold the new count.
  await page.locator('#acRepeat').fill('5');
  const savesBefore = posts.filter((p) => p.path === '/api/account/save').length;
  await page.locator('#btnAcToggle').click();
  await until(() => w.actions().some((a) => a.action === 'start_autoclick'), { what: 'start sent' });
  const start = w.actions().find((a) => a.action === 'start_autoclick');
  assert.equal(start.account.autoclickRepeat, 5);
  assert.equal(start.account.autoclickPoints.length, 3);
  assert.equal(posts.filter((p) => p.path === '/api/account/save').length, savesBefore + 1, 'one save, then one action');
  assert.equal(launcher.queueFile().windows['1'].autoclickRepeat, 5);

  w.setStatus({ autoclickRunning: true });
  await until(async () => (await page.locator('#btnAcToggle').innerText()) === '■ Dừng Auto Click', { what: 'stop look' });
  await shot(page, 'autoclick_points');

  // F1 in the game window: the worker reports no list, and an open window is believed.
  w.setStatus({ autoclickPoints: undefined, autoclickRunning: false });
  await until(async () => (await page.locator('#autoclickBody').innerText()).startsWith('Chưa có tọa độ nào.'), { what: 'empty table' });
  await page.locator('#btnAcSave').click();
  await until(() => storedPoints()?.length === 0, { what: 'the empty list saved, not the stale points' });
}));

test('logs: the newest 400 matching lines, keyword and account filters, colours, markup as text', { skip }, () => withLauncherPage(fx.browser, async ({ launcher, open, worker }) => {
  const w = await worker(ACC);
  const markers = ['❌ hỏng việc', '✅ xong việc', '⚠️ chú ý', 'bình thường'];
  const { page } = await open();
  await page.locator('[data-tab=logs]').click();
  const lines = page.locator('#logConsole .log-line');
  const shownText = () => page.locator('#logConsole').innerText();
  // The event stream may drop the tail of a burst, or lines relayed before it connected; the page
  // finds such a gap with the next line and reloads what it missed. Nudge until the line is shown.
  // Each nudge is a line of its own: the launcher holds back a line repeated within a minute.
  let nudges = 0;
  const shownAfterNudges = (want) => until(async () => {
    if ((await shownText()).includes(want)) return true;
    w.addLog(`nhắc lần ${++nudges}`);
    await new Promise((r) => setTimeout(r, 1500));
    return (await shownText()).includes(want);
  }, { timeout: 40000, what: `"${want}" shown` });
  // A status relays at most 250 new lines and a reload brings back the newest 250: feed chunks
  // small enough for both.
  for (let from = 1; from <= 500; from += 100) {
    for (let i = from; i < from + 100; i++) w.addLog(`dòng ${i} ${markers[i % 4]}`);
    await shownAfterNudges(`dòng ${from + 99} `);
  }
  w.addLog('<b>đậm</b> <img src=x onerror=window.__pwned=1>');
  await shownAfterNudges('<b>đậm</b>');

  await page.locator('#logKeyword').fill('dòng');
  await until(async () => (await lines.count()) === 400, { what: '400 lines' });
  await until(async () => /dòng 500 /.test(await lines.last().innerText()), { what: 'newest last' });
  assert.match(await lines.first().innerText(), /dòng 101 /);
  assert.match(await lines.last().innerText(), /dòng 500 /);
  const tone = (n) => page.locator('#logConsole .log-line', { hasText: `dòng ${n} ` }).first().evaluate((el) => [el.className, getComputedStyle(el).color]);
  const [[c1, red], [c2, green], [c3, yellow], [c4]] = await Promise.all([404, 401, 402, 403].map(tone));
  assert.deepEqual([c1, c2, c3, c4], ['log-line err', 'log-line ok', 'log-line warn', 'log-line']);
  assert.equal(new Set([red, green, yellow]).size, 3, 'three colours');

  await page.locator('#logKeyword').fill('DÒNG 49');
  await until(async () => (await lines.count()) === 11, { what: 'keyword filter' });
  await page.locator('#logKeyword').fill('');
  await page.locator('#logFilter').selectOption('1');
  await until(async () => (await lines.count()) === 400, { what: 'account filter' });
  assert.equal(await page.locator('#logConsole img, #logConsole b').count(), 0, 'markup shows as text');
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  await shot(page, 'logs_filtered');
  assert.ok(launcher.base);
}));

test('logs: technical lines hidden until "Chi tiết kỹ thuật", the choice remembered, never in the footer hint', { skip }, () => withLauncherPage(fx.browser, async ({ launcher, open, worker }) => {
  const w = await worker(ACC);
  const { page } = await open();
  await page.locator('[data-tab=logs]').click();
  const toggle = page.locator('#logTechnical');
  assert.equal(await toggle.isChecked(), false, 'off by default');
  const shownText = () => page.locator('#logConsole').innerText();
  const technical = ['🔧 [Chuyển Map] Mã bản đồ: [Đông Huyền Thành] = 9.', '🧭 [Chẩn đoán] Bot JS v211 nhận cfg: running=true, runMode=bounty_only'];
  w.addLog('🚀 [Chuyển Map] Dịch chuyển [Đông Huyền Thành] -> [Rừng].');
  for (const t of technical) w.addLog(t);
  w.addLog('✅ đã tới nơi');
  w.addLog('🔧 chi tiết sau cùng');
  await until(async () => (await launcher.api('/api/state')).logs.some((e) => e.message === '🔧 chi tiết sau cùng'), { what: 'relayed' });
  // The stream may drop lines of a burst; a newer line makes the page reload what it missed.
  let nudges = 0;
  await until(async () => {
    if ((await shownText()).includes('✅ đã tới nơi')) return true;
    w.addLog(`nhắc lần ${++nudges}`);
    await new Promise((r) => setTimeout(r, 1500));
    return false;
  }, { timeout: 40000, what: 'player lines shown' });
  const hidden = await shownText();
  assert.ok(hidden.includes('[Đông Huyền Thành] -> [Rừng]'));
  for (const t of [...technical, '🔧 chi tiết sau cùng']) assert.ok(!hidden.includes(t), `hidden: ${t}`);

  await toggle.check();
  await until(async () => (await shownText()).includes('🔧 chi tiết sau cùng'), { what: 'technical lines shown' });
  for (const t of technical) assert.ok((await shownText()).includes(t), `shown: ${t}`);
  assert.match(await page.locator('#logConsole .log-line', { hasText: 'Mã bản đồ' }).getAttribute('class'), /\btech\b/);
  // The newest line the page holds is technical: the hint keeps the player's line before it.
  const hint = await page.locator('#footerLiveHint').innerText();
  assert.ok(!hint.includes('🔧') && !hint.includes('Chẩn đoán'), hint);
  await shot(page, 'logs_technical');

  // Remembered by the page across a reload, and off again at the user's word.
  await page.reload();
  await page.waitForSelector('.acc-card');
  await page.locator('[data-tab=logs]').click();
  assert.equal(await toggle.isChecked(), true, 'remembered');
  await until(async () => (await shownText()).includes(technical[1]), { what: 'shown after reload' });
  await toggle.uncheck();
  await until(async () => !(await shownText()).includes(technical[1]), { what: 'hidden again' });
  assert.ok((await shownText()).includes('✅ đã tới nơi'));
}));
