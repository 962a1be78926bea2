// The notification settings: one webhook address for the whole launcher, saved with the
// launcher, and a button that sends a test message at once; under it the desktop switches. The
// launcher only ever shows the address with its query masked; sending the masked form back
// keeps the stored one.
import { esc } from './escape.js';
import { $, setText } from './dom.js';
import { apiGet, apiPost } from './api.js';
import { openModal, closeModal, modalButton } from './modal.js';
import { desktopSectionHtml, wireDesktopSection } from './desktop_notify.js';

const TITLE = '🔔 Thông báo';

function body(address, desktop) {
  return '<div class="muted small">Gửi một tin JSON ngắn khi hàng đợi hoặc xoay vòng nick phụ xong, khi một việc bị dừng vì đứng yên, '
    + 'khi tự đăng nhập thất bại hoặc khi tiêu vàng chạm giới hạn. Để trống để tắt.</div>'
    + '<label class="notify-field">Địa chỉ webhook (HTTPS, hoặc http://127.0.0.1 trên máy này):'
    + `<input id="notifyWebhookUrl" type="url" spellcheck="false" autocomplete="off" placeholder="https://..." value="${esc(address)}"></label>`
    + '<div id="notifyStatus" class="upd-status" role="status"></div>'
    + desktopSectionHtml(desktop);
}

async function post(path) {
  const status = $('notifyStatus');
  const buttons = ['notifySave', 'notifyTest'].map((id) => $(id));
  for (const b of buttons) if (b) b.disabled = true;
  setText(status, path.endsWith('test') ? '⏳ Đang gửi thử...' : '⏳ Đang lưu...');
  const res = await apiPost(path, { webhookUrl: $('notifyWebhookUrl')?.value ?? '' });
  for (const b of buttons) if (b) b.disabled = false;
  if (!status) return res;
  if (!res || !res.ok) {
    setText(status, `❌ ${(res && res.error) || 'Không thực hiện được.'}`);
    return res;
  }
  if (res.notify && $('notifyWebhookUrl')) $('notifyWebhookUrl').value = res.notify.webhookUrl || '';
  setText(status, res.message ? `✅ ${res.message}`
    : (res.notify?.enabled ? '✅ Đã lưu địa chỉ webhook.' : '✅ Đã tắt thông báo webhook.'));
  return res;
}

/** Opens the dialog with the stored (masked) address. */
export async function openNotifyModal() {
  let doc = null;
  try {
    doc = await apiGet('/api/state');
  } catch {
    doc = null;
  }
  const address = doc?.notify?.webhookUrl || '';
  openModal(TITLE, body(address, doc?.notify?.desktop || {}),
    modalButton('notifyClose', 'Đóng') + modalButton('notifyTest', 'Gửi thử', 'btn-blue') + modalButton('notifySave', '💾 Lưu', 'btn-green'));
  $('notifyClose').addEventListener('click', closeModal);
  $('notifySave').addEventListener('click', () => post('/api/notify/save'));
  $('notifyTest').addEventListener('click', () => post('/api/notify/test'));
  wireDesktopSection();
}
