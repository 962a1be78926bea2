// The client side of pet fusion: the creature and item template tables the bag and fusion
// panels read, the game's item use, the bag lookup by template, the divine purple rate and
// the pet bag's room.

import { CREATURE_TABLE, GOLD_SHOP_ID, GOLD_SHOP_PET_ROWS, ITEM_TEMPLATE_TABLE, PET_BAGS, PET_CHOICE_PANEL, SPECIES, SYSTEM_SHOP_PANEL } from '../server/pet_fusion_data.js';

export function installPetClient(ws, { cfg }) {
  const { game, player } = ws;
  const net = game.net;
  const templates = game.data.templates;
  const creatures = new Map(SPECIES.map((s) => [s.tid, { id: s.tid, name: s.name, classIds: s.classIds }]));
  const bags = new Map(PET_BAGS.map((b) => [b.id, { id: b.id, name: b.name, desc: b.desc, stackMax: b.stack }]));
  templates[CREATURE_TABLE] = { byId: creatures, get: (id) => creatures.get(Number(id)) || null };
  templates[ITEM_TEMPLATE_TABLE] = { byId: bags, get: (id) => bags.get(Number(id)) || null };
  game.petRate = Number(cfg.petRate) || 0;
  if (cfg.petMaxNum > 0) player.petMaxNum = cfg.petMaxNum;
  const rowTid = (r) => Number(r.tid ?? r.templateId ?? r.itemTid ?? 0);
  // The bag row holding a template, as the game's own lookup answers it.
  game.slotOfTemplate = (itemId) => game.slots.all.find((r) => rowTid(r) === Number(itemId)) || null;
  // The game's item use: one of the row, sent as the client sends it.
  game.useItem = (row, n = 1) => {
    const sid = Number(row?.sid ?? row?.id);
    if (!(sid > 0)) return false;
    for (let i = 0; i < Math.max(1, Number(n) || 1); i++) net.notify('useItem', [1, -1, sid, false]);
    return true;
  };
  // The gold shop is a panel of the client: tabs, the shelf's rows, a selection and the purchase
  // of the selected row. Other shops open at the server.
  const openSystemShop = () => {
    const found = Object.values(ws.vm.uis || {}).find((p) => p.name === SYSTEM_SHOP_PANEL);
    const panel = found || ws.vm.open(SYSTEM_SHOP_PANEL);
    if (found) { found.visible = true; return panel; }
    Object.assign(panel, {
      tab: '', category: '', rows: [],
      setTab(name) { panel.tab = String(name); panel.rows = GOLD_SHOP_PET_ROWS.filter((r) => r.tab === panel.tab).map((r) => ({ ...r, sid: GOLD_SHOP_ID })); panel.touch.selected = -1; },
      setCategory(c) { panel.category = String(c); },
      touch: { selected: -1, select(i) { panel.touch.selected = Number(i); }, markCategory(c) { panel.category = String(c); } },
      // The client's own purchase: the selected row only, its slot and count.
      buySelected(slot, count) {
        const row = panel.rows[panel.touch.selected];
        if (!row || row.id !== Number(slot)) return Promise.resolve({ f: false, code: 'not selected' });
        return net.call('buySystemItemClient', [row.id, Number(count)]);
      },
    });
    return panel;
  };
  game.openShop = (sid) => (Number(sid) === GOLD_SHOP_ID ? openSystemShop() : net.notify('openShopDirect', [Number(sid)]));

  // A choice bag's panel: one node per pet on offer; clicking one picks it and closes the panel.
  net.onPush('petChoice', ([c]) => {
    const panel = ws.vm.open(PET_CHOICE_PANEL);
    panel.nodes = (c?.options || []).map((o) => ({
      text: o.name,
      click: () => { net.call('petChoose', [Number(c.sid), Number(o.tid)]).catch(() => {}); panel.close(); },
    }));
  });
}
