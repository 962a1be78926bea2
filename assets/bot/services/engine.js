// Finding the game engine's objects in the page without relying on one global name, scoring
// what was found, and the probe record that tells the user what the bot could see.
import { isFn, isObj, safeGet } from './util.js';
import { tableCount } from './table_shapes.js';

const MAX_GLOBALS = 600;
const MAX_SCENE_NODES = 300;
const MAX_NODE_CHILDREN = 64;
const MAX_NODE_COMPONENTS = 24;
const MAX_SCREENS = 24;
const REFS = ['ui', 'game', 'ws', 'flow', 'screens'];
const DEEP_MEMBERS = ['__mc', 'mc', 'engine', 'app', 'client', 'gameClient', 'world', 'ws', 'game', 'ui'];
const SKIPPED_GLOBAL =
  /token|password|passwd|secret|account|email|session|cookie|storage|document|window|navigator|location|history|console|__bountyBot/i;
const GLOBAL_HINTS = ['ui', 'game', 'screens', 'flow', 'templatesShared', 'tableLoads', 'quests'];
const COMPONENT_HINTS = ['ui', 'game', 'ws', 'flow', 'screens', 'templatesShared'];

const has = (o, k) => {
  const v = safeGet(o, k);
  return v !== undefined && v !== null;
};

// Values of a screens collection other than the active one, at most MAX_SCREENS.
function otherScreens(screens, active) {
  const out = [];
  try {
    let values;
    if (screens instanceof Map) values = Array.from(screens.values());
    else if (Array.isArray(screens)) values = screens;
    else values = Object.keys(screens).map((k) => safeGet(screens, k));
    for (const v of values) {
      if (out.length >= MAX_SCREENS) break;
      if (isObj(v) && v !== active && !Array.isArray(v)) out.push(v);
    }
  } catch {
    // What was read so far serves.
  }
  return out;
}

function inspect(root, label, depth, add) {
  if (!isObj(root)) return;
  const ui = safeGet(root, 'ui');
  const gd = safeGet(root, 'gd');
  if (isFn(safeGet(root, 'table')) || isFn(safeGet(root, 'loadTable')) || isFn(safeGet(root, 'loadTemplates')) ||
      has(root, 'templatesShared') || has(root, 'tableLoads') || has(gd, 'loadedNames')) {
    add({ label, ui: root });
  }
  if (has(safeGet(root, 'data'), 'templates')) add({ label, game: root });
  if (has(root, 'quests') || has(root, 'player')) {
    const isWs = has(root, 'ui') || has(root, 'net') || has(root, 'templateId');
    add({ label, game: root, ws: isWs ? root : undefined, ui });
  }
  if (has(root, 'game') || has(root, 'ui') || has(root, 'net')) add({ label, ws: root, game: safeGet(root, 'game'), ui });
  const screens = safeGet(root, 'screens');
  if (has(root, 'flow') || has(root, 'screens') || has(root, 'ui')) {
    add({ label, flow: safeGet(root, 'flow'), screens, ui });
  }
  let flow = safeGet(root, 'flow');
  if (!isObj(flow)) {
    let ownsFlow = has(root, 'session');
    try {
      ownsFlow = ownsFlow || 'inWorld' in root;
    } catch {
      // A proxy that refuses `in` is not a flow.
    }
    flow = ownsFlow ? root : undefined;
  }
  if (isObj(flow)) {
    add({ label: `${label}.flow`, flow, screens, ui });
    const world = safeGet(flow, 'world');
    if (isObj(world)) {
      add({ label: `${label}.flow.world`, ws: world, game: safeGet(world, 'game'), ui: safeGet(world, 'ui') || ui, flow });
    }
  }
  if (isObj(screens)) {
    const active = safeGet(screens, 'active');
    const withScreen = (s, l) =>
      add({ label: `${label}.${l}`, ws: s, game: safeGet(s, 'game'), ui: safeGet(s, 'ui') || ui, flow, screens });
    if (isObj(active)) withScreen(active, 'screens.active');
    for (const s of otherScreens(screens, active)) withScreen(s, 'screens.*');
  }
  if (depth > 0) {
    for (const m of DEEP_MEMBERS) {
      const v = safeGet(root, m);
      if (isObj(v) && v !== root) inspect(v, `${label}.${m}`, depth - 1, add);
    }
  }
}

function componentName(comp) {
  let name = safeGet(comp, '__classname__') || safeGet(safeGet(comp, 'constructor'), 'name') || 'component';
  name = String(name).replace(/[^A-Za-z0-9_$]/g, '').slice(0, 40);
  return name || 'component';
}

