// Account saves and worker commands shared by the tabs.
import { apiPost, workerAction } from './api.js';
import { state } from './state.js';

const saveChains = new Map();
const saveSerial = new Map();
const pending = new Map();

/** True while a save of this account has not been answered yet. */
export function hasPendingSave(id) {
  return (pending.get(id) || 0) > 0;
}

/**
 * Saves the whole record; the stored record the launcher answers replaces the page's copy.
 * Saves of one account go out one after another with the body taken at call time, and only
 * the answer to the newest save is adopted, so quick successive edits never fall back to an
 * older record.
 */
export function saveAccount(acc) {
  const body = JSON.parse(JSON.stringify(acc));
  const key = body.id || '';
  const serial = (saveSerial.get(key) || 0) + 1;
  saveSerial.set(key, serial);
  const prev = saveChains.get(key) || Promise.resolve();
  pending.set(key, (pending.get(key) || 0) + 1);
  const next = prev.then(async () => {
    const res = await apiPost('/api/account/save', body).finally(() => pending.set(key, pending.get(key) - 1));
    const newest = !key || saveSerial.get(key) === serial;
    if (newest && res && res.account && typeof res.account === 'object') {
      const i = state.accounts.findIndex((a) => a.id === res.account.id);
      if (i >= 0) state.accounts[i] = res.account;
      else state.accounts.push(res.account);
    }
    return res;
  });
  saveChains.set(key, next.catch(() => {}));
  return next;
}

/** Sends a worker action for an account id. */
export function sendAction(accountId, action, extra) {
  return workerAction(accountId, action, extra);
}

/** Opens an account's game window, optionally with a start action. */
export function launchWorker(accountId, startAction) {
  const body = { accountId };
  if (startAction !== undefined) body.startAction = startAction;
  return apiPost('/api/worker/launch', body);
}
