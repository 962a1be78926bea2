// The practice world's page: the world runs in the page on the real clock; the view draws
// the login screens, the map and the popups and turns clicks into the client's own calls.

import { createPracticeWorld } from '../index.js';
import { createRealClock } from '../clock.js';
import { mapById, NPCS } from '../server/data.js';
import { createView } from './view.js';

const params = new URLSearchParams(window.location.search);
const world = createPracticeWorld({ clock: createRealClock(), params });
// The bare address is what a new user's first account opens: on a profile's first visit it
// starts from the first account's saved session, as the quick scenario does, so the demo
// character logs in by itself at the world's normal pace. A cookie remembers the visit, so a page
// whose storage was cleared for another login (an account switch) shows the login screen.
const VISITED = 'practice_visited=1';
const bare = [...params.keys()].length === 0;
const visited = document.cookie.split(/;\s*/).includes(VISITED);
document.cookie = `${VISITED}; path=/; max-age=31536000; secure; samesite=lax`;
const account = world.cfg.saved || (bare && !visited) ? world.cfg.accountList[0]?.email : undefined;
world.createWindow({ target: window, storage: window.localStorage, account });
createView({ world, mc: window.__mc, doc: document, maps: mapById, npcs: NPCS });
