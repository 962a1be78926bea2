// The character panel "PANEL_CHARACTOR" and its palace tab, as the game's client answers it:
// the panel is created hidden and shown on demand; its palace part reads the character's
// palaces only once the tab is open and loaded, marks each palace the character may train now
// with a blinking golden dot (`glow`), selects a palace on a click and starts its next level
// with its own button. Calls on a hidden panel or a closed tab do nothing, as a click on a
// view nobody sees would. Knobs: `starPanel` 0 leaves the panel out; `starPanelLagMs` delays
// the button's request (a negative value loses it: the finish date never comes);
// `starNoGlow` lists palaces the panel never marks even when they could train.

import { starRowById } from '../server/star_data.js';

export const CHARACTER_PANEL = 'PANEL_CHARACTOR';
export const PALACE_TAB = 3;

const typesOf = (text) => new Set(String(text || '').split(',').map(Number).filter((n) => n >= 1 && n <= 12));
const levelOf = (e) => (e ? starRowById.get(Number(e.tid))?.level || 0 : 0);

export function installCharacterPanel(ws, { cfg, clock, server, panels, changed }) {
  if (!(Number(cfg.starPanel) > 0)) return null;
  const { game, vm, notice } = ws;
  const { player, net } = game;
  const noGlow = typesOf(cfg.starNoGlow);

  const panel = vm.open(CHARACTER_PANEL);
  const counts = { shows: 0, tabs: 0, inits: 0, clicks: 0, begins: 0, sent: 0, lost: 0 };
  const refusals = {};
  const refuse = (why, text) => {
    refusals[why] = (refusals[why] || 0) + 1;
    if (text) notice.addText(text);
    return false;
  };
  const reset = () => { panel.tab = 0; panel.starsReady = false; panel.selected = 0; panel.glow = {}; panel.stars = {}; };
  const shown = () => panels.get(panel.id) === panel && panel.visible;
  const onTab = () => shown() && panel.tab === PALACE_TAB;

  // The game's own judgement of a palace the character may train now.
  const canTrain = (type, data, total) => {
    const e = data[type];
    if (!e || Number(e.finishDate) > 0 || noGlow.has(type)) return false;
    const level = levelOf(e);
    if (level >= 12) return false;
    const row = starRowById.get((type - 1) * 12 + level + 1);
    const silver = (Number(player.money) || 0) + (Number(player.moneyBind) || 0);
    return !!row && (Number(player.level) || 0) >= row.reqLevel && total >= row.reqStarLevel && silver >= row.reqMoney;
  };
  const load = () => {
    const data = player.starsData || {};
    const total = Object.values(data).reduce((n, e) => n + levelOf(e), 0);
    panel.stars = structuredClone(data);
    panel.glow = {};
    for (let t = 1; t <= 12; t++) panel.glow[t] = canTrain(t, data, total);
    panel.starsReady = true;
    changed();
  };
  const openTab = (i) => {
    if (!shown()) return refuse('hidden');
    counts.tabs++;
    if (Number(i) !== panel.tab) { panel.tab = Number(i); panel.starsReady = false; panel.selected = 0; }
    changed();
    return true;
  };
  const init = () => {
    if (!onTab()) return refuse(shown() ? 'tab' : 'hidden');
    counts.inits++;
    load();
    return true;
  };

  reset();
  panel.visible = false;
  Object.assign(panel, {
    counts,
    refusals,
    show() { counts.shows++; panel.visible = true; if (panels.get(panel.id) !== panel) panels.set(panel.id, panel); changed(); return true; },
    hide() { panel.visible = false; reset(); changed(); return true; },
    // Closing a game panel hides it; it stays created.
    close() { panel.hide(); },
    onHide() { reset(); },
    tabClick: openTab,
    selectTab: openTab,
    initStars: init,
    updateStarsData: init,
    clickStar(type) {
      if (!onTab()) return refuse(shown() ? 'tab' : 'hidden');
      if (!panel.starsReady) return refuse('not loaded');
      const t = Number(type);
      if (!(player.starsData || {})[t]) return refuse('not awakened', 'Cung này chưa thức tỉnh.');
      counts.clicks++;
      panel.selected = t;
      changed();
      return true;
    },
    // The palace's own button: the selected palace's next level, once per press.
    beginStarLvUp() {
      if (!onTab()) return refuse(shown() ? 'tab' : 'hidden');
      if (!panel.selected) return refuse('nothing selected', 'Hãy chọn một Cung.');
      if (panel.pending) return refuse('busy');
      if (!panel.glow[panel.selected]) return refuse('no glow', 'Chưa đủ điều kiện tu luyện.');
      const e = (player.starsData || {})[panel.selected];
      const row = starRowById.get((panel.selected - 1) * 12 + levelOf(e) + 1);
      counts.begins++;
      const lag = Number(cfg.starPanelLagMs) || 0;
      if (lag < 0) { counts.lost++; return true; }
      panel.pending = true;
      clock.setTimeout(() => {
        counts.sent++;
        net.call('beginStarLvUp', [row.id]).then(() => { panel.pending = false; }, () => { panel.pending = false; });
      }, server.scale(lag));
      return true;
    },
    pending: false,
  });

  // The dots follow the palaces and the wallet while the tab is loaded.
  net.onPush('starsData', () => { if (panel.starsReady) load(); });
  net.onPush('wallet', () => { if (panel.starsReady) load(); });

  // The view manager shows it by view id as well.
  const show = vm.show;
  if (typeof show === 'function') vm.show = (vid) => { if (Number(vid) === panel.id) counts.shows++; return show(vid); };
  // The view manager hides every panel without destroying this one.
  const hideAll = vm.hideAll.bind(vm);
  vm.hideAll = () => { hideAll(); panel.visible = false; reset(); panels.set(panel.id, panel); changed(); };
  return panel;
}
