// The page's single in-memory state and the lookups every tab shares.

/**
 * Game-server presets; the first one's address is the default game address. The launcher may
 * override the real server's address, so a state document that lists presets replaces these.
 */
export const SERVER_PRESETS = [
  { label: 'Thế giới luyện tập', url: 'https://practice.vesk-vip.invalid/' },
  { label: 'Máy chủ chính thức', url: 'https://h5.vesk-game.example/' },
];

/** Adopts presets sent by the launcher, keeping the practice world's address as the default. */
export function adoptServerPresets(list) {
  if (!Array.isArray(list)) return;
  const valid = list.filter((p) => p && typeof p.label === 'string' && typeof p.url === 'string' && p.url);
  if (valid.length >= 2) SERVER_PRESETS.splice(0, SERVER_PRESETS.length, ...valid.slice(0, 2));
}

/** Address a new account, or an empty address field, falls back to. */
export const DEFAULT_GAME_URL = SERVER_PRESETS[0].url;

/** Everything the page knows; persistent data lives in the launcher. */
export const state = {
  accounts: [],
  workers: {},
  logs: [],
  batch: null,
  batchOpen: false,
  batchDetailsOpen: true,
  batchSettings: {},
  batchLoaded: false,
  selectedAccId: '1',
  activeTab: 'accounts',
  expandedJobs: new Set(['main_and_side']),
  selectedOnlyFilter: false,
  jobSearch: '',
  // The VIP shop picker's filter text, kept apart for the assistant tab and the batch panel.
  vipShopFilter: { assistant: '', batch: '' },
  // The launcher's data folder, once it has said where it is.
  baseDir: '',
  // Timed runs: {accounts: {id: {entries, nextStart}}, batch: {entries, nextStart} | null}.
  schedule: null,
};

/** The selected account, falling back to (and selecting) the first one. */
export function currentAcc() {
  const found = state.accounts.find((a) => a.id === state.selectedAccId);
  if (found) return found;
  const first = state.accounts[0];
  if (first) state.selectedAccId = first.id;
  return first ?? null;
}

/** Worker status of an account id, or null when no worker reports for it. */
export function workerOf(id) {
  const w = state.workers ? state.workers[id] : null;
  return w ?? null;
}

/** True while the account's game window is open. */
export function isOpen(id) {
  return !!workerOf(id)?.open;
}

/** True while something runs in the account's game window. */
export function isRunning(id) {
  const w = workerOf(id);
  return !!(w?.open && w.running);
}
