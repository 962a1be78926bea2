// The data folder: where the accounts, logs and exports live, and the sidebar's "Thư mục" card
// that opens it in the file manager.
import { state } from './state.js';
import { esc } from './escape.js';
import { $, setHint } from './dom.js';
import { apiPost } from './api.js';

/** The data folder's path as the launcher reported it, or '' before it did. */
export function dataFolderPath() {
  return typeof state.baseDir === 'string' ? state.baseDir : '';
}

/** A line naming the data folder, for the dialogs; empty while the path is unknown. */
export function dataFolderNote() {
  const dir = dataFolderPath();
  return dir ? `<div id="dataFolderNote" class="data-folder muted small">📂 Thư mục dữ liệu: <code>${esc(dir)}</code></div>` : '';
}

/** Keeps the card's tooltip on the path, so it is at hand even where no file manager opens. */
export function renderDataFolder() {
  const card = $('quickFolder');
  const dir = dataFolderPath();
  if (card) card.title = dir ? `Thư mục dữ liệu: ${dir}` : 'Thư mục';
}

/**
 * Asks the launcher to open the folder. Without a file manager the launcher answers the error
 * and the path: both are shown, so the user can go there by hand.
 */
export async function openDataFolder() {
  let res;
  try {
    res = await apiPost('/api/open_folder', { sub: '' });
  } catch {
    res = { ok: false, error: 'Không gọi được launcher để mở thư mục.' };
  }
  if (res && typeof res.path === 'string' && res.path && !dataFolderPath()) {
    state.baseDir = res.path;
    renderDataFolder();
  }
  if (!res || res.ok !== false) return;
  const dir = (res && res.path) || dataFolderPath();
  const error = (res && res.error) || 'Không mở được thư mục.';
  const text = dir && !error.includes(dir) ? `${error}\nThư mục dữ liệu: ${dir}` : error;
  setHint(`❌ ${text.replace(/\n/g, ' · ')}`);
  alert(text);
}
