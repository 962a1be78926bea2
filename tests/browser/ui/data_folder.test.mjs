// "📂 Thư mục" against the real launcher: an opener that works gets the data folder's path and the
// page says nothing; a missing or failing one is shown with the folder's path, and the path is
// always in the guide, the account dialog and the card's tooltip.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { openPage, startLauncher, suiteFixture, until } from './launcher_harness.mjs';

const fx = await suiteFixture();
const { skip } = fx;

/** A stand-in file manager that notes the folder it was asked to open and ends with `code`. */
function opener(dir, code) {
  const file = path.join(dir, `opener_${code}.sh`);
  fs.writeFileSync(file, `#!/bin/sh\nprintf '%s' "$1" > "${dir}/opened_${code}"\nexit ${code}\n`, { mode: 0o755 });
  return file;
}

const tools = fs.mkdtempSync(path.join(os.tmpdir(), 'vesk-opener-'));
after(() => fs.rmSync(tools, { recursive: true, force: true }));
const CASES = [
  { name: 'an opener that works', program: opener(tools, 0), fails: false, opened: 'opened_0' },
  { name: 'an opener that fails', program: opener(tools, 3), fails: /không mở được \(mã lỗi 3\)/, opened: 'opened_3' },
  { name: 'no opener at all', program: path.join(tools, 'no-such-file-manager'), fails: /Không tìm thấy chương trình mở thư mục/ },
];

for (const c of CASES) {
  test(`"📂 Thư mục" with ${c.name}`, { skip }, async () => {
    const launcher = await startLauncher({ env: { VESK_FILE_MANAGER: c.program } });
    const { context, page, dialogs, errors } = await openPage(fx.browser, launcher);
    try {
      const base = fs.realpathSync(launcher.base);
      const same = (p) => fs.realpathSync(p) === base;
      // The path is known before anything is opened.
      const tip = await until(() => page.locator('#quickFolder').getAttribute('title').then((t) => t?.startsWith('Thư mục dữ liệu: ') && t), { what: 'card tooltip' });
      assert.ok(same(tip.slice('Thư mục dữ liệu: '.length)), tip);
      await page.locator('#quickGuide').click();
      assert.ok(same(await page.locator('#dataFolderNote code').innerText()), 'the guide names the data folder');
      await page.locator('#guideOk').click();
      await page.locator('#btnOpenSettings').click();
      assert.ok(same(await page.locator('#dataFolderNote code').innerText()), 'the account dialog names the data folder');
      await page.locator('#accCancel').click();

      await page.locator('#quickFolder').click();
      if (c.opened) {
        const file = path.join(tools, c.opened);
        await until(() => fs.existsSync(file) && fs.readFileSync(file, 'utf8'), { what: 'the opener ran' });
        assert.ok(same(fs.readFileSync(file, 'utf8')), 'the opener got the data folder');
      }
      if (!c.fails) {
        await page.waitForTimeout(500);
        assert.deepEqual(dialogs, [], 'a folder that opened needs no word');
      } else {
        await until(() => dialogs.length === 1, { what: 'the failure shown' });
        const [first, second] = dialogs[0].message.split('\n');
        assert.match(first, c.fails);
        assert.ok(!/Cloudflare|GitHub/.test(first));
        assert.ok(second.startsWith('Thư mục dữ liệu: ') && same(second.slice('Thư mục dữ liệu: '.length)), dialogs[0].message);
        assert.match(await page.locator('#footerLiveHint').innerText(), /^❌ .* · Thư mục dữ liệu: /);
      }
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
      await launcher.stop();
      for (const f of fs.readdirSync(tools)) if (f.startsWith('opened_')) fs.rmSync(path.join(tools, f));
    }
  });
}
