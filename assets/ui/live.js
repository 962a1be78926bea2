// Loading the state and following the launcher's event stream.
import { state, adoptServerPresets } from './state.js';
import { apiGet } from './api.js';
import { appendLog, skipsLogs, mergeLogs } from './format.js';
import { showLogHint } from './footer_hint.js';
import { refreshAllUI } from './ui_hooks.js';
import { hasPendingSave } from './actions.js';
import { adoptNotifyState, onNotifyEvent } from './desktop_notify.js';
import * as panels from './panels.js';

const RECONNECT_MS = 2000;
let source = null;
// True until a stream has connected after the last state read: the first connect follows the
// page's first read, and what happened between the two was sent to no one.
let reconnecting = true;
// Number of the newest log entry seen; 0 while none has been.
let lastLogSeq = 0;
let reloading = null;
let reloadAgain = false;
let reloadAgainLogs = false;

function newestSeq(logs) {
  return logs.reduce((max, e) => Math.max(max, Number(e.seq) || 0), 0);
}

function adopt(doc, { withLogs }) {
  if (!doc || typeof doc !== 'object') return;
  adoptServerPresets(doc.serverPresets);
  if (Array.isArray(doc.accounts)) {
    // A record with a save still in flight keeps the page's newer copy until its answer arrives.
    const local = new Map(state.accounts.map((a) => [a.id, a]));
    state.accounts = doc.accounts.map((a) => (hasPendingSave(a.id) && local.has(a.id) ? local.get(a.id) : a));
  }
  state.workers = doc.workers && typeof doc.workers === 'object' ? doc.workers : {};
  if (withLogs) {
    state.logs = Array.isArray(doc.logs) ? doc.logs : [];
    lastLogSeq = newestSeq(state.logs);
  }
  state.batch = doc.batch ?? null;
  state.schedule = doc.schedule ?? null;
  state.unsavedChange = doc.unsavedChange ?? null;
  if (typeof doc.baseDir === 'string' && doc.baseDir) state.baseDir = doc.baseDir;
  adoptNotifyState(doc.notify);
}

/** Full load: the whole state, every view, then the batch settings. */
export async function loadInitialState() {
  try {
    const doc = await apiGet('/api/state');
    adopt(doc, { withLogs: true });
  } catch {
    // The event stream's reconnects bring the page back once the launcher answers again.
    return;
  }
  if (!state.accounts.some((a) => a.id === state.selectedAccId) && state.accounts[0]) {
    state.selectedAccId = state.accounts[0].id;
  }
  refreshAllUI('full');
  await panels.loadBatchConfig();
}

async function reloadOnce({ mergeMissedLogs }) {
  let doc;
  try {
    doc = await apiGet('/api/state');
  } catch {
    return;
  }
  adopt(doc, { withLogs: false });
  if (mergeMissedLogs && doc && Array.isArray(doc.logs)) {
    state.logs = mergeLogs(state.logs, doc.logs, lastLogSeq);
    lastLogSeq = newestSeq(state.logs);
    if (state.activeTab === 'logs') panels.renderLogs();
  }
  refreshAllUI('light');
}

/**
 * Light reload of the state. Bursts of change events share one request at a time and a final
 * one after it, so an older answer never lands after a newer one.
 */
function reloadLight({ mergeMissedLogs = false } = {}) {
  if (reloading) {
    reloadAgain = true;
    reloadAgainLogs = reloadAgainLogs || mergeMissedLogs;
    return reloading;
  }
  reloading = (async () => {
    let logs = mergeMissedLogs;
    do {
      reloadAgain = false;
      await reloadOnce({ mergeMissedLogs: logs });
      logs = reloadAgainLogs;
      reloadAgainLogs = false;
    } while (reloadAgain);
  })().finally(() => { reloading = null; });
  return reloading;
}

function onLog(entry) {
  const seq = Number(entry.seq);
  // Entries can arrive out of order or again after a reload merged them in.
  if (seq <= lastLogSeq && state.logs.some((e) => e.seq === seq)) return;
  const missed = skipsLogs(lastLogSeq, entry);
  appendLog(state.logs, entry);
  if (Number.isFinite(seq)) lastLogSeq = Math.max(lastLogSeq, seq);
  if (state.activeTab === 'logs') panels.renderLogs();
  showLogHint(entry);
  if (missed) reloadLight({ mergeMissedLogs: true });
}

/** Acts on one event-stream message. */
export function handleEvent(text) {
  let msg;
  try {
    msg = JSON.parse(text);
  } catch {
    return;
  }
  switch (msg && msg.type) {
    case 'connected':
      // Whatever happened while the stream was down (or not yet open) was not sent to this page.
      if (reconnecting) {
        reconnecting = false;
        reloadLight({ mergeMissedLogs: true });
      }
      break;
    case 'log':
      if (msg.log && typeof msg.log === 'object') onLog(msg.log);
      break;
    case 'workers':
    case 'accounts':
      reloadLight();
      break;
    case 'logs_cleared':
      state.logs = [];
      if (state.activeTab === 'logs') panels.renderLogs();
      break;
    case 'update':
      panels.applyUpdateBadge(msg.update);
      break;
    case 'notify':
      onNotifyEvent(msg.notify);
      break;
    default:
      break;
  }
}

/**
 * Opens the event stream and reopens it 2 s after every failure; once a reopened stream
 * connects, the state is read again, since messages sent meanwhile never reached the page.
 */
export function connectSSE() {
  if (source) source.close();
  source = new EventSource('/api/events');
  source.onmessage = (ev) => handleEvent(ev.data);
  source.onerror = () => {
    if (source) source.close();
    source = null;
    reconnecting = true;
    setTimeout(connectSSE, RECONNECT_MS);
  };
}
