// The footer hint's live line: the selected account's newest log line, or the launcher's own.
// It never covers the page's feedback on the user's own action while that is fresh.
import { state } from './state.js';
import { $, setText, hintFeedbackAge } from './dom.js';
import { logHint, isTechnicalLog } from './format.js';

/** How long the page's own feedback stays before a log line may take the hint again. */
export const HINT_FEEDBACK_HOLD_MS = 8000;

// Log ids of the launcher's own lines, which belong to no account.
const LAUNCHER_LOG_IDS = new Set(['system', 'batch']);

/**
 * True when the footer may show this entry while `selectedId` is the selected account; a
 * technical line never takes the hint.
 */
export function hintShows(entry, selectedId) {
  if (isTechnicalLog(entry?.message)) return false;
  const id = String(entry?.accountId ?? '');
  return id === String(selectedId) || LAUNCHER_LOG_IDS.has(id);
}

function show(entry) {
  if (hintFeedbackAge() < HINT_FEEDBACK_HOLD_MS) return;
  setText($('footerLiveHint'), logHint(entry));
}

/** A new log entry: shown when it is the selected account's or the launcher's own. */
export function showLogHint(entry) {
  if (hintShows(entry, state.selectedAccId)) show(entry);
}

/** Shows the newest line the hint may show, as after choosing another account. */
export function renderFooterHint() {
  for (let i = state.logs.length - 1; i >= 0; i--) {
    if (hintShows(state.logs[i], state.selectedAccId)) {
      show(state.logs[i]);
      return;
    }
  }
}
