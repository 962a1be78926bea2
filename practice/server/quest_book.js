// The quest book rules: takes from NPCs with the game's refusals, non-board turn-ins with item
// hand-in, award choice and a full bag, item drops and quest-only loot from battles, and the
// silver shop (open, buy). Ledger counts what was taken, handed in, bought and dropped.

import { NPC_REACH } from './rules.js';
import { ST_CAN_FINISH, ST_ACCEPTED, MAX_QUEST_NUM } from './data.js';
import { bookQuestById, takeRefusal, DROP_TABLE, QUEST_LOOT, BOOK_SHOPS } from './quest_book_data.js';
import { createRng } from './rng.js';

export const SHOP_OPEN_KEEP_MS = 30_000;

function bookLedger() {
  return {
    bookTaken: 0, bookTakeRefusals: 0, bookTurnedIn: 0, bookFinishRefusals: 0, itemsHandedIn: {},
    drops: {}, shopBuys: 0, shopRefusals: 0, silverSpent: 0, itemsBought: {}, takesById: {}, turnInsById: {},
  };
}

export function installQuestBookRules(server) {
  const { clock, cfg } = server;
  const led = Object.assign(server.ledger, bookLedger());
  // Drops roll on their own stream so that adding loot never reorders the world's encounters.
  const dropRng = createRng((Number(cfg.seed) || 1) * 7919 + 17);
  const allowed = cfg.bookIds && cfg.bookIds.length ? new Set(cfg.bookIds) : null;
  const templateOf = (id) => {
    const t = bookQuestById.get(Number(id));
    return t && (!allowed || allowed.has(t.id)) ? t : null;
  };

  const nearNpc = (ch, npcId) => {
    const npc = server.npcById.get(Number(npcId));
    return !!npc && npc.mapId === ch.mapId && Math.hypot(ch.x - npc.x, ch.y - npc.y) <= NPC_REACH;
  };
  const factsOf = (ch) => ({
    level: ch.level, levelRe: ch.levelRe || 0, gender: ch.gender, classId: ch.classId,
    held: (id) => ch.quests.has(id), finished: (id) => ch.finished.has(id), bookSize: ch.quests.size,
    haveItem: (type, id, n) => server.itemCount(ch, id) >= n,
  });

  function refresh(ch, q) {
    const t = bookQuestById.get(q.id);
    if (!t) return;
    const killsDone = q.kills.every((k) => k.num <= 0);
    const itemsDone = (t.items || []).every(([id, n]) => server.itemCount(ch, id) >= n);
    const petsDone = (t.pets || []).every(([id, n]) => (server.petBattle?.count(ch, id) || 0) >= n);
    const cond = /cấp độ lên đến\s*(\d+)/u.exec(t.name);
    const condDone = !cond || ch.level >= Number(cond[1]);
    q.state = killsDone && itemsDone && petsDone && condDone ? ST_CAN_FINISH : ST_ACCEPTED;
  }
  // Bag changes move item quests between done and not done; the client hears of each change.
  function refreshHeld(ch) {
    for (const q of ch.quests.values()) {
      if (!bookQuestById.has(q.id)) continue;
      const before = q.state;
      refresh(ch, q);
      if (q.state !== before) ch.conn?.push('questUpdate', [server.questRowOf(q)]);
    }
  }
  const newSlots = (ch, rows) => rows.filter(([id]) => !ch.bag.some((s) => s.tid === id)).length;
  const bagFull = (ch, rows) => ch.bag.length + newSlots(ch, rows) > cfg.bagSize;

  server.on('takeQuest', ({ ch, args }) => {
    const id = Number(args[0]);
    const t = templateOf(id);
    const refuse = (msg) => { led.bookTakeRefusals++; server.refuse('takeQuest', msg, { questId: id }); return { f: false, msg }; };
    if (!t) return refuse('Không có nhiệm vụ này.');
    const why = takeRefusal(t, factsOf(ch));
    if (why) return refuse(why);
    if (ch.quests.size >= MAX_QUEST_NUM) return refuse('Sổ nhiệm vụ đã đầy.');
    if (t.startNpc > 0 && !nearNpc(ch, t.startNpc)) return refuse('Hãy tới gặp NPC nhận nhiệm vụ.');
    if (t.hiddenRefuse) return refuse('Chưa đủ điều kiện nhận nhiệm vụ.');
    if (t.delivery && bagFull(ch, t.delivery)) return refuse('Túi đồ đã đầy.');
    const q = { id, c: 0, k: [], kills: (t.kills || []).map(([cid, n]) => ({ creatureId: cid, num: n })), state: ST_ACCEPTED, takenAt: clock.now() };
    ch.quests.set(id, q);
    for (const [tid, n] of t.delivery || []) server.addItem(ch, tid, n);
    if (t.delivery) server.pushBag(ch);
    refresh(ch, q);
    led.bookTaken++;
    led.takesById[id] = (led.takesById[id] || 0) + 1;
    ch.conn?.push('questAdd', [server.questRowOf(q)]);
    return { f: true };
  });

  // A non-board turn-in; the board rules have already paced the call and found the quest.
  function finish(ch, q, awardSel, finishNpc) {
    const t = bookQuestById.get(q.id);
    const refuse = (msg) => { led.bookFinishRefusals++; led.finishRefusals++; server.refuse('finishQuest', msg, { questId: q.id }); return { f: false, msg }; };
    refresh(ch, q);
    if (q.state !== ST_CAN_FINISH) return refuse('Nhiệm vụ chưa hoàn thành.');
    if (finishNpc > 0 && finishNpc !== t.finishNpc) return refuse('Sai NPC trả nhiệm vụ.');
    const remote = t.finishNpc > 0 && !nearNpc(ch, t.finishNpc);
    if (remote && !cfg.remoteFinish) return refuse('Hãy tới gặp NPC trả nhiệm vụ.');
    const awards = t.award || [];
    let given = awards;
    if (t.at === 2) {
      if (!(awardSel >= 1 && awardSel <= awards.length)) return refuse('Hãy chọn phần thưởng.');
      given = [awards[awardSel - 1]];
    }
    const handed = t.items || [];
    for (const [id, n] of handed) if (server.itemCount(ch, id) < n) return refuse('Không đủ vật phẩm.');
    // The hand-in frees its slots before the award needs room.
    const freed = handed.filter(([id, n]) => server.itemCount(ch, id) === n).length;
    if (ch.bag.length - freed + newSlots(ch, given) > cfg.bagSize) return refuse('Túi đồ đã đầy, không nhận được phần thưởng.');
    for (const [id, n] of t.pets || []) if (!server.petBattle.handIn(ch, id, n)) return refuse('Không đủ pet.');
    for (const [id, n] of handed) {
      server.removeItem(ch, id, n);
      led.itemsHandedIn[id] = (led.itemsHandedIn[id] || 0) + n;
    }
    for (const [id, n] of given) server.addItem(ch, id, n);
    ch.quests.delete(q.id);
    ch.finished.add(q.id);
    led.questsTurnedIn++;
    led.bookTurnedIn++;
    led.turnInsById[q.id] = (led.turnInsById[q.id] || 0) + 1;
    if (remote) led.remoteTurnIns++;
    server.pushBag(ch);
    ch.conn?.push('questDone', [q.id]);
    ch.conn?.push('questRemove', [q.id]);
    refreshHeld(ch);
    return { f: true };
  }

  // Battles: every creature beaten may drop from the drop table, and from quest loot while
  // that quest is held.
  function rollDrops(ch, creatureId) {
    const got = [];
    for (const d of DROP_TABLE[creatureId] || []) if (dropRng.chance(d.rate)) got.push(d.itemId);
    for (const [key, loot] of Object.entries(QUEST_LOOT)) {
      const [qid, item] = key.split(':').map(Number);
      if (ch.quests.has(qid) && loot.creatures.includes(creatureId) && dropRng.chance(loot.rate)) got.push(item);
    }
    let changed = false;
    for (const item of got) {
      if (bagFull(ch, [[item, 1]])) continue;
      server.addItem(ch, item, 1);
      led.drops[item] = (led.drops[item] || 0) + 1;
      changed = true;
    }
    if (changed) { server.pushBag(ch); refreshHeld(ch); }
  }

  server.on('openShopDirect', ({ ch, args }) => {
    const shopId = Number(args[0]);
    if (!BOOK_SHOPS[shopId]) { server.refuse('openShopDirect', 'no such shop'); return; }
    ch.openShop = { shopId, at: clock.now() };
    ch.conn?.push('shopOpen', [shopId]);
  });

  server.on('buyAmountItemClient', ({ ch, args }) => {
    const slotId = Number(args[0]);
    const n = Math.trunc(Number(args[1]));
    const refuse = (msg) => { led.shopRefusals++; server.refuse('buyAmountItemClient', msg, { slotId }); return { f: false, msg }; };
    const open = ch.openShop;
    if (!open || clock.now() - open.at > SHOP_OPEN_KEEP_MS) return refuse('Chưa mở cửa hàng.');
    const slot = BOOK_SHOPS[open.shopId].find((s) => s.id === slotId);
    if (!slot) return refuse('Cửa hàng không có món này.');
    if (!(n >= 1)) return refuse('Số lượng không hợp lệ.');
    if (slot.gold > 0 || !(slot.money > 0)) return refuse('Món này bán bằng vàng, hãy xác nhận trong hộp mua.');
    const stock = ch.shopStock[`${open.shopId}:${slotId}`] ?? slot.amount;
    if (stock !== -1 && stock < n) return refuse('Cửa hàng đã hết hàng.');
    const cost = slot.money * n;
    if (ch.money < cost) return refuse('Không đủ bạc.');
    if (bagFull(ch, [[slot.itemId, n]])) return refuse('Túi đồ đã đầy.');
    ch.money -= cost;
    if (stock !== -1) ch.shopStock[`${open.shopId}:${slotId}`] = stock - n;
    server.addItem(ch, slot.itemId, n);
    led.shopBuys++;
    led.silverSpent += cost;
    led.itemsBought[slot.itemId] = (led.itemsBought[slot.itemId] || 0) + n;
    server.pushBag(ch);
    server.pushWallet(ch);
    refreshHeld(ch);
    return { f: true, itemId: slot.itemId, num: n, money: cost };
  });

  server.questBook = {
    has: (id) => bookQuestById.has(Number(id)),
    refresh, refreshHeld, finish, rollDrops, templateOf,
    stockOf: (ch, shopId, slotId) => ch.shopStock[`${shopId}:${slotId}`],
  };
}
