// The notification settings dialog against the real launcher and a loopback webhook receiver:
// a refused address, saving, the masked address shown back, and the test button.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { until, shot, suiteFixture, withLauncherPage } from './launcher_harness.mjs';
import { startWebhookReceiver } from '../e2e/webhook_receiver.mjs';

const fx = await suiteFixture();
const { skip } = fx;

test('notifications: refused address, save with the query masked, and "Gửi thử"', { skip }, () => withLauncherPage(fx.browser, async ({ launcher, open }) => {
  const rx = await startWebhookReceiver();
  try {
    const { page } = await open();
    await page.locator('#btnNotify').click();
    const field = page.locator('#notifyWebhookUrl');
    const status = page.locator('#notifyStatus');
    await field.waitFor();
    assert.equal(await field.inputValue(), '');

    await field.fill('http://hooks.example.com/x');
    await page.locator('#notifySave').click();
    await until(async () => (await status.innerText()).startsWith('❌'), { what: 'refusal shown' });
    assert.match(await status.innerText(), /chỉ được gửi tới chính máy này/);
    assert.equal(launcher.queueFile()?.notify, undefined);

    await field.fill(`${rx.url}?token=s3cret`);
    await page.locator('#notifySave').click();
    await until(async () => (await status.innerText()).startsWith('✅'), { what: 'saved' });
    assert.equal(launcher.queueFile().notify.webhookUrl, `${rx.url}?token=s3cret`);
    assert.equal(await field.inputValue(), `${rx.url}?••••••`);

    // The masked form stands for the stored address.
    await page.locator('#notifyTest').click();
    await until(async () => (await status.innerText()).includes('Đã gửi thử'), { what: 'test sent' });
    assert.equal(rx.got.length, 1);
    assert.equal(rx.got[0].url, '/hook?token=s3cret');
    assert.equal(rx.got[0].body.event, 'test');
    await shot(page, 'notify_dialog');

    // Reopened: still masked, and the state never carries the query.
    await page.locator('#notifyClose').click();
    await page.locator('#btnNotify').click();
    await until(async () => (await page.locator('#notifyWebhookUrl').inputValue()) === `${rx.url}?••••••`, { what: 'masked on reopen' });
    const st = await launcher.api('/api/state');
    assert.equal(JSON.stringify(st).includes('s3cret'), false);
  } finally {
    await rx.close();
  }
}));
