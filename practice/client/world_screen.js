// The world screen `ws`: map and position, movement, flight, NPCs in view, battles and
// auto-combat, the quest book, bag and wallet, teleports, popups and the static tables.

import { md5Hex } from '../server/md5.js';
import { mapById, npcById, NPCS, SHOPS, TIMED_PASSES, ITEM_TRANSPORT, ITEM_TRANSPORT_SENIOR } from '../server/data.js';
import { CHARM_GOLD_PRICE } from '../server/rules.js';
import { mystreRecipeTable } from '../server/mystery.js';
import { installSoulView } from './soul_view.js';
import { createCommandQueue } from './command_queue.js';
import { createAlertHost, groupDigits } from './ui_nodes.js';
import { itemDropTable } from './quest_book_tables.js';
import { takeRefusal } from '../server/quest_book_data.js';
import { installMerchantClient } from './merchant_client.js';
import { installStarClient } from './star_client.js';
import { installTowerClient } from './tower_client.js';
import { installBattleClient } from './battle_client.js';
import { installPetClient } from './pet_client.js';
import { installLifeClient } from './life_client.js';
import { installLoopClient } from './loop_client.js';
import { installCharacterPanel } from './character_panel.js';
import { installMysteryChannel } from './mystery_channel.js';
import { installGameHelpers } from './game_helpers.js';
import { installXcdsPanel } from './xcds_panel.js';
import {
  npcTable, mapCreatureTable, creatureTable, templates, mapRows, questTables, heldQuest,
} from './tables.js';

export const MOVE_TICK_MS = 100;
export const FLIGHT_GAP_MS = 3000;
export const TAKEOFF_MS = 1000;
export const PRE_LANDING_MS = 300;
export const LANDING_MS = 700;
export const TABLE_LOAD_MS = 150;
export const GOLD_PASSWORD_LABEL = 'Nhập mật khẩu khóa vàng';
export const GOLD_PROMPT_WINDOW = 'goldPassword';

const numOr0 = (v) => (Number.isFinite(Number(v)) ? Number(v) : 0);

const FLY = { GROUND: 0, TAKING_OFF: 1, AIR: 2, PRE_LANDING: 3, LANDING: 4 };

