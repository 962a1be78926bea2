// Star palace training and aptitudes: a training paid in silver (bound first) that finishes
// only once its time has passed on the server's clock, and aptitude attempts that consume star
// flowers and a silver fee with the game's odds. Flowers sell for silver or gold in a shop.

import {
  STAR_FLOWER, STAR_SHOP, STAR_ADDITION_STEP, starRowById, starQuote,
} from './star_data.js';
import { createRng } from './rng.js';
import { starLevelOfTid } from './star_war.js';

export function installStarPalaceRules(server) {
  const { cfg, clock, ledger } = server;
  // Dice of their own, so that the other rules play the same game with or without aptitudes.
  const rng = createRng((cfg.seed >>> 0) * 104729 + 7);
  Object.assign(ledger, {
    starCommands: {}, starBegins: 0, starFinishes: 0, starSilverSpent: 0, starAttempts: 0, starSuccesses: 0,
    starFlowersUsed: 0, starFeeSilver: 0, starFlowersBought: 0, starFlowerGold: 0, starFlowerSilver: 0, starRefusals: {},
  });
  const count = (name) => { ledger.starCommands[name] = (ledger.starCommands[name] || 0) + 1; };
  const refuse = (name, why) => {
    ledger.starRefusals[why] = (ledger.starRefusals[why] || 0) + 1;
    server.refuse(name, why);
  };
  for (const ch of server.characters.values()) if (cfg.starFlowers > 0) server.addItem(ch, STAR_FLOWER, cfg.starFlowers);

  const pushStars = (ch) => ch.conn?.push('starsData', [structuredClone(ch.starsData)]);
  const total = (ch) => Object.values(ch.starsData).reduce((n, e) => n + starLevelOfTid(e.tid), 0);
  const silver = (ch) => ch.money + ch.moneyBind;
  const paySilver = (ch, amount) => {
    const fromBind = Math.min(ch.moneyBind, amount);
    ch.moneyBind -= fromBind;
    ch.money -= amount - fromBind;
    server.pushWallet(ch);
  };
  const notice = (ch, text) => ch.conn?.push('notice', [text]);

  server.on('beginStarLvUp', ({ ch, args }) => {
    count('beginStarLvUp');
    const row = starRowById.get(Number(args[0]));
    const e = row && ch.starsData[row.type];
    if (!row || !e) { refuse('beginStarLvUp', 'unknown'); return structuredClone(ch.starsData); }
    const why = e.finishDate > 0 ? 'training' : starLevelOfTid(e.tid) + 1 !== row.level ? 'level order'
      : ch.level < row.reqLevel ? 'char level' : total(ch) < row.reqStarLevel ? 'star total'
        : silver(ch) < row.reqMoney ? 'silver' : '';
    if (why) { refuse('beginStarLvUp', why); notice(ch, `Không thể tu luyện ${row.name}.`); return structuredClone(ch.starsData); }
    paySilver(ch, row.reqMoney);
    e.finishDate = clock.now() + server.scale(row.reqSeconds * 1000);
    e.nextTid = row.id;
    ledger.starBegins++;
    ledger.starSilverSpent += row.reqMoney;
    pushStars(ch);
    return structuredClone(ch.starsData);
  });

  server.on('finishStarLvUp', ({ ch, args }) => {
    count('finishStarLvUp');
    const e = ch.starsData[Number(args[0])];
    // The server's clock decides; a client that runs ahead is refused.
    if (!e || !(e.finishDate > 0) || clock.now() < e.finishDate + Math.max(0, cfg.starFinishLagMs)) {
      refuse('finishStarLvUp', 'not yet');
      return structuredClone(ch.starsData);
    }
    e.tid = e.nextTid;
    delete e.nextTid;
    e.finishDate = -1;
    ledger.starFinishes++;
    pushStars(ch);
    return structuredClone(ch.starsData);
  });

  server.on('addStarAddition', ({ ch, args }) => {
    count('addStarAddition');
    const type = Number(args[0]);
    const flowers = Math.floor(Number(args[1]));
    const slot = ch.bag.find((s) => s.sid === Number(args[2]));
    const e = ch.starsData[type];
    if (!e) { refuse('addStarAddition', 'not awakened'); return; }
    if (e.addition >= 5) { refuse('addStarAddition', 'max'); notice(ch, 'Tư chất đã đạt tối đa.'); return; }
    if (!(flowers >= 1) || !slot || slot.tid !== STAR_FLOWER || slot.num < flowers) { refuse('addStarAddition', 'flowers'); notice(ch, 'Không đủ Hoa Tinh Tú.'); return; }
    const { chance, fee } = starQuote(type, e.addition, flowers);
    if (silver(ch) < fee) { refuse('addStarAddition', 'silver'); notice(ch, 'Không đủ bạc.'); return; }
    paySilver(ch, fee);
    server.removeItem(ch, STAR_FLOWER, flowers);
    server.pushBag(ch);
    const ok = rng.next() < chance;
    if (ok) e.addition = Math.min(5, Math.round((e.addition + STAR_ADDITION_STEP) * 100) / 100);
    ledger.starAttempts++;
    ledger.starFlowersUsed += flowers;
    ledger.starFeeSilver += fee;
    if (ok) ledger.starSuccesses++;
    pushStars(ch);
    ch.conn?.push('onAddStarAddition', [{ f: ok, n: flowers, t: type, d: structuredClone(e) }]);
  });

  // Other shops' slots keep the rules installed before this one.
  const otherShops = server.handlers.get('buyAmountItemClient');
  server.on('buyAmountItemClient', (ctx) => {
    const { ch, args } = ctx;
    const slot = STAR_SHOP.find((s) => s.id === Number(args[0]));
    if (!slot && otherShops) return otherShops.fn(ctx);
    count('buyAmountItemClient');
    const n = Math.floor(Number(args[1]));
    if (!slot || !(n >= 1)) { refuse('buyAmountItemClient', 'slot'); return { f: false }; }
    if (slot.gold > 0) {
      const paid = server.spendGold(ch, slot.gold * n);
      if (paid !== 'ok') { refuse('buyAmountItemClient', paid); return { f: false, code: paid }; }
      ledger.starFlowerGold += slot.gold * n;
    } else {
      if (silver(ch) < slot.money * n) { refuse('buyAmountItemClient', 'silver'); return { f: false, code: 'silver' }; }
      paySilver(ch, slot.money * n);
      ledger.starFlowerSilver += slot.money * n;
    }
    server.addItem(ch, STAR_FLOWER, n);
    ledger.starFlowersBought += n;
    clock.setTimeout(() => server.pushBag(ch), Math.max(0, cfg.starBagLagMs));
    return { f: true, n };
  });
}