// Templates of a candidate: the first present of its known places.
export function candidateTemplates(c) {
  const game = c?.game, ui = c?.ui, ws = c?.ws;
  for (const t of [
    safeGet(safeGet(game, 'data'), 'templates'),
    safeGet(ui, 'templatesShared'),
    safeGet(game, 'templates'),
    safeGet(ws, 'templates'),
    safeGet(safeGet(safeGet(ws, 'game'), 'data'), 'templates'),
  ]) {
    if (isObj(t)) return t;
  }
  return null;
}

function countOf(v) {
  if (v === undefined || v === null) return 0;
  if (Array.isArray(v)) return v.length;
  return tableCount(v);
}

function candidateFacts(c) {
  const ui = c.ui, game = c.game, ws = c.ws, flow = c.flow;
  const tpl = candidateTemplates(c);
  const itemRecords = tableCount(safeGet(tpl, 'item'));
  const equiptRecords = tableCount(safeGet(tpl, 'equipt'));
  const gd = safeGet(ui, 'gd');
  let loadedNames = 0;
  try {
    if (isFn(safeGet(gd, 'loadedNames'))) loadedNames = countOf(gd.loadedNames());
  } catch {
    loadedNames = 0;
  }
  const tableLoads = countOf(safeGet(ui, 'tableLoads'));
  const paths = [];
  if (isFn(safeGet(ui, 'table'))) paths.push('ui.table');
  if (isFn(safeGet(ui, 'loadTable'))) paths.push('ui.loadTable');
  if (isFn(safeGet(ui, 'loadTemplates'))) paths.push('ui.loadTemplates');
  if (has(ui, 'templatesShared')) paths.push('ui.templatesShared');
  if (has(ui, 'tableLoads')) paths.push('ui.tableLoads');
  if (has(gd, 'loadedNames')) paths.push('ui.gd.loadedNames');
  if (tpl) paths.push('templates');
  if (has(game, 'quests')) paths.push('game.quests');
  if (has(ws, 'game')) paths.push('ws.game');
  const session = safeGet(flow, 'session');
  const sessionState = String(safeGet(session, 'state') ?? '');
  return {
    ui, game, ws, tpl, itemRecords, equiptRecords, loadedNames, tableLoads, paths, sessionState,
    inWorld: safeGet(flow, 'inWorld') === true || sessionState === 'world',
  };
}

// Score of a candidate: how much of the engine it reaches.
export function exportCandidateScore(c) {
  if (!c) return 0;
  const f = candidateFacts(c);
  const ui = c.ui;
  let s = 0;
  if (isFn(safeGet(ui, 'table'))) s += 50;
  if (isFn(safeGet(ui, 'loadTable'))) s += 45;
  if (isFn(safeGet(ui, 'loadTemplates'))) s += 40;
  if (has(ui, 'templatesShared')) s += 35;
  if (has(ui, 'tableLoads')) s += 25;
  if (isFn(safeGet(safeGet(ui, 'gd'), 'loadedNames'))) s += 20;
  if (f.itemRecords > 0) s += 30;
  if (f.equiptRecords > 0) s += 30;
  if (has(c.game, 'quests')) s += 25;
  if (has(c.game, 'player')) s += 15;
  const wsGame = safeGet(c.ws, 'game');
  if (isObj(wsGame)) s += 25;
  if (has(wsGame, 'quests')) s += 20;
  if (safeGet(c.flow, 'inWorld') === true) s += 20;
  if (f.sessionState === 'world') s += 15;
  if (has(c.screens, 'active')) s += 10;
  return s;
}

// Candidates found in the window, by descending score.
export function collectCandidates(win) {
  const list = [];
  const byKey = new Map();
  const add = (c) => {
    const refs = {};
    for (const r of REFS) if (isObj(c[r])) refs[r] = c[r];
    const keyRef = REFS.find((r) => refs[r]);
    if (!keyRef) return;
    const key = refs[keyRef];
    const prev = byKey.get(key);
    if (prev) {
      if (!prev.label.split(' + ').includes(c.label)) prev.label += ` + ${c.label}`;
      for (const r of REFS) if (!prev[r] && refs[r]) prev[r] = refs[r];
      return;
    }
    const cand = { label: c.label, ui: refs.ui, game: refs.game, ws: refs.ws, flow: refs.flow, screens: refs.screens, score: 0 };
    byKey.set(key, cand);
    list.push(cand);
  };

  inspect(safeGet(win, '__mc'), '__mc', 1, add);
  inspect(win, 'globalThis', 0, add);

  let keys = [];
  try {
    keys = Object.keys(win).slice(0, MAX_GLOBALS);
  } catch {
    keys = [];
  }
  for (const key of keys) {
    if (key === '__mc' || SKIPPED_GLOBAL.test(key)) continue;
    const v = safeGet(win, key);
    if (!isObj(v) || v === win) continue;
    const hinted = GLOBAL_HINTS.some((h) => has(v, h)) || has(safeGet(v, 'data'), 'templates') ||
      isFn(safeGet(v, 'table')) || isFn(safeGet(v, 'loadTemplates'));
    if (hinted) inspect(v, `global:${key}`, 1, add);
  }

  walkScene(win, add);

  list.forEach((c, i) => { c.score = exportCandidateScore(c); c.order = i; });
  list.sort((a, b) => b.score - a.score || a.order - b.order);
  for (const c of list) delete c.order;
  return list;
}

