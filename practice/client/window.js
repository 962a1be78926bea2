// One game window: the page's window object with the client root `__mc`, the engine
// stand-in `cc`, page storage and timers from the shared clock.

import { createFlow, STORAGE_ACCOUNTS, STORAGE_LAST } from './flow.js';
import { createAlertHost, createNode } from './ui_nodes.js';

/** In-memory page storage with the localStorage interface. */
export function createMemoryStorage(init = {}) {
  const data = new Map(Object.entries(init));
  return {
    getItem: (k) => (data.has(String(k)) ? data.get(String(k)) : null),
    setItem: (k, v) => { data.set(String(k), String(v)); },
    removeItem: (k) => { data.delete(String(k)); },
    clear: () => data.clear(),
    key: (i) => [...data.keys()][i] ?? null,
    get length() { return data.size; },
  };
}

/** The engine stand-in: frame rate, director and a scene graph whose nodes carry the UI texts. */
function createEngine(mc) {
  const scene = createNode('Scene');
  const canvas = scene.addChild(createNode('Canvas'));
  const game = {
    frameRate: 60,
    setFrameRate(n) { game.frameRate = Number(n) || game.frameRate; },
    paused: false,
  };
  const director = {
    paused: false,
    resume() { director.paused = false; },
    pause() { director.paused = true; },
    // The current screen's root and the popup layers hang under the canvas.
    getScene() {
      const active = mc.screens.active;
      canvas.children = [mc.flow.alert.layer];
      if (active?.root) canvas.children.unshift(active.root);
      if (active?.alert?.layer) canvas.children.push(active.alert.layer);
      return scene;
    },
  };
  return { game, director };
}

/** Builds a window for a world; `target` is the real page window in the browser. */
export function createGameWindow(world, { account, storage, target, ip = '127.0.0.1', boot = true } = {}) {
  const { clock, server, cfg } = world;
  const win = target || {};
  const store = storage || (target && target.localStorage) || createMemoryStorage();
  if (!target) {
    win.localStorage = store;
    win.setTimeout = (fn, ms, ...a) => clock.setTimeout(() => fn(...a), ms);
    win.clearTimeout = (h) => clock.clearTimeout(h);
    win.document = { title: 'Practice World', readyState: 'complete', addEventListener() {}, removeEventListener() {}, querySelector: () => null, querySelectorAll: () => [] };
    win.location = { href: 'https://practice.vesk-vip.invalid/', origin: 'https://practice.vesk-vip.invalid', search: '' };
    win.addEventListener = () => {};
    win.removeEventListener = () => {};
  }

  // A window opened for an account that has logged in before starts with its saved session.
  if (account && server.accounts.has(account) && !store.getItem(STORAGE_LAST)) {
    const token = server.issueToken(account);
    store.setItem(STORAGE_ACCOUNTS, JSON.stringify([{ email: account, token }]));
    const acc = server.accounts.get(account);
    store.setItem(STORAGE_LAST, JSON.stringify({ email: account, lineId: 0, charId: acc.characterIds[0] }));
  }

  const screens = { active: null, popups: [] };
  const alertHost = createAlertHost(screens.popups);
  const flow = createFlow({ clock, server, cfg, screens, storage: store, alertHost, ip });
  const mc = { flow, screens };
  mc.cc = createEngine(mc);
  win.__mc = mc;
  win.cc = mc.cc;
  win.__practice = { world, flow, storage: store };
  if (boot) flow.boot();
  return win;
}
