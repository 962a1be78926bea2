// The footer's unsaved-change button: shown while a change the launcher could not write to disk
// is still held in its memory, so the user can drop it instead of failing every later save.
import { state } from './state.js';
import { $, setHint } from './dom.js';
import { apiPost } from './api.js';

const CONFIRM_TEXT = 'Bỏ thay đổi chưa lưu và dùng lại bản hang_doi_viec.json trên đĩa? Thay đổi chưa lưu sẽ mất.';

/** Shows or hides the button from the state's `unsavedChange`. */
export function renderUnsavedNotice() {
  const btn = $('btnDropUnsaved');
  if (!btn) return;
  const unsaved = state.unsavedChange;
  btn.hidden = !unsaved;
  btn.title = unsaved
    ? `Có thay đổi chưa lưu được vào hang_doi_viec.json (${unsaved.error || 'lỗi ghi tệp'}). Bấm để bỏ thay đổi đó và dùng lại bản trên đĩa.`
    : '';
}

async function dropUnsaved() {
  if (!confirm(CONFIRM_TEXT)) return;
  const res = await apiPost('/api/store/discard_unsaved', {});
  if (!res || res.ok !== true) {
    alert(res?.error || 'Không bỏ được thay đổi chưa lưu.');
    return;
  }
  state.unsavedChange = res.unsavedChange ?? null;
  renderUnsavedNotice();
  setHint('↩️ Đã bỏ thay đổi chưa lưu: dùng lại bản hang_doi_viec.json trên đĩa.');
}

/** Wires the button. */
export function wireUnsavedNotice() {
  $('btnDropUnsaved')?.addEventListener('click', dropUnsaved);
}
