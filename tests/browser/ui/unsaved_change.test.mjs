// A save the disk cannot take, against the real launcher: the change stays in memory and is shown
// as unsaved through a poll pass that reloads the file, and the footer button drops it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { until, suiteFixture, withLauncherPage } from './launcher_harness.mjs';

const fx = await suiteFixture();
const { skip } = fx;

// Caps the size of any file the launcher writes, as a full disk would; 0 lifts the cap.
function capFileSize(pid, bytes) {
  execFileSync('prlimit', ['--pid', String(pid), `--fsize=${bytes || 'unlimited'}:unlimited`]);
}

test('an unsaved change survives a reload, is shown, and can be dropped', { skip }, () => withLauncherPage(fx.browser, async ({ launcher, open, worker }) => {
  const saved = await launcher.api('/api/account/save', { id: '1', name: 'Trên đĩa', queue: ['bounty_only'] });
  assert.equal(saved.ok, true);
  const win = await worker({ id: '1', name: 'Trên đĩa' });
  const { page, dialogs } = await open();
  assert.equal(await page.locator('#btnDropUnsaved').isHidden(), true);

  capFileSize(launcher.proc.pid, 64);
  let failed;
  try {
    failed = await launcher.api('/api/account/save', { ...saved.account, name: 'Chưa lưu' });
  } finally {
    capFileSize(launcher.proc.pid, 0);
  }
  assert.equal(failed.status, 400);
  assert.match(failed.text, /mọi lần lưu sau cũng sẽ thất bại/);
  assert.match(failed.text, /giải phóng chỗ trống rồi lưu lại, hoặc bấm "↩ Bỏ thay đổi chưa lưu"/);
  await until(async () => !(await page.locator('#btnDropUnsaved').isHidden()), { what: 'unsaved button' });
  assert.match(await page.locator('#btnDropUnsaved').getAttribute('title'), /chưa lưu được vào hang_doi_viec\.json/);
  await until(async () => (await page.locator('.acc-name').first().innerText()) === 'Chưa lưu', { what: 'the change shown' });

  // The window records queue progress in the file; the launcher's next pass reloads it.
  const file = path.join(launcher.base, 'hang_doi_viec.json');
  const doc = JSON.parse(fs.readFileSync(file, 'utf8'));
  doc.windows['1'].queueIndex = 1;
  fs.writeFileSync(file, JSON.stringify(doc, null, 1));
  win.setStatus({ queueIndex: 1, phase: 'Đã ghi tiến độ' });
  await until(async () => (await launcher.api('/api/state')).logs.some((e) => e.message.includes('đã đổi trên đĩa')), { what: 'reload under the change' });
  const state = await launcher.api('/api/state');
  assert.equal(state.accounts[0].name, 'Chưa lưu');
  assert.ok(state.unsavedChange?.error, 'still unsaved');
  assert.equal(await page.locator('#btnDropUnsaved').isHidden(), false);
  assert.equal(await page.locator('.acc-name').first().innerText(), 'Chưa lưu');

  await page.click('#btnDropUnsaved');
  await until(async () => await page.locator('#btnDropUnsaved').isHidden(), { what: 'button gone' });
  assert.equal(dialogs.filter((d) => d.type === 'confirm').length, 1);
  await until(async () => (await page.locator('.acc-name').first().innerText()) === 'Trên đĩa', { what: 'the disk version shown' });
  const after = await launcher.api('/api/state');
  assert.equal(after.unsavedChange, null);
  assert.equal(after.accounts[0].queueIndex, 1, 'the window\'s progress is kept');
  await until(() => win.syncs.some((s) => !s.action && s.account?.name === 'Trên đĩa'), { what: 'record handed to the window' });
  assert.equal(JSON.parse(fs.readFileSync(file, 'utf8')).windows['1'].name, 'Trên đĩa');
}));
