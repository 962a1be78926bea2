// A walk through every tab, panel and dialog of the launcher page, for checks that must hold on
// everything a player can bring on screen (readable colours, drawable glyphs, nothing cut).
import { until } from './launcher_harness.mjs';

/**
 * Accounts in every card state: the first runs its queue and its auto-click, the second has its
 * window open and idle, the third is closed. Answers the stand-in workers.
 */
export async function tourFixture(launcher, worker) {
  const accs = (await launcher.api('/api/state')).accounts;
  const second = (await launcher.api('/api/account/save', { id: '', name: 'Nick phụ đang mở', queue: ['bounty_only'] })).account;
  const third = (await launcher.api('/api/account/save', { id: '', name: 'Nick chưa mở', gameUrl: 'https://www.example.com/' })).account;
  const running = await worker(accs[0], {
    running: true, foregroundRunning: true, queueActive: true, autoclickRunning: true,
    activeMode: 'bounty_only', charName: 'Kiếm Khách', charLevel: 57, charGold: 1234567,
    phase: '🗡️ [Treo Thưởng] Đang bay tới quái: Sói Hoang (3/8)',
    autoclickPoints: [{ x: 12.5, y: 40, waitMs: 1000, button: 'left' }],
  });
  const idle = await worker(second, { charName: 'Pháp Sư', charLevel: 12 });
  running.addLog('✅ [Treo Thưởng] Đã trả 8/8 nhiệm vụ');
  running.addLog('⚠️ [Thương Nhân] Kênh 3 đông người, đổi kênh');
  running.addLog('⛔ [Gold] Vàng đang khóa, dừng mua');
  idle.addLog('🧭 [Auto-Login] Đã vào thế giới');
  await until(async () => {
    const st = await launcher.api('/api/state');
    return st.logs.length >= 4 && st.workers?.[accs[0].id]?.running && st.workers?.[second.id]?.open;
  }, { what: 'stand-in workers seen by the launcher' });
  return { running, idle, ids: [accs[0].id, second.id, third.id] };
}

const tab = (name) => async (page) => {
  await page.locator(`[data-tab="${name}"]`).click();
  await page.locator(`#tab-${name}.active`).waitFor();
};

async function openDialog(page, opener, ready) {
  await page.locator(opener).click();
  await page.locator('#modalBackdrop').waitFor({ state: 'visible' });
  if (ready) await page.locator(ready).first().waitFor();
}

/** Shows buttons that only live states bring up, so their colours are seen too. */
const reveal = (...ids) => (page) => page.evaluate((list) => {
  for (const id of list) document.getElementById(id).hidden = false;
}, ids);

/**
 * The stops of the walk: `open` brings the view up from the previous stop, `scope` is where to
 * look (the whole window, or the dialog while one is open), `close` leaves it.
 */
export const TOUR = [
  { name: 'accounts', open: tab('accounts'), scope: '.app' },
  {
    name: 'batch panel',
    open: async (page) => {
      await tab('accounts')(page);
      if (await page.locator('#batchPanel').isHidden()) await page.locator('#btnBatchToggle').click();
      await page.locator('#batchText').waitFor();
      await page.locator('#batchText').fill('nickphu01|matkhau01\nnickphu02|matkhau02');
      await reveal('btnBatchStop', 'btnDropUnsaved')(page);
    },
    scope: '.app',
  },
  { name: 'overview', open: tab('overview'), scope: '.app' },
  {
    name: 'assistant',
    open: async (page) => {
      await tab('assistant')(page);
      // "Thu gọn hết" folds the unfolded card, then a second press unfolds every card.
      await page.locator('#btnCollapseAll').click();
      await page.locator('#btnCollapseAll').click();
      await page.locator('.job-card .job-body').nth(18).waitFor();
      await reveal('btnNextJob')(page);
    },
    scope: '.app',
  },
  { name: 'autoclick', open: async (page) => { await tab('autoclick')(page); await page.locator('.ac-table').waitFor(); }, scope: '.app' },
  { name: 'logs', open: async (page) => { await tab('logs')(page); await page.locator('#logConsole .log-line').nth(3).waitFor(); }, scope: '.app' },
  { name: 'stats', open: tab('stats'), scope: '.app' },
  { name: 'account dialog', open: (page) => openDialog(page, '#btnOpenSettings', '#accName'), scope: '.modal', close: '#accCancel' },
  { name: 'new account dialog', open: async (page) => { await tab('accounts')(page); await openDialog(page, '#btnAddAccount', '#accName'); }, scope: '.modal', close: '#accCancel' },
  { name: 'share import dialog', open: (page) => openDialog(page, '#btnImportShare', 'textarea'), scope: '.modal', close: '#importCancel' },
  { name: 'guide', open: (page) => openDialog(page, '#quickGuide', '.guide-p'), scope: '.modal', close: '#guideOk' },
  { name: 'update dialog', open: (page) => openDialog(page, '#btnCheckUpdate', '#updClose, #updLater'), scope: '.modal', close: '#modalClose' },
  { name: 'notify dialog', open: (page) => openDialog(page, '#btnNotify', '#notifyClose'), scope: '.modal', close: '#notifyClose' },
];

/** Walks the tour, calling `fn(stop)` at each stop with the view up. */
export async function walkTour(page, fn) {
  for (const stop of TOUR) {
    await stop.open(page);
    await page.evaluate(() => document.fonts.ready);
    await fn(stop);
    if (stop.close) {
      await page.locator(stop.close).click();
      await page.locator('#modalBackdrop').waitFor({ state: 'hidden' });
    }
  }
}
