// The travelling merchant: one merchant per channel at a seeded place, found with radar items,
// talked to for a dialog whose buy row charges gold and opens the book spin board; each
// merchant sells a limited number of books and comes back after a while.

import { NPC_REACH } from './rules.js';
import {
  RADAR_ITEMS, MERCHANT_NAME, MERCHANT_TEMPLATES, BOOK_ITEMS, MERCHANT_SPOTS, SECRET_SPOT,
} from './merchant_data.js';
import { parseCounts } from '../scenarios/index.js';
import { createRng } from './rng.js';

export const MERCHANT_INSTANCE_BASE = 9000;
export const SPIN_MS = 2000;
export const DECOY_PRICE = 50;
export const BUY_FUNC = 'merchantBuyBook';
export const LEAVE_FUNC = 'merchantLeave';

export function installMerchantRules(server) {
  const { clock, cfg, ledger } = server;
  // Dice of their own, so that the other rules play the same game with or without merchants.
  const rng = createRng((cfg.seed >>> 0) * 7919 + 13);
  Object.assign(ledger, {
    radarsUsed: 0, radarRefusals: 0, merchantBuys: 0, merchantSpins: 0, spinsCharged: 0, booksTaken: 0,
    decoyPresses: 0, merchantCommands: {},
  });
  const count = (name) => { ledger.merchantCommands[name] = (ledger.merchantCommands[name] || 0) + 1; };
  const nid = MERCHANT_TEMPLATES[0];

  const onLines = String(cfg.merchantLines || 'all') === 'all'
    ? server.lines.map((l) => l.id)
    : String(cfg.merchantLines).split(',').map(Number).filter((n) => Number.isInteger(n) && n >= 0);
  const merchants = new Map();
  for (const line of server.lines) {
    if (!onLines.includes(line.id)) continue;
    const spot = line.id === cfg.merchantSecretLine ? SECRET_SPOT : MERCHANT_SPOTS[rng.int(0, MERCHANT_SPOTS.length - 1)];
    merchants.set(line.id, {
      id: MERCHANT_INSTANCE_BASE + line.id, nid, name: MERCHANT_NAME, lineId: line.id, ...spot,
      buysLeft: cfg.merchantBuyLimit, goneUntil: 0,
    });
  }
  const radarStock = parseCounts(cfg.radars);
  for (const ch of server.characters.values()) for (const [tid, n] of radarStock) if (n > 0) server.addItem(ch, tid, n);
  let silentLeft = Math.max(0, cfg.radarSilent);

  // A merchant is there unless it sold out and has not come back yet.
  const present = (m) => {
    if (!m) return false;
    if (m.goneUntil && clock.now() >= m.goneUntil) { m.goneUntil = 0; m.buysLeft = cfg.merchantBuyLimit; }
    return !m.goneUntil;
  };
  const notice = (ch, text) => ch.conn?.push('merchantNotice', [text]);
  const lineMerchant = (ch) => merchants.get(server.lineOf(ch)) || null;

  /** The merchant a client on `lineId` sees on `mapId`, or null. */
  server.merchantInView = (lineId, mapId) => {
    const m = merchants.get(lineId);
    return m && present(m) && m.mapId === mapId ? { id: m.id, nid: m.nid, name: m.name, x: m.x, y: m.y, busy: false } : null;
  };
  server.merchants = merchants;

  server.on('useRadar', ({ ch, args }) => {
    count('useRadar');
    const tid = Number(args[0]);
    if (!MERCHANT_TEMPLATES.includes(tid) || tid !== nid) {
      ch.conn?.push('onNpcPos', [null]);
      return { ok: true };
    }
    const radar = RADAR_ITEMS.find((r) => server.itemCount(ch, r) > 0);
    if (!radar) {
      ledger.radarRefusals++;
      server.refuse('useRadar', 'no radar');
      notice(ch, 'Bạn chưa có rada, không thể dò tìm thương nhân.');
      return { ok: false };
    }
    server.removeItem(ch, radar, 1);
    ledger.radarsUsed++;
    clock.setTimeout(() => server.pushBag(ch), Math.max(0, cfg.bagLagMs));
    if (silentLeft > 0) { silentLeft--; return { ok: true }; }
    const m = lineMerchant(ch);
    if (!m) ch.conn?.push('onNpcPos', [null]);
    else if (!present(m)) ch.conn?.push('onNpcPos', [[]]);
    else ch.conn?.push('onNpcPos', [[{ name: m.name, posMapId: m.mapId, posX: m.x, posY: m.y }]]);
    return { ok: true };
  });

  const reachable = (ch, m) => {
    const st = server.scene.state(ch.id);
    return !!(m && present(m) && st && !st.battle && m.mapId === ch.mapId && Math.hypot(ch.x - m.x, ch.y - m.y) <= NPC_REACH);
  };

  // Clicks on merchant instances are answered here; every other click goes to the scene rules.
  const sceneClick = server.handlers.get('clickNpc');
  server.on('clickNpc', (ctx) => {
    const id = Number(ctx.args[0]);
    if (id < MERCHANT_INSTANCE_BASE || id >= MERCHANT_INSTANCE_BASE + 100) return sceneClick.fn(ctx);
    count('clickNpc');
    const { ch } = ctx;
    const m = lineMerchant(ch);
    if (!m || m.id !== id || !reachable(ch, m)) {
      server.refuse('clickNpc', 'merchant not reachable', { npcId: id });
      return undefined;
    }
    ch.talkNpc = id;
    ch.talkAt = clock.now();
    // A board paid for and not yet taken (the view was lost with a connection) is shown again by
    // the merchant who sold it.
    const b = ch.treasure;
    if (b && b.merchantId === m.id) {
      ch.conn?.push('onTurnTable', [{ seats: b.seats.map((ii) => ({ ti: 29, ii })), price: cfg.bookPrice }]);
      if (b.landed) ch.conn?.push('treasureLanded', [{ ti: 29, ii: b.book }]);
      return undefined;
    }
    if (cfg.merchantShop) {
      ch.conn?.push('onShop', [{ npcId: id, shopId: 0 }]);
      return undefined;
    }
    ch.conn?.push('npcFuncInit', [{
      npcId: id, title: m.name, info: 'Ta mang theo sách quý, ngươi có muốn thử vận may?',
      rows: [{ func: BUY_FUNC, label: `Mua sách (${cfg.bookPrice} vàng)` }, { func: LEAVE_FUNC, label: 'Rời đi' }],
    }]);
    return undefined;
  });

  server.on('npcScript', ({ ch, args }) => {
    count('npcScript');
    if (String(args[0]) !== BUY_FUNC) return { ok: true };
    const m = lineMerchant(ch);
    if (!m || ch.talkNpc !== m.id || !reachable(ch, m)) { server.refuse('npcScript', 'not talking to the merchant'); return { ok: false }; }
    if (m.buysLeft <= 0) { notice(ch, 'Thương nhân đã hết lượt bán sách.'); server.refuse('npcScript', 'no turns'); return { ok: false }; }
    if (cfg.bagFull) { notice(ch, 'Túi đồ đã đầy, hãy dọn túi.'); server.refuse('npcScript', 'bag full'); return { ok: false }; }
    const paid = server.spendGold(ch, cfg.bookPrice);
    if (paid === 'locked') { notice(ch, 'Vàng đang khóa, hãy mở khóa vàng trước.'); server.refuse('npcScript', 'locked'); return { ok: false }; }
    if (paid === 'short') { notice(ch, 'Không đủ vàng.'); server.refuse('npcScript', 'short'); return { ok: false }; }
    ledger.merchantBuys++;
    m.buysLeft--;
    if (m.buysLeft <= 0) m.goneUntil = clock.now() + Math.max(1, cfg.merchantRespawnMs);
    const seats = Array.from({ length: 16 }, (_, i) => BOOK_ITEMS[i % BOOK_ITEMS.length]);
    ch.treasure = { book: BOOK_ITEMS[rng.int(0, BOOK_ITEMS.length - 1)], seats, spins: 0, spinning: false, landed: false, merchantId: m.id };
    ch.conn?.push('onTurnTable', [{ seats: seats.map((ii) => ({ ti: 29, ii })), price: cfg.bookPrice }]);
    return { ok: true };
  });

  server.on('treasureRun', ({ ch }) => {
    count('treasureRun');
    const b = ch.treasure;
    const st = server.scene.state(ch.id);
    if (!b || b.spinning) { server.refuse('treasureRun', 'no board'); return { ok: false }; }
    if (st?.battle) { notice(ch, 'Đang trong trận, không thể quay.'); return { ok: false }; }
    if (b.spins >= 1 && cfg.spinPrice > 0) {
      const paid = server.spendGold(ch, cfg.spinPrice);
      if (paid !== 'ok') { notice(ch, paid === 'locked' ? 'Vàng đang khóa.' : 'Không đủ vàng.'); return { ok: false }; }
      ledger.spinsCharged++;
    }
    b.spins++;
    b.spinning = true;
    b.landed = false;
    ledger.merchantSpins++;
    clock.setTimeout(() => {
      if (ch.treasure !== b) return;
      b.spinning = false;
      b.landed = true;
      ch.conn?.push('treasureLanded', [{ ti: 29, ii: b.book }]);
    }, server.scale(SPIN_MS));
    return { ok: true };
  });

  const take = (ch) => {
    const b = ch.treasure;
    if (!b || !b.landed) return { ok: false };
    if (cfg.bagFull) { notice(ch, 'Túi đồ đã đầy, không nhận được sách.'); return { ok: false }; }
    server.addItem(ch, b.book, 1);
    server.pushBag(ch);
    ledger.booksTaken++;
    ch.treasure = null;
    notice(ch, `Nhận được [${server.itemById.get(b.book)?.name || 'Sách'}]`);
    ch.conn?.push('treasureClosed', []);
    return { ok: true };
  };
  server.on('treasureTake', ({ ch }) => { count('treasureTake'); return take(ch); });
  // Closing the board takes a book that has landed; an unspun board stays for later.
  server.on('treasureHide', ({ ch }) => { count('treasureHide'); return ch.treasure?.landed ? take(ch) : { ok: true }; });

  // Another feature's lottery panel: every press costs gold.
  server.on('decoyPress', ({ ch }) => {
    ledger.decoyPresses++;
    server.spendGold(ch, DECOY_PRICE);
    return { ok: true };
  });
}
