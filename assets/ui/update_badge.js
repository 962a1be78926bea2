// The footer update button's badge and the one check that sets it.
import { $, setText } from './dom.js';
import { apiGet } from './api.js';

/** Highlights the footer update button when a newer version exists. */
export function applyUpdateBadge(info) {
  const btn = $('btnCheckUpdate');
  if (info && info.hasUpdate) {
    btn.classList.add('has-update');
    setText(btn, `✨ Cập nhật v${info.latestVersion}`);
    btn.title = `Có phiên bản mới Vesk VIP v${info.latestVersion} (hiện tại v${info.currentVersion})`;
  } else {
    btn.classList.remove('has-update');
    setText(btn, '🔄 Cập nhật');
    if (info?.packaged) btn.title = 'Bản cài từ gói Debian: cập nhật bằng apt';
    else if (info?.site) btn.title = `Kiểm tra phiên bản mới từ ${info.site}`;
  }
}

/** One update check to set the badge. */
export async function checkUpdateOnce(force = false) {
  try {
    const info = await apiGet(`/api/update/check${force ? '?force=1' : ''}`);
    applyUpdateBadge(info);
    return info;
  } catch {
    return null;
  }
}
