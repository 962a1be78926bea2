// Job settings in the assistant tab against the real launcher: every card's controls, what each
// writes to the queue-state file, the VIP shop picker, and screenshots of every job's settings.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { until, suiteFixture, withLauncherPage } from './launcher_harness.mjs';
import { ALL_JOBS } from '../../../assets/ui/job_catalog.js';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
const SCREENS = path.join(ROOT, process.env.BUILD || 'build', 'screenshots');

const fx = await suiteFixture();
const { skip } = fx;

function withAssistant(options, fn) {
  return withLauncherPage(fx.browser, async ({ launcher, open }) => {
    const ctx = await open(options);
    await ctx.page.locator('[data-tab=assistant]').click();
    // Fold the card that starts unfolded, so each test opens only what it looks at.
    await ctx.page.locator('#btnCollapseAll').click();
    const settings = () => launcher.queueFile()?.windows?.['1']?.settings ?? {};
    const saves = () => ctx.posts.filter((p) => p.path === '/api/account/save').length;
    await fn({ launcher, ...ctx, settings, saves });
  });
}

const card = (page, id) => page.locator(`.job-card[data-job="${id}"]`);
async function unfold(page, id) {
  await page.locator(`[data-gear="${id}"]`).click();
  await card(page, id).locator('.job-body').waitFor();
}
const control = (page, job, key) => page.locator(`#job_${job}_${key}`);

for (const [width, height] of [[1366, 768], [800, 600]]) {
  test(`every job card shows its fields with their labels and options (${width}×${height}, screenshots)`, { skip }, () => withAssistant({ width, height }, async ({ page }) => {
    fs.mkdirSync(SCREENS, { recursive: true });
    for (const job of ALL_JOBS) {
      await unfold(page, job.id);
      const body = card(page, job.id).locator('.job-body');
      const text = await body.innerText();
      for (const f of job.fields) {
        assert.ok(text.includes(f.label), `${job.id}: label "${f.label}" shown`);
        if (f.type === 'select') {
          const shown = await control(page, job.id, f.key).locator('option').evaluateAll((os) => os.map((o) => [o.value, o.textContent]));
          assert.deepEqual(shown, f.options.map(([v, l]) => [String(v), l]), `${job.id}.${f.key} options`);
        }
      }
      if (!job.fields.length) assert.equal(await body.locator('.job-fields').count(), 0, `${job.id} has no fields`);
      await card(page, job.id).scrollIntoViewIfNeeded();
      await page.screenshot({ path: path.join(SCREENS, `job_${job.id}_${width}x${height}.png`) });
      await page.locator(`[data-gear="${job.id}"]`).click();
    }
  }));
}

test('each control writes its kind of value to the file; an emptied gold limit keeps its value', { skip }, () => withAssistant({}, async ({ launcher, page, settings, saves }) => {
  const stored = async () => (await launcher.api('/api/state')).accounts[0].settings;
  assert.equal((await stored()).fusionMaxGold, 500000, 'the default limit');
  await unfold(page, 'pet_fusion_only');
  const gold = control(page, 'pet_fusion_only', 'fusionMaxGold');
  const before = saves();
  await gold.fill('');
  await gold.press('Tab');
  assert.equal(await gold.inputValue(), '500000', 'the box shows the kept value again');
  await page.waitForTimeout(300);
  assert.equal(saves(), before, 'nothing saved');
  assert.equal((await stored()).fusionMaxGold, 500000);

  await gold.fill('750000');
  await gold.press('Tab');
  await until(() => settings().fusionMaxGold === 750000, { what: 'typed limit saved' });
  assert.equal(saves(), before + 1, 'one save per change');

  const name = control(page, 'pet_fusion_only', 'fusionPetName');
  await name.fill('Kim Hổ');
  await name.press('Tab');
  await until(() => settings().fusionPetName === 'Kim Hổ', { what: 'text saved' });
  await control(page, 'pet_fusion_only', 'fusionQualityTier').selectOption('4');
  await until(() => settings().fusionQualityTier === 4, { what: 'integer choice saved as a number' });
  await control(page, 'pet_fusion_only', 'fusionSource').selectOption('jery');
  await until(() => settings().fusionSource === 'jery', { what: 'text choice saved' });

  await unfold(page, 'soul_vip_only');
  await control(page, 'soul_vip_only', 'soulAutoResolve').uncheck();
  await until(() => settings().soulAutoResolve === false, { what: 'tick box saved as false' });

  // Below the box's arrows, a typed 0 still means "no rechecks" to the merchant.
  await unfold(page, 'merchant_only');
  const recheck = control(page, 'merchant_only', 'merchantRecheckMinutes');
  await recheck.fill('0');
  await recheck.press('Tab');
  await until(() => settings().merchantRecheckMinutes === 0, { what: 'typed 0 kept' });
}));

test('the VIP shop picker: typed list, heading count, category button, filter', { skip }, () => withAssistant({}, async ({ page, settings }) => {
  await unfold(page, 'vip_shop_only');
  const picker = card(page, 'vip_shop_only').locator('.vip-picker');
  const raw = control(page, 'vip_shop_only', 'vipShopItems');
  await raw.fill('hoan my menh thach; Lông Vũ Chúc Phúc');
  await raw.press('Tab');
  await until(() => settings().vipShopItems === 'hoan my menh thach; Lông Vũ Chúc Phúc', { what: 'typed list saved' });
  await until(async () => (await picker.locator('.vip-head').innerText()).includes('🛒 Chọn đồ cần mua (2 mục đã chọn · Shop VIP có 71 món)'), { what: 'heading 2' });
  assert.equal(await picker.locator('.vip-item.on').count(), 2);

  await picker.locator('[data-vip-cat=gem_perfect]').click();
  await until(() => settings().vipShopItems === 'hoan my menh thach, Lông Vũ Chúc Phúc, Hoàn Mỹ Trí Thạch, Hoàn Mỹ Lực Thạch, Hoàn Mỹ Thần Thạch, Hoàn Mỹ Xảo Thạch',
    { what: 'only the missing gems appended' });
  await page.locator('.vip-picker [data-vip-item="Hoàn Mỹ Lực Thạch"]').uncheck();
  await until(() => !settings().vipShopItems.includes('Lực'), { what: 'untick saved' });

  const filter = page.locator('.vip-picker [data-vip-filter]');
  await filter.click();
  await filter.pressSequentially('menh');
  assert.deepEqual(await page.locator('.vip-picker .vip-name').allInnerTexts(), ['Hoàn Mỹ Mệnh Thạch', 'Thượng Hạng Mệnh Thạch']);
  assert.deepEqual(await page.evaluate(() => [document.activeElement.dataset.vipFilter, document.activeElement.selectionStart, document.activeElement.value.length]),
    ['vipShopItems', 4, 4], 'typing keeps the cursor at the end of the filter');
  await filter.fill('<img src=x onerror=window.__pwned=1>');
  await until(async () => (await page.locator('.vip-picker .vip-none').count()) === 1, { what: 'no match line' });
  assert.equal(await page.locator('.vip-picker .vip-none').innerText(), 'Không thấy món khớp "<img src=x onerror=window.__pwned=1>".');
  assert.equal(await page.locator('.vip-picker img').count(), 0);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
}));
