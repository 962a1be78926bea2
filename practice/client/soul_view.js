// The client's soul view: the player's soul fields, the soul table, and the soul panel
// "PANEL_SOUL_EXP". As in the game, the result cells follow the server's pushes only while the
// panel is open; the soul bag and the crystals follow their own pushes always.
import { SOUL_TEMPLATES } from '../server/souls.js';

export const SOUL_PANEL = 'PANEL_SOUL_EXP';

export function installSoulView(ws, { net, clock, snapshot, cfg, changed }) {
  const view = snapshot.souls || { tempSoulData: {}, soulBagData: { open: 0, data: {} }, soulPnt: 0, level: 0, pmLevel: 0 };
  const player = ws.game.player;
  const data = {
    tempSoulData: { ...view.tempSoulData },
    soulBagData: cfg.soulBagLateMs > 0 ? undefined : { open: view.soulBagData.open, data: { ...view.soulBagData.data } },
    soulPnt: view.soulPnt,
    level: view.level,
    pmLevel: view.pmLevel,
  };
  player.data = data;
  // The game's field() turns what it reads into a number.
  player.field = (name) => { const v = data[name]; return typeof v === 'number' ? v : Number(v) || 0; };
  player.setField = (name, v) => { data[name] = v; changed(); };
  player.pmLevel = view.pmLevel;
  if (cfg.soulBagLateMs > 0) {
    clock.setTimeout(() => {
      net.call('soulBagData', []).then((b) => { if (b) { data.soulBagData = b; changed(); } }, () => {});
    }, cfg.soulBagLateMs);
  }

  ws.ui.petSoulTable = Object.fromEntries(SOUL_TEMPLATES.map((t) => [t.id, { id: t.id, name: t.name, color: t.color }]));
  const panelOpen = () => ws.vm.openPanels.includes(SOUL_PANEL);
  const panelHost = ws.vm.open.bind(ws.vm);
  ws.vm.open = (name) => {
    const panel = panelHost(name);
    if (name === SOUL_PANEL) panel.tempList = () => Object.entries(data.tempSoulData).map(([index, tid]) => ({ index: Number(index), tid }));
    return panel;
  };

  const setCell = (index, tid) => {
    if (!panelOpen()) return;
    if (tid) data.tempSoulData[index] = tid;
    else delete data.tempSoulData[index];
    changed();
  };
  net.onPush('onPreySoulSingle', ([m]) => { if (m?.sidObj) setCell(m.sidObj.index, m.sidObj.tid); });
  net.onPush('onPreyByMoney', ([m]) => { if (m) setCell(m.index, m.ii); });
  net.onPush('onTransformExpInPanel', ([m]) => { if (m && !m.error) setCell(m.index, 0); });
  net.onPush('onTransAllExpInPanel', ([m]) => { for (const i of m?.data || []) setCell(i, 0); });
  net.onPush('onPutSoulToBag', ([m]) => { if (m?.f) setCell(m.index, 0); });
  net.onPush('soulBag', ([b]) => { data.soulBagData = b; changed(); });
  net.onPush('soulPnt', ([n]) => { data.soulPnt = n; changed(); });
}