function walkScene(win, add) {
  let scene;
  try {
    const director = safeGet(safeGet(win, 'cc'), 'director');
    if (!isFn(safeGet(director, 'getScene'))) return;
    scene = director.getScene();
  } catch {
    return;
  }
  if (!isObj(scene)) return;
  const queue = [scene];
  const seen = new Set();
  let visited = 0;
  while (queue.length && visited < MAX_SCENE_NODES) {
    const node = queue.shift();
    if (!isObj(node) || seen.has(node)) continue;
    seen.add(node);
    visited++;
    const comps = safeGet(node, '_components') || safeGet(node, 'components');
    if (Array.isArray(comps)) {
      for (const comp of comps.slice(0, MAX_NODE_COMPONENTS)) {
        if (!isObj(comp)) continue;
        if (COMPONENT_HINTS.some((h) => has(comp, h)) || isFn(safeGet(comp, 'table'))) {
          inspect(comp, `cc:${componentName(comp)}`, 1, add);
        }
      }
    }
    const children = safeGet(node, 'children');
    if (Array.isArray(children)) for (const ch of children.slice(0, MAX_NODE_CHILDREN)) queue.push(ch);
  }
}

// The first candidate, by score, that reaches a world screen; its `ws` is that screen.
export function findWorldCandidate(candidates) {
  for (const c of candidates || []) {
    if (has(safeGet(c.ws, 'game'), 'quests')) return c;
    if (has(c.game, 'quests')) {
      const game = c.game;
      const ws = { game, ui: c.ui, net: safeGet(game, 'net'), templateId: safeGet(game, 'templateId') };
      return { ...c, ws };
    }
  }
  return null;
}

export function sourceOf(win) {
  try {
    const loc = safeGet(win, 'location');
    const origin = String(safeGet(loc, 'origin') ?? '');
    const href = String(safeGet(loc, 'href') ?? '');
    const url = href ? href.replace(/[?#].*$/, '') : '';
    return { sourceServer: origin === 'null' ? '' : origin, sourceUrl: url };
  } catch {
    return { sourceServer: '', sourceUrl: '' };
  }
}

// The probe record over the given candidates.
export function buildProbe(win, candidates, botVersion) {
  const list = candidates || [];
  const facts = list.map((c) => ({ c, f: candidateFacts(c) }));
  const best = list[0] || null;
  const states = [];
  let itemRecords = 0, equiptRecords = 0, readableTables = 0, inWorld = false;
  for (const { f } of facts) {
    if (f.sessionState && !states.includes(f.sessionState)) states.push(f.sessionState);
    itemRecords = Math.max(itemRecords, f.itemRecords);
    equiptRecords = Math.max(equiptRecords, f.equiptRecords);
    const tplTables = (f.itemRecords > 0 ? 1 : 0) + (f.equiptRecords > 0 ? 1 : 0);
    readableTables = Math.max(readableTables, f.loadedNames, f.tableLoads, tplTables);
    inWorld = inWorld || f.inWorld;
  }
  return {
    ...sourceOf(win),
    botInjected: true,
    botVersion,
    candidateCount: list.length,
    candidates: facts.slice(0, 8).map(({ c, f }) => ({
      label: c.label, score: c.score, paths: f.paths, inWorld: f.inWorld, sessionState: f.sessionState,
      itemRecords: f.itemRecords, equiptRecords: f.equiptRecords, loadedNames: f.loadedNames, tableLoads: f.tableLoads,
    })),
    bestLabel: best ? best.label : '',
    bestScore: best ? best.score : 0,
    bestPaths: best ? facts[0].f.paths : [],
    inWorld,
    sessionStates: states,
    itemRecords,
    equiptRecords,
    readableTables,
  };
}

export function install(bot) {
  bot.exportCollectCandidates = () => collectCandidates(bot.win);
  bot.exportCandidateScore = exportCandidateScore;
  bot.findWorldCandidate = findWorldCandidate;
  bot.exportProbe = (candidates) => buildProbe(bot.win, candidates ?? collectCandidates(bot.win), bot.__v);
  bot.exportTemplatesOf = candidateTemplates;
  bot.exportTableCount = tableCount;
  bot.exportSourceServer = () => sourceOf(bot.win);
}
