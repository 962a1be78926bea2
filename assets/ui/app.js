// Launcher page entry: wire the controls, load the state, follow the event stream.
import { GOD_PETS } from './pick_lists.js';
import { SERVER_PRESETS } from './state.js';
import { esc } from './escape.js';
import { wireModal } from './modal.js';
import { wireShell } from './shell.js';
import { wireAccountsTab } from './accounts_tab.js';
import { wireAssistantTab } from './assistant_tab.js';
import { wirePanels, checkUpdateOnce } from './panels.js';
import { wireStatsTab } from './stats_tab.js';
import { loadInitialState, connectSSE } from './live.js';

function addDatalist(id, values) {
  const dl = document.createElement('datalist');
  dl.id = id;
  dl.innerHTML = values.map((v) => `<option value="${esc(v)}"></option>`).join('');
  document.body.appendChild(dl);
}

async function start() {
  addDatalist('serverPresetList', SERVER_PRESETS.map((p) => p.url));
  addDatalist('godPetList', GOD_PETS);
  wireModal();
  wireShell();
  wireAccountsTab();
  wireAssistantTab();
  wirePanels();
  wireStatsTab();
  setTimeout(() => checkUpdateOnce(false), 3500);
  await loadInitialState();
  connectSSE();
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
else start();
