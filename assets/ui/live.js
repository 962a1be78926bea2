// Loading the state and following the launcher's event stream.
import { state, adoptServerPresets } from './state.js';
import { apiGet } from './api.js';
import { setHint } from './dom.js';
import { appendLog, logHint } from './format.js';
import { refreshAllUI } from './shell.js';
import { hasPendingSave } from './actions.js';
import * as panels from './panels.js';

const RECONNECT_MS = 2000;
let source = null;

function adopt(doc, { withLogs }) {
  if (!doc || typeof doc !== 'object') return;
  adoptServerPresets(doc.serverPresets);
  if (Array.isArray(doc.accounts)) {
    // A record with a save still in flight keeps the page's newer copy until its answer arrives.
    const local = new Map(state.accounts.map((a) => [a.id, a]));
    state.accounts = doc.accounts.map((a) => (hasPendingSave(a.id) && local.has(a.id) ? local.get(a.id) : a));
  }
  state.workers = doc.workers && typeof doc.workers === 'object' ? doc.workers : {};
  if (withLogs) state.logs = Array.isArray(doc.logs) ? doc.logs : [];
  state.batch = doc.batch ?? null;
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

async function reloadLight() {
  try {
    adopt(await apiGet('/api/state'), { withLogs: false });
  } catch {
    return;
  }
  refreshAllUI('light');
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
    case 'log':
      if (!msg.log) return;
      appendLog(state.logs, msg.log);
      if (state.activeTab === 'logs') panels.renderLogs();
      setHint(logHint(msg.log));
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
    default:
      break;
  }
}

/** Opens the event stream and reopens it 2 s after every failure. */
export function connectSSE() {
  if (source) source.close();
  source = new EventSource('/api/events');
  source.onmessage = (ev) => handleEvent(ev.data);
  source.onerror = () => {
    if (source) source.close();
    source = null;
    setTimeout(connectSSE, RECONNECT_MS);
  };
}
