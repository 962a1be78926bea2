// Pet fusion and pet bags: five pets of one species and tier fuse into one of the next tier
// ("petJoin"), pet bags open into pets ("useItem"), and bags are sold on the gold shop's pet
// shelf ("buySystemItemClient", gold) and at the envoy Jery ("buyAmountItemClient", silver,
// only near the NPC with its shop open). Pets live in the pet bag of the pet battle rules.
//
// A failed fusion consumes the four materials and keeps the main pet: the game says so in its
// own notice, and the world keeps to it so that the bot's losses are counted honestly.

import { NPC_REACH } from './rules.js';
import { createRng } from './rng.js';
import { PET_MAX_NUM } from './pet_battle.js';
import {
  FIRST_PET_ID, FUSION_ODDS, GOLD_SHOP_PET_ROWS, JERY_NPC_ID, JERY_SHOP_ID, JERY_SHOP_ROWS,
  bagById, growInTier, speciesById, tierOf,
} from './pet_fusion_data.js';

/** Gap the client keeps between two gold-shop purchases; a faster one is refused unsent. */
export const SYSTEM_BUY_GAP_MS = 150;
const SHOP_OPEN_KEEP_MS = 30_000;
const FLAG_FIELDS = {
  d: { state: 1 }, b: { binded: 1 }, e: { equ3: 4102 }, s: { upgradeNum: 2 }, l: { level: 40, exp: 0 },
  k: { skills: [1, 2, 3, 4, 5] }, o: { soulInfo: { data: [{ sid: 11 }] } },
};

/** "tid:grow[:flags]" list → pet seeds; flags: d deployed, b bound, e equipped, s starred, l levelled, k skills, o soul. */
export function parsePetSeeds(text) {
  return String(text || '').split(',').map((s) => s.trim()).filter(Boolean).map((part) => {
    const [tid, grow, flags = ''] = part.split(':');
    return { tid: Number(tid), grow: Number(grow), flags };
  }).filter((p) => p.tid > 0 && Number.isFinite(p.grow));
}

