// The practice world's page: the world runs in the page on the real clock; the view draws
// the login screens, the map and the popups and turns clicks into the client's own calls.

import { createPracticeWorld } from '../index.js';
import { createRealClock } from '../clock.js';
import { mapById, NPCS } from '../server/data.js';
import { createView } from './view.js';

const params = new URLSearchParams(window.location.search);
const world = createPracticeWorld({ clock: createRealClock(), params });
const account = world.cfg.saved ? world.cfg.accountList[0]?.email : undefined;
world.createWindow({ target: window, storage: window.localStorage, account });
createView({ world, mc: window.__mc, doc: document, maps: mapById, npcs: NPCS });