export function createWorldScreen(ctx) {
  const { clock, server, screens, conn, snapshot, cfg } = ctx;
  const scale = server.scale;
  const listeners = new Set();
  const changed = () => { for (const fn of listeners) { try { fn(ws); } catch { /* view errors stay in the view */ } } };

  const queue = createCommandQueue(clock, (name, args) => conn.notify(name, args));
  const net = {
    notify: (name, args = [], opts) => {
      const list = Array.isArray(args) ? args : [args];
      if (opts && opts.queue) queue.push(String(name), list);
      else conn.notify(String(name), list);
    },
    get queueLength() { return queue.length; },
    call: (name, args = []) => conn.call(String(name), Array.isArray(args) ? args : [args]),
    onPush: (name, handler) => conn.onPush(String(name), handler),
    close: () => conn.close('logout'),
    get connected() { return conn.open; },
  };

  const player = { ...snapshot.player, posX: snapshot.x, posY: snapshot.y, petMaxNum: 5, expBattle: 0 };
  const qt = questTables(cfg.bookIds || []);
  const finishedIds = new Set(snapshot.finishedQuests || []);
  const questList = new Map();
  const book = {
    questList, qn: 0,
    isFinished: (id) => finishedIds.has(Number(id)),
    canTake: (id, facts) => !takeRefusal(qt.book.template(id), {
      ...facts, held: (q) => questList.has(Number(q)), finished: (q) => finishedIds.has(Number(q)), bookSize: questList.size,
    }),
  };
  const recount = () => { book.qn = questList.size; };
  for (const row of snapshot.quests) { const q = heldQuest(qt, row); if (q) questList.set(q.id, q); }
  recount();

  // Bag rows come in three shapes; rows of the third shape are not loaded yet, so the game's
  // own itemNum skips them and only data.get() tells their template. With `unloadedSlots` 2
  // no slot is loaded and data.get() knows nothing until data.request() has loaded the item.
  const slotRows = [];
  const instances = new Map();
  const loadedItems = new Set();
  let bagRows = [];
  function setBag(rows) {
    bagRows = rows.map((s) => ({ ...s }));
    slotRows.length = 0;
    instances.clear();
    bagRows.forEach((s, i) => {
      const hidden = cfg.unloadedSlots >= 2 && !loadedItems.has(s.itemId);
      if (!hidden) instances.set(s.itemId, { id: s.itemId, tid: s.tid, type: 29 });
      const unloaded = hidden || (cfg.unloadedSlots && (s.tid === ITEM_TRANSPORT || s.tid === ITEM_TRANSPORT_SENIOR));
      const colour = s.color === undefined ? {} : { color: s.color };
      if (unloaded) slotRows.push({ id: s.sid, sid: s.sid, count: s.num, type: 29, itemId: s.itemId });
      else if (i % 2 === 0) slotRows.push({ id: s.sid, sid: s.sid, stackNum: s.num, tid: s.tid, type: 29, itemId: s.itemId, ...colour });
      else slotRows.push({ id: s.sid, sid: s.sid, num: s.num, templateId: s.tid, type: 29, itemId: s.itemId, ...colour });
      if (s.equipped) slotRows[slotRows.length - 1].equipped = true;
    });
  }
  // Loads one item's data from the server; its slots show their template from then on.
  function requestItem(type, itemId) {
    return net.call('itemData', [Number(type), Number(itemId)]).then((res) => {
      if (res?.f) {
        loadedItems.add(Number(itemId));
        setBag(bagRows);
        changed();
      }
      return res;
    });
  }
  setBag(snapshot.bag);
  const slots = {
    get all() { return slotRows.slice(); },
    get rows() { return slotRows.slice(); },
    get bySid() { return new Map(slotRows.map((r) => [r.sid, r])); },
    get list() { return slotRows.slice(); },
  };
  const rowTid = (r) => r.tid ?? r.templateId ?? r.itemTid;
  const rowNum = (r) => r.stackNum ?? r.num ?? r.count ?? 0;
  const itemNum = (type, id) => slotRows.filter((r) => rowTid(r) === Number(id)).reduce((n, r) => n + rowNum(r), 0);
  const trueCount = (id) => slotRows.filter((r) => (rowTid(r) ?? instances.get(r.itemId)?.tid) === id).reduce((n, r) => n + rowNum(r), 0);

  const popups = screens.popups;
  const alert = createAlertHost(popups, { onChange: () => changed() });
  const noticeLines = [];
  const notice = {
    lines: noticeLines,
    addText(text) { noticeLines.push({ text: String(text), at: clock.now() }); if (noticeLines.length > 50) noticeLines.shift(); changed(); },
  };
  const input = {
    pending: null,
    // The game's password prompt; the answer goes to cb(password). The gold lock opens its own
    // prompt window, named "goldPassword"; other prompts are "password".
    askPassword(label, cb, windowName = 'password') {
      const box = { name: windowName === GOLD_PROMPT_WINDOW ? GOLD_PROMPT_WINDOW : 'password', text: String(label), buttons: ['ok', 'cancel'] };
      box.answer = (pw) => { remove(); if (typeof cb === 'function') cb(String(pw ?? '')); };
      box.press = (b) => { if (b === 'ok') box.answer(''); else remove(); };
      box.dismiss = () => remove();
      const remove = () => { const i = popups.indexOf(box); if (i >= 0) popups.splice(i, 1); if (input.pending === box) input.pending = null; changed(); };
      input.pending = box;
      popups.push(box);
      changed();
      return box;
    },
  };

  const panels = new Map(); // id -> panel
  const panelIds = new Map([['callboard', 1], ['npc', 2], ['auto', 3], ['bag', 4], ['quest', 5]]);
  const vm = {
    id: (name) => panelIds.get(String(name)) || 0,
    getUI: (id) => panels.get(Number(id)) || null,
    open(name) {
      const id = panelIds.get(name) || panelIds.size + 1;
      if (!panelIds.has(name)) panelIds.set(name, id);
      const panel = { id, name, visible: true, close() { panels.delete(id); changed(); } };
      panels.set(id, panel);
      changed();
      return panel;
    },
    hideAll() { panels.clear(); changed(); },
    get openPanels() { return [...panels.values()].map((p) => p.name); },
  };

  const auto = {
    auto: false,
    panelShown: false,
    startAuto() { auto.auto = true; auto.panelShown = true; net.notify('setAuto', [1]); changed(); },
    stopAuto() { auto.auto = false; net.notify('setAuto', [0]); changed(); },
    hidePanel() { auto.panelShown = false; changed(); },
  };

  const locks = { gold: !!snapshot.goldLocked };
  const pf = { id: player.id, flight: { state: FLY.GROUND, airborne: false } };
  let lastFlightAt = -1e12;
  let flightTimer = null;
  let moveTarget = null;
  let moveTimer = null;
  let teleporting = false;

  const mapRow = () => mapById.get(ws.templateId);
  const setFlight = (state) => {
    pf.flight.state = state;
    const was = pf.flight.airborne;
    pf.flight.airborne = state === FLY.AIR || state === FLY.PRE_LANDING;
    if (was !== pf.flight.airborne) net.notify('fly', [pf.flight.airborne ? 1 : 0]);
    changed();
  };
  const flightCtrl = {
    // One take-off or landing per 3000 ms; take-off only on the ground of a flyable map.
    beginFlying(target) {
      const f = (target || pf).flight;
      const now = clock.now();
      if (!conn.open || ws.inBattle || teleporting || f.state !== FLY.GROUND || now - lastFlightAt < FLIGHT_GAP_MS || !mapRow()?.flyable) {
        flightCtrl.refused++;
        return false;
      }
      lastFlightAt = now;
      setFlight(FLY.TAKING_OFF);
      clock.clearTimeout(flightTimer);
      flightTimer = clock.setTimeout(() => setFlight(FLY.AIR), scale(TAKEOFF_MS));
      return true;
    },
    stopFlying(target) {
      const f = (target || pf).flight;
      const now = clock.now();
      if (!conn.open || f.state !== FLY.AIR || now - lastFlightAt < FLIGHT_GAP_MS) { flightCtrl.refused++; return false; }
      lastFlightAt = now;
      setFlight(FLY.PRE_LANDING);
      clock.clearTimeout(flightTimer);
      flightTimer = clock.setTimeout(() => {
        setFlight(FLY.LANDING);
        flightTimer = clock.setTimeout(() => setFlight(FLY.GROUND), scale(LANDING_MS));
      }, scale(PRE_LANDING_MS));
      return true;
    },
    refused: 0,
  };

  function stopMoving() {
    moveTarget = null;
    clock.clearTimeout(moveTimer);
    moveTimer = null;
  }
  function moveTick() {
    moveTimer = null;
    if (!moveTarget || !conn.open || ws.inBattle || teleporting) { moveTarget = null; return; }
    const speed = pf.flight.airborne ? cfg.flySpeed : cfg.walkSpeed;
    const step = (speed * MOVE_TICK_MS) / 1000 / server.cfg.timeScale;
    const dx = moveTarget.x - player.posX;
    const dy = moveTarget.y - player.posY;
    const d = Math.hypot(dx, dy);
    if (d <= step) { player.posX = moveTarget.x; player.posY = moveTarget.y; moveTarget = null; }
    else { player.posX = Math.round(player.posX + (dx / d) * step); player.posY = Math.round(player.posY + (dy / d) * step); }
    net.notify('move', [player.posX, player.posY]);
    changed();
    if (moveTarget) moveTimer = clock.setTimeout(moveTick, MOVE_TICK_MS);
  }
  const move = {
    // Walks (or flies) in a straight line; ignored in battle and while teleporting.
    closeTo(x, y) {
      const map = mapRow();
      if (!map || !conn.open || ws.inBattle || teleporting) return false;
      const tx = Math.round(Math.min(map.width, Math.max(0, Number(x))));
      const ty = Math.round(Math.min(map.height, Math.max(0, Number(y))));
      if (!Number.isFinite(tx) || !Number.isFinite(ty)) return false;
      moveTarget = { x: tx, y: ty };
      if (!moveTimer) moveTimer = clock.setTimeout(moveTick, MOVE_TICK_MS);
      return true;
    },
    get target() { return moveTarget; },
    stop: stopMoving,
  };

  // NPCs load into view within a radius of the avatar on the current map.
  const npcs = {
    get(id) {
      const n = npcById.get(Number(id));
      if (!n || n.fieldBoss || n.roaming || n.mapId !== ws.templateId || Math.hypot(n.x - player.posX, n.y - player.posY) > cfg.npcRadius) return undefined;
      return { id: n.id, x: n.x, y: n.y, name: n.name };
    },
    values() { return NPCS.map((n) => npcs.get(n.id)).filter(Boolean); },
    has(id) { return !!npcs.get(id); },
  };

  const tables = {
    npc: npcTable, map_creature: mapCreatureTable, creature: creatureTable, item_drop: itemDropTable,
    mystre_recipe: () => (cfg.mysTableEmpty ? [] : mystreRecipeTable()),
  };
  const later = (fn) => new Promise((resolve) => clock.setTimeout(() => resolve(fn()), TABLE_LOAD_MS));
  const tpl = templates();
  tpl.item_drop = itemDropTable();
  const ui = {
    maps: mapRows(),
    table: (name) => (tables[name] ? tables[name]() : null),
    loadTable: (name) => later(() => (tables[name] ? tables[name]() : null)),
    loadNpcTable: () => later(npcTable),
    loadMapCreatures: () => later(mapCreatureTable),
    loadCreatures: () => creatureTable(),
    loadQuestTables: () => later(() => qt),
    loadTemplates: () => later(() => tpl),
    templatesShared: tpl,
    tableLoads: { npc: true, map_creature: true, creature: true, quest: true },
    gd: { loadedNames: () => ['npc', 'map_creature', 'creature', 'item', 'equipt', 'quest'] },
  };

  const mapName = (id) => mapById.get(Number(id))?.name || `Map #${id}`;
  // The label the gold prompt shows; a scenario may word it otherwise.
  const goldPromptLabel = cfg.goldPromptLabel || GOLD_PASSWORD_LABEL;
  function whenGoldOpen(next) {
    if (!locks.gold) { next(); return; }
    input.askPassword(goldPromptLabel, (pw) => {
      game.unlockMoney(md5Hex(pw)).then((ok) => {
        if (ok) next();
        else notice.addText('Mật khẩu khóa vàng không đúng.');
      });
    }, GOLD_PROMPT_WINDOW);
  }
  const teleportAnswer = (res) => {
    if (res?.f) { teleporting = true; stopMoving(); }
    else if (res?.msg) notice.addText(res.msg);
    return res;
  };
  const refusedAnswer = (err) => { notice.addText(String(err?.message || err)); return { f: false, msg: String(err?.message || err) }; };
  function buyCharmAndGo(mapId) {
    whenGoldOpen(() => {
      alert.confirmHtml(`Tiêu <font color="#ffd200">${groupDigits(CHARM_GOLD_PRICE)} vàng</font> mua Phù Dịch Chuyển để dịch chuyển tới [${mapName(mapId)}]?`,
        () => { net.call('buyTransport', [ITEM_TRANSPORT, Number(mapId)]).then(teleportAnswer, refusedAnswer); },
        () => {});
    });
  }

  const game = {
    player,
    quests: {
      book,
      tables: qt,
      /** Reloads the book from the server. */
      init() {
        return net.call('questList', []).then((res) => {
          questList.clear();
          for (const row of res?.list || []) { const q = heldQuest(qt, row); if (q) questList.set(q.id, q); }
          recount();
          changed();
          return true;
        });
      },
      /** Takes a quest from its NPC; the quest enters the book when the server's push arrives. */
      take(q, startNpc) {
        const id = Number(q?.data?.id ?? q?.id ?? q);
        return net.call('takeQuest', [id, Number(startNpc ?? -1)]);
      },
      /** The game's own take check, from the character's record. */
      canTake(id) {
        return book.canTake(id, {
          level: numOr0(player.level), levelRe: numOr0(player.levelRe), gender: player.gender, classId: player.classId,
          haveItem: (type, itemId, n) => itemNum(type, itemId) >= n,
        });
      },
      // A non-empty answer warns that the hand-in is valuable.
      checkEquip: (q) => (q?.valuable ? 'Trang bị quý hiếm sẽ bị nộp' : ''),
      checkEquipt: () => '',
      checkPet: () => '',
      /** Turns a quest in; the quest leaves the book when the server's removal push arrives. */
      finish(q, awardSel, finishNpc) {
        const id = Number(q?.data?.id ?? q?.id ?? q);
        return net.call('finishQuest', [id, Number(awardSel ?? -1), Number(finishNpc ?? 0)]);
      },
    },
    auto,
    locks,
    delPass: !snapshot.goldLocked,
    unlockMoney(digest) {
      return net.call('unlockMoney', [String(digest || '')]).then((ok) => { if (ok) { locks.gold = false; game.delPass = true; changed(); } return !!ok; });
    },
    itemNum,
    itemNumByColor: (type, id) => itemNum(type, id),
    slots,
    pets: { count: 0, list: () => [], [Symbol.iterator]: function* pets() {} },
    petNum: () => 0,
    // Read-only shop goods; rows carry their shop id as `sid`.
    shops: {
      slotsOf: (id) => (SHOPS[Number(id)] || []).map((r) => ({ ...r, sid: Number(id) })),
      get slots() {
        return Object.keys(SHOPS).flatMap((id) => game.shops.slotsOf(id));
      },
    },
    buyShopItem: (slotId, count) => net.call('buyAmountItemClient', [Number(slotId), Number(count)]),
    useTransport(mapId, useCharm) {
      return net.call('transport', [Number(mapId), !!useCharm]).then(teleportAnswer, refusedAnswer);
    },
    useItemGold(itemId, mapId) {
      if (Number(itemId) !== ITEM_TRANSPORT) { notice.addText('Vật phẩm này không bán bằng vàng.'); return false; }
      buyCharmAndGo(mapId);
      return true;
    },
    data: {
      templates: tpl,
      get: (type, id) => instances.get(Number(id)) || null,
      request: (type, itemId) => requestItem(type, itemId),
    },
    sysMidNoteText: (text) => notice.addText(text),
    net,
  };

  const links = {
    // Travel through the game's own box: use a charm, or buy one with gold.
    transToMap(mapId) {
      const id = Number(mapId);
      const map = mapById.get(id);
      if (!map) throw new Error(`unknown map ${mapId}`);
      if (map.noTeleport || id === ws.templateId) { notice.addText(`Không thể dịch chuyển tới [${map.name}].`); return false; }
      if (TIMED_PASSES.some((t) => trueCount(t) > 0)) { game.useTransport(id, false); return true; }
      if (trueCount(ITEM_TRANSPORT) + trueCount(ITEM_TRANSPORT_SENIOR) > 0) {
        alert.confirm(`Dùng 1 Phù Dịch Chuyển để dịch chuyển tới [${map.name}]?`, () => { game.useTransport(id, true); }, () => {});
        return true;
      }
      alert.confirm(`Không có Phù Dịch Chuyển. Dùng ${groupDigits(CHARM_GOLD_PRICE)} vàng để dịch chuyển tới [${map.name}]?`,
        () => buyCharmAndGo(id), () => {});
      return true;
    },
  };

  const ws = {
    name: 'world',
    templateId: snapshot.mapId,
    mapCtx: { lineId: snapshot.lineId },
    inBattle: false,
    battle: null,
    player,
    move,
    npcs,
    stage: { get mapInfo() { const m = mapRow(); return m ? { width: m.width, height: m.height } : null; } },
    flight: { flights: new Map([[player.id, pf]]), ctrl: flightCtrl },
    links,
    ui,
    npcHost: { openShop: (shopId) => net.notify('openShopDirect', [Number(shopId)]) },
    alert,
    notice,
    input,
    vm,
    game,
    net,
    close: () => conn.close('logout'),
    onChange: (fn) => { listeners.add(fn); return () => listeners.delete(fn); },
    onEntered() {
      if (cfg.tower) alert.info('Tháp Ảo Ảnh 20 tầng mở mỗi ngày, hãy chơi đến tầng 20 để nhận thưởng lớn!', () => {});
      changed();
    },
    onDisconnected() {
      stopMoving();
      clock.clearTimeout(flightTimer);
      ws.inBattle = false;
      ws.battle = null;
      changed();
    },
  };
  game.templateId = ws.templateId;
  installMerchantClient(ws, { ...ctx, conn, panels, changed });
  installMysteryChannel(ws, ctx);
  installStarClient(ws, ctx);
  installTowerClient(ws, ctx);
  installSoulView(ws, { net, clock, snapshot, cfg, changed });
  installLifeClient(ws, { ...ctx, conn, snapshot, changed });
  installLoopClient(ws, { ...ctx, snapshot, changed });

  net.onPush('questAdd', ([row]) => { const q = heldQuest(qt, row); if (q) { questList.set(q.id, q); recount(); changed(); } });
  net.onPush('questUpdate', ([row]) => {
    const q = questList.get(row.id);
    if (q) { q.questKill = row.questKill.map((k) => ({ ...k })); q.state = row.state; q.canFinish = row.state === 104; changed(); }
  });
  net.onPush('questDone', ([id]) => { finishedIds.add(Number(id)); });
  net.onPush('questRemove', ([id]) => { questList.delete(Number(id)); recount(); changed(); });
  net.onPush('bag', ([rows]) => { setBag(rows); changed(); });
  net.onPush('wallet', ([p]) => { Object.assign(player, { gold: p.gold, goldBind: p.goldBind, money: p.money, moneyBind: p.moneyBind, level: p.level }); changed(); });
  net.onPush('shopOpen', () => { vm.open('shop'); });
  net.onPush('goldLock', ([v]) => { locks.gold = !!v; changed(); });
  net.onPush('npcDialog', () => { vm.open('npc'); });
  // Server texts shown the game's way: a notice line, or a popup box.
  net.onPush('notice', ([text]) => { ws.notice.addText(text); });
  net.onPush('alertInfo', ([text]) => { ws.alert.info(text, () => {}); });
  net.onPush('battleStart', ([b]) => { stopMoving(); ws.inBattle = true; ws.battle = b; changed(); });
  net.onPush('battleEnd', ([b]) => {
    ws.inBattle = false;
    ws.battle = null;
    player.expBattle += b?.kills?.length || 0;
    notice.addText(b?.win === false ? 'Thất bại! Nhân vật đã bị đánh bại.' : `Chiến thắng! Hạ ${b?.kills?.length || 0} quái.`);
  });
  net.onPush('mapChange', ([m]) => {
    teleporting = false;
    stopMoving();
    clock.clearTimeout(flightTimer);
    pf.flight.state = FLY.GROUND;
    pf.flight.airborne = false;
    ws.templateId = m.mapId;
    game.templateId = m.mapId;
    player.posX = m.x;
    player.posY = m.y;
    notice.addText(`Đã tới [${mapName(m.mapId)}].`);
  });
  installBattleClient(ws, { changed });
  installPetClient(ws, { cfg });
  // After the wallet and palace pushes above, so that the panel reads the updated player.
  installCharacterPanel(ws, { ...ctx, panels, changed });
  installXcdsPanel(ws, { ...ctx, panels, changed });
  ws.clientCounts = { helpers: installGameHelpers(ws, ctx) };

  return ws;
}