export function installPetFusionRules(server) {
  const { clock, cfg, ledger } = server;
  const rng = createRng((Number(cfg.seed) || 1) * 6151 + 17);
  Object.assign(ledger, {
    fusionCommands: {}, fusions: 0, fusionFails: 0, fusionRefusals: 0, petsMade: 0, petsDestroyed: 0, destroyedPetIds: [],
    petBagsOpened: 0, choicePanels: 0, petBagsBought: 0, petBagGold: 0, petBagSilver: 0, petBuyRefusals: 0, openRefusals: 0,
  });
  const count = (name) => { ledger.fusionCommands[name] = (ledger.fusionCommands[name] || 0) + 1; };
  const petsOf = (ch) => server.petBattle.petsOf(ch);
  const maxPets = () => (cfg.petMaxNum > 0 ? cfg.petMaxNum : PET_MAX_NUM);
  let nextId = FIRST_PET_ID;

  const newPet = (tid, grow, extra = {}) => {
    const sp = speciesById.get(tid);
    const pet = {
      id: nextId++, tid, petName: sp ? sp.name : `Pet ${tid}`, growRate: grow, level: 1, exp: 0, state: 0, binded: 0,
      soulInfo: { data: [] }, upgradeNum: 0, skills: [1, 2],
    };
    for (let i = 1; i <= 8; i++) pet[`equ${i}`] = 0;
    return Object.assign(pet, structuredClone(extra));
  };
  const pushPet = (ch, pet) => {
    ch.conn?.push('petAdd', [{ ...pet }]);
    ch.conn?.push('onAddPet', [{ id: pet.id, tid: pet.tid, growRate: pet.growRate }]);
  };
  const dropPet = (ch, pet) => {
    const list = petsOf(ch);
    list.splice(list.indexOf(pet), 1);
    ch.conn?.push('petRemove', [pet.id]);
  };

  // Pets and bags held before any run.
  const seeds = parsePetSeeds(cfg.pets);
  const bagSeeds = String(cfg.petBags || '').split(',').map((s) => s.split(':').map(Number)).filter(([id, n]) => id > 0 && n > 0);
  for (const ch of server.characters.values()) {
    for (const s of seeds) {
      const extra = {};
      for (const f of s.flags) Object.assign(extra, FLAG_FIELDS[f] || {});
      petsOf(ch).push(newPet(s.tid, s.grow, extra));
    }
    for (const [id, n] of bagSeeds) server.addItem(ch, id, n);
  }

  const protectedWhy = (p) => {
    if (p.state === 1) return 'Pet đang xuất chiến';
    if (p.binded === 1) return 'Pet đã khóa';
    for (let i = 1; i <= 8; i++) if (p[`equ${i}`]) return 'Pet đang mang trang bị';
    if (p.soulInfo?.data?.length) return 'Pet đang gắn hồn';
    return '';
  };

  // "petJoin" [main, m1, m2, m3, m4] → { flag, pid, grow } or { flag:false, msg }.
  server.on('petJoin', ({ ch, args }) => {
    count('petJoin');
    const refuse = (msg) => { ledger.fusionRefusals++; server.refuse('petJoin', msg); return { flag: false, msg }; };
    const ids = (Array.isArray(args[0]) ? args[0] : args).map(Number);
    if (ids.length !== 5 || new Set(ids).size !== 5) return refuse('Cần 1 pet chính và 4 pet nguyên liệu');
    const list = petsOf(ch);
    const pets = ids.map((id) => list.find((p) => p.id === id));
    if (pets.some((p) => !p)) return refuse('Pet không tồn tại');
    const [main, ...mats] = pets;
    const tier = tierOf(main.growRate);
    if (pets.some((p) => p.tid !== main.tid)) return refuse('Pet không cùng loại');
    if (pets.some((p) => tierOf(p.growRate) !== tier)) return refuse('Pet không cùng phẩm chất');
    if (tier >= 4) return refuse('Pet đã đạt phẩm chất cao nhất');
    for (const p of pets) { const why = protectedWhy(p); if (why) return refuse(why); }
    for (const p of mats) { dropPet(ch, p); ledger.petsDestroyed++; ledger.destroyedPetIds.push(p.id); }
    const divinePurple = tier === 3 && speciesById.get(main.tid)?.classIds === 10;
    const odds = cfg.petJoinRate >= 0 ? cfg.petJoinRate : divinePurple ? cfg.petRate : FUSION_ODDS[tier];
    if (!(rng.next() * 100 < odds)) {
      ledger.fusionFails++;
      ch.conn?.push('notice', ['Dung hợp thất bại, pet nguyên liệu đã mất.']);
      return { flag: false, fail: true, msg: 'Dung hợp thất bại' };
    }
    main.growRate = growInTier(tier + 1, rng.next());
    ledger.fusions++;
    ch.conn?.push('petRemove', [main.id]);
    pushPet(ch, main);
    return { flag: true, pid: main.id, grow: main.growRate };
  });

  // "useItem" [1, -1, bag row id]: a pet bag opens into one pet; other items keep their rules.
  const baseUse = server.handlers.get('useItem');
  server.on('useItem', (ctx) => {
    const { ch, args } = ctx;
    const slot = ch.bag.find((s) => s.sid === Number(args[2]));
    const bag = slot && bagById.get(slot.tid);
    if (!bag) return baseUse ? baseUse.fn(ctx) : (server.refuse('useItem', 'no such row'), { f: false });
    count('useItem');
    if (petsOf(ch).length >= maxPets()) {
      ledger.openRefusals++;
      server.refuse('useItem', 'pet bag full');
      ch.conn?.push('notice', ['Túi pet đã đầy, không thể mở thêm.']);
      return { f: false };
    }
    // A choice bag shows its panel; the bag goes only when a pet is chosen.
    if (bag.kind === 'choice') {
      ch.petChoice = { sid: slot.sid, bagId: bag.id };
      ledger.choicePanels++;
      ch.conn?.push('petChoice', [{ sid: slot.sid, options: bag.species.map((tid) => ({ tid, name: speciesById.get(tid).name })) }]);
      return { f: true, choice: true };
    }
    const tid = bag.species[Math.floor(rng.next() * bag.species.length)];
    return { f: true, pid: openInto(ch, bag, tid).id };
  });

  function openInto(ch, bag, tid) {
    server.removeItem(ch, bag.id, 1);
    const pet = newPet(tid, growInTier(0, rng.next()));
    petsOf(ch).push(pet);
    ledger.petBagsOpened++;
    ledger.petsMade++;
    server.pushBag(ch);
    pushPet(ch, pet);
    ch.conn?.push('notice', [`Nhận được pet ${pet.petName}.`]);
    return pet;
  }

  // "petChoose" [bag row id, tid]: the pet picked in a choice bag's panel.
  server.on('petChoose', ({ ch, args }) => {
    count('petChoose');
    const [sid, tid] = args.map(Number);
    const open = ch.petChoice;
    const bag = open && open.sid === sid ? bagById.get(open.bagId) : null;
    if (!bag || !bag.species.includes(tid) || !ch.bag.some((s) => s.sid === sid && s.tid === bag.id)) {
      server.refuse('petChoose', 'no such choice');
      return { f: false };
    }
    if (petsOf(ch).length >= maxPets()) { ledger.openRefusals++; server.refuse('petChoose', 'pet bag full'); return { f: false }; }
    ch.petChoice = null;
    return { f: true, pid: openInto(ch, bag, tid).id };
  });

  // "buySystemItemClient" [slot, count]: the gold shop's pet shelf.
  const baseSystem = server.handlers.get('buySystemItemClient');
  server.on('buySystemItemClient', (ctx) => {
    const { ch, args } = ctx;
    const row = GOLD_SHOP_PET_ROWS.find((r) => r.id === Number(args[0]));
    if (!row) return baseSystem ? baseSystem.fn(ctx) : (server.refuse('buySystemItemClient', 'no such slot'), { f: false });
    count('buySystemItemClient');
    const refuse = (code) => { ledger.petBuyRefusals++; server.refuse('buySystemItemClient', code, { slot: row.id }); return { f: false, code }; };
    const n = Math.trunc(Number(args[1]));
    const t = clock.now();
    if (t - (ch.lastSystemBuyAt ?? -1e12) < SYSTEM_BUY_GAP_MS) return refuse('gate');
    ch.lastSystemBuyAt = t;
    if (!(n >= 1) || n > bagById.get(row.itemId).stack) return refuse('count');
    const paid = server.spendGold(ch, row.gold * n);
    if (paid !== 'ok') return refuse(paid);
    server.addItem(ch, row.itemId, n);
    ledger.petBagsBought += n;
    ledger.petBagGold += row.gold * n;
    const late = Math.max(0, cfg.petBagLateMs);
    if (late > 0) clock.setTimeout(() => server.pushBag(ch), late);
    else server.pushBag(ch);
    return { f: true, itemId: row.itemId, num: n, gold: row.gold * n };
  });

  const nearJery = (ch) => {
    const npc = server.npcById.get(JERY_NPC_ID);
    return !!npc && npc.mapId === ch.mapId && Math.hypot(ch.x - npc.x, ch.y - npc.y) <= NPC_REACH;
  };
  const baseOpen = server.handlers.get('openShopDirect');
  server.on('openShopDirect', (ctx) => {
    const { ch, args } = ctx;
    if (Number(args[0]) !== JERY_SHOP_ID) return baseOpen ? baseOpen.fn(ctx) : undefined;
    count('openShopDirect');
    if (!nearJery(ch)) { server.refuse('openShopDirect', 'away from the envoy'); return undefined; }
    ch.openShop = { shopId: JERY_SHOP_ID, at: clock.now() };
    ch.conn?.push('shopOpen', [JERY_SHOP_ID]);
    return undefined;
  });

  // "buyAmountItemClient" [slot, count] at Jery: silver, near the NPC, the shop open.
  const baseAmount = server.handlers.get('buyAmountItemClient');
  server.on('buyAmountItemClient', (ctx) => {
    const { ch, args } = ctx;
    const row = JERY_SHOP_ROWS.find((r) => r.id === Number(args[0]));
    if (!row) return baseAmount ? baseAmount.fn(ctx) : { f: false };
    count('buyAmountItemClient');
    const refuse = (msg) => { ledger.petBuyRefusals++; server.refuse('buyAmountItemClient', msg, { slot: row.id }); return { f: false, msg }; };
    const open = ch.openShop;
    if (!nearJery(ch) || !open || open.shopId !== JERY_SHOP_ID || clock.now() - open.at > SHOP_OPEN_KEEP_MS) return refuse('Chưa mở cửa hàng.');
    const n = Math.trunc(Number(args[1]));
    if (!(n >= 1)) return refuse('Số lượng không hợp lệ.');
    const cost = row.money * n;
    if (ch.money < cost) return refuse('Không đủ bạc.');
    ch.money -= cost;
    server.addItem(ch, row.itemId, n);
    ledger.petBagsBought += n;
    ledger.petBagSilver += cost;
    server.pushBag(ch);
    server.pushWallet(ch);
    return { f: true, itemId: row.itemId, num: n, money: cost };
  });

  server.petFusion = { petsOf, tierOf, protectedWhy };
}
