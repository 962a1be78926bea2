// The statistics tab against the real launcher: the chart and tables are drawn from the rows
// the history stores (seeded days plus what a polled worker adds), and the CSV export.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { EXE, until, shot, suiteFixture, withLauncherPage } from './launcher_harness.mjs';

const fx = await suiteFixture();
const SEED = path.join(path.dirname(EXE), 'tool_seed_stats_history');
const skip = fx.skip || (!fs.existsSync(SEED) && `no seeding tool at ${SEED}`);

function seed(launcher, id, name, days) {
  execFileSync(SEED, [path.join(launcher.base, 'thong_ke.db'), id, name, String(days)]);
}

/** What the page's chart holds: uPlot's own data and labels, and how much of the canvas is painted. */
function chartState() {
  const box = document.getElementById('statsChart');
  const u = box.uplot;
  if (!u) return null;
  const canvas = box.querySelector('canvas');
  const ctx = canvas.getContext('2d');
  const px = ctx.getImageData(0, 0, canvas.width, canvas.height).data;
  let painted = 0;
  for (let i = 3; i < px.length; i += 4) if (px[i] > 0) painted++;
  return { x: Array.from(u.data[0]), y: Array.from(u.data[1]), label: u.series[1].label, painted, width: canvas.width };
}

/** The series a figure of the answer must show: one value per day of the range, 0 where none is stored. */
function expectedSeries(answer, key, scale = 1) {
  const byDay = new Map(answer.rows.map((r) => [r.day, r[key]]));
  const out = [];
  const [y, m, d] = answer.from.split('-').map(Number);
  const day = new Date(y, m - 1, d);
  for (let i = 0; i < answer.days; i++, day.setDate(day.getDate() + 1)) {
    const k = `${day.getFullYear()}-${String(day.getMonth() + 1).padStart(2, '0')}-${String(day.getDate()).padStart(2, '0')}`;
    out.push({ x: day.getTime() / 1000, y: Math.round((byDay.get(k) ?? 0) * scale * 10) / 10 });
  }
  return out;
}

async function waitChart(page, label) {
  return until(async () => {
    const s = await page.evaluate(chartState);
    return s && s.label === label ? s : null;
  }, { what: `chart of ${label}` });
}

test('the chart, tables and CSV show the stored days of all accounts and of one', { skip }, () => withLauncherPage(fx.browser, async ({ launcher, open, worker }) => {
  await launcher.api('/api/account/save', { id: '', name: 'Nick Hai' });
  const accounts = (await launcher.api('/api/state')).accounts;
  const [one, two] = accounts;
  seed(launcher, one.id, one.name, 30);
  seed(launcher, two.id, two.name, 8);
  // Today also gets what a running worker reports through the poll loop.
  await worker(one, { charName: 'Hero', stats: { playerName: 'Hero', gold: 5000, tally: { questsDone: 4 } } });
  await until(async () => {
    const a = await launcher.api(`/api/stats/history?account=${one.id}&days=1`);
    return a.rows?.[0]?.questsDone === 3 + 4;
  }, { what: 'the polled worker in today\'s row' });

  const { page } = await open({ width: 800, height: 600 });
  await page.locator('[data-tab="stats"]').click();

  const all = await launcher.api('/api/stats/history?account=all&days=30');
  assert.equal(all.ok, true);
  assert.ok(all.rows.length >= 20, 'seeded days are stored');
  let s = await waitChart(page, 'Nhiệm vụ đã trả');
  const want = expectedSeries(all, 'questsDone');
  assert.deepEqual(s.x, want.map((p) => p.x), 'one point per day of the last 30');
  assert.deepEqual(s.y, want.map((p) => p.y), 'the values are the stored rows');
  assert.ok(s.painted > 2000, `the canvas is drawn (${s.painted} pixels)`);
  assert.ok(s.width <= 800);
  const total30 = all.rows.reduce((n, r) => n + r.questsDone, 0);
  assert.equal(await page.locator('#statsSummary tr[data-key="questsDone"] td').nth(2).innerText(), String(total30));
  assert.equal(await page.locator('#statsDaily tbody tr').count(), all.rows.length);
  await shot(page, 'stats_all_800x600');

  // One account, another figure.
  await page.locator('#statsAccSelect').selectOption(two.id);
  await page.locator('#statsFigureSelect').selectOption('goldSpent');
  const mine = await launcher.api(`/api/stats/history?account=${two.id}&days=30`);
  assert.equal(mine.rows.length, 6, 'eight days seeded, every third left out');
  s = await until(async () => {
    const st = await page.evaluate(chartState);
    const w = expectedSeries(mine, 'goldSpent');
    return st && st.label === 'Vàng đã tiêu' && JSON.stringify(st.y) === JSON.stringify(w.map((p) => p.y)) ? st : null;
  }, { what: 'the chart of one account' });
  assert.ok(s.y.some((v) => v > 0));
  assert.equal(await page.locator('#statsDaily tbody tr').count(), 6);

  // Time in the world reads in minutes.
  await page.locator('#statsFigureSelect').selectOption('secondsInWorld');
  s = await waitChart(page, 'Thời gian trong game (phút)');
  assert.deepEqual(s.y, expectedSeries(mine, 'secondsInWorld', 1 / 60).map((p) => p.y));

  // The export button downloads that account's CSV.
  const [download] = await Promise.all([page.waitForEvent('download'), page.locator('#btnStatsCsv').click()]);
  assert.match(download.suggestedFilename(), new RegExp(`^thong_ke_${two.id}_\\d{4}-\\d{2}-\\d{2}\\.csv$`));
  const csv = fs.readFileSync(await download.path(), 'utf8');
  const lines = csv.replace(/^\uFEFF/, '').trim().split('\r\n');
  assert.equal(lines[0].split(',').slice(0, 4).join(','), 'Ngày,Mã tài khoản,Tài khoản,Nhiệm vụ đã trả');
  assert.equal(lines.length, 1 + mine.rows.length);
  assert.deepEqual(lines.slice(1).map((l) => l.split(',')[0]), mine.rows.map((r) => r.day));
  assert.ok(lines.slice(1).every((l) => l.split(',')[2] === 'Nick Hai'));
}));
