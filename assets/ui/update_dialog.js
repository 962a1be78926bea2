// The update dialog: what the update site offers, and the download with its progress.
// Every text that comes from the site (release name, notes, error) is escaped: it is not ours.
import { esc } from './escape.js';
import { $, setText } from './dom.js';
import { apiGet, apiPost } from './api.js';
import { openModal, closeModal, modalButton } from './modal.js';
import { applyUpdateBadge } from './update_badge.js';

const TITLE = '🔄 Cập nhật tự động — Vesk VIP';
const CURRENT = '2.16.0';
// Said where the check names no site: the page never guesses a service of its own.
const SITE_WORD = 'máy chủ cập nhật';
// The site of the last check, for the download line.
let lastSite = '';

/** Package size as "x.xx MB", or '' when the site gave none. */
export function updateSizeText(bytes) {
  const n = Number(bytes) || 0;
  return n > 0 ? `${(n / 1048576).toFixed(2)} MB` : '';
}

/** The host the check reached or tried, as the launcher names it. */
export function updateSiteName(info) {
  return String(info?.site || '').trim();
}

function infoBody(info) {
  const current = info.currentVersion || CURRENT;
  const source = info.repo || updateSiteName(info) || SITE_WORD;
  // The system's packages update this copy, or the build cannot check releases at all: said as a
  // fact, not as a failure, and with nothing to retry.
  if (info.packaged || info.noKey) {
    const text = info.error || (info.packaged ? 'Bản cài từ gói Debian: cập nhật bằng apt' : 'Bản dựng này không thể tự cập nhật.');
    return {
      body: `<div>Phiên bản hiện tại: <b>v${esc(current)}</b></div>`
        + `<div id="updCase" class="upd-box upd-info">ℹ️ ${esc(text)}</div>`,
      footer: modalButton('updClose', 'Đóng'),
    };
  }
  if (info.error) {
    return {
      body: `<div>Phiên bản hiện tại: <b>v${esc(current)}</b></div>`
        + `<div class="upd-box upd-warn">⚠️ ${esc(info.error || 'Không kiểm tra được bản cập nhật.')}</div>`
        + `<div class="muted">Nguồn phát hành: ${esc(source)}</div>`,
      footer: modalButton('updClose', 'Đóng'),
    };
  }
  if (info.hasUpdate) {
    const size = updateSizeText(info.assetSize);
    const name = info.releaseName || `v${info.latestVersion}`;
    const notes = String(info.notes || '');
    return {
      body: `<div class="upd-box upd-new">✨ Có phiên bản mới: <b>${esc(name)}</b> (hiện tại v${esc(current)}${size ? ` · ${esc(size)}` : ''})</div>`
        + (notes ? `<pre id="updNotes" class="upd-notes">${esc(notes)}</pre>` : '')
        + '<div id="updStatus" class="upd-status">✅ Toàn bộ tài khoản, phiên đăng nhập và <code>hang_doi_viec.json</code> được giữ nguyên 100%.</div>'
        + '<div id="updProgress" class="upd-progress" hidden><div id="updProgressBar"></div></div>',
      footer: modalButton('updLater', 'Để sau') + modalButton('updApply', '⬇ Tải & Cập nhật ngay', 'btn-green'),
    };
  }
  return {
    body: `<div>✅ Bạn đang dùng phiên bản mới nhất: <b>Vesk VIP v${esc(current)}</b></div>`
      + `<div class="muted">Nguồn kiểm tra: ${esc(source)} · Kiểm tra lúc ${esc(info.checkedAt || '')}</div>`,
    footer: modalButton('updClose', 'Đóng'),
  };
}

/** Follows the launcher's download progress while an apply runs; returns the stop function. */
function followProgress() {
  if (typeof EventSource === 'undefined') return () => {};
  const src = new EventSource('/api/events');
  src.onmessage = (ev) => {
    let msg;
    try { msg = JSON.parse(ev.data); } catch { return; }
    if (!msg || msg.type !== 'update_progress') return;
    const box = $('updProgress');
    const bar = $('updProgressBar');
    if (!box || !bar) return;
    box.hidden = false;
    const total = Number(msg.total) || 0;
    const got = Number(msg.received) || 0;
    bar.style.width = total > 0 ? `${Math.min(100, (100 * got) / total).toFixed(1)}%` : '100%';
    bar.title = total > 0 ? `${updateSizeText(got)} / ${updateSizeText(total)}` : updateSizeText(got);
  };
  return () => src.close();
}

async function applyUpdate() {
  const btn = $('updApply');
  const status = $('updStatus');
  btn.disabled = true;
  setText(btn, '⏳ Đang tải bản mới...');
  setText(status, `⏳ Đang tải bản cập nhật VESK_VIP từ ${lastSite || SITE_WORD}, vui lòng đợi vài giây...`);
  const stop = followProgress();
  let res;
  try {
    res = await apiPost('/api/update/apply', {});
  } catch {
    res = null;
  }
  stop();
  if (res && res.ok) {
    setText(status, `✅ ${res.message || 'Đã cập nhật xong! Đang khởi động lại Vesk VIP...'}`);
    setText(btn, '✅ Đang khởi động lại...');
    return;
  }
  setText(status, `❌ ${(res && res.error) || 'Cập nhật thất bại, hãy thử lại.'}`);
  btn.disabled = false;
  setText(btn, '⬇ Thử tải lại');
}

/** Opens the dialog and checks the update site (forced: past the launcher's cached answer). */
export async function openUpdateModal(force = true) {
  openModal(TITLE, `<div id="updChecking" class="muted">Đang kiểm tra phiên bản mới nhất trên ${esc(lastSite || SITE_WORD)}...</div>`, modalButton('updClose', 'Đóng'));
  $('updClose').addEventListener('click', closeModal);
  let info;
  try {
    info = await apiGet(`/api/update/check${force ? '?force=1' : ''}`);
  } catch {
    info = null;
  }
  if (!info || typeof info !== 'object') info = { error: 'Không gọi được API kiểm tra cập nhật.' };
  lastSite = updateSiteName(info) || lastSite;
  applyUpdateBadge(info);
  if ($('modalBackdrop').hidden) return;  // closed while checking
  const { body, footer } = infoBody(info);
  openModal(TITLE, body, footer);
  for (const id of ['updClose', 'updLater']) $(id)?.addEventListener('click', closeModal);
  $('updApply')?.addEventListener('click', applyUpdate);
}
