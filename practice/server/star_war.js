// The star palaces a character has awakened and the twelve-palace challenge ("Thập Nhị Tinh
// Cung"): the day's attempts, gold-bought extra attempts up to ten, and a guardian battle per
// attempt on a palace level the character has unlocked.

import { serverDayKey } from './rules.js';

export const STAR_WAR_FREE = 5;
export const STAR_WAR_TOP = 10;
// A palace guardian fought in the challenge (any creature the battle rules can name).
const GUARDIAN_CREATURE = 101;

/** Gold for the next extra attempt when today's maximum is `max`. */
export const starWarPrice = (max) => Math.max(10, 10 * (max - 4));

/** "3:7,11:7" (palace type:level, level 0 = awakened only) → starsData as the game keeps it. */
export function parseStars(text) {
  const out = {};
  for (const part of String(text || '').split(',')) {
    const [type, level] = part.split(':').map(Number);
    if (!(type >= 1 && type <= 12) || !(level >= 0 && level <= 12)) continue;
    out[type] = { tid: level > 0 ? (type - 1) * 12 + level : 0, finishDate: -1, addition: 1 };
  }
  return out;
}

/** Level of a palace entry by the row id of its current level. */
export const starLevelOfTid = (tid) => (tid > 0 ? ((tid - 1) % 12) + 1 : 0);

export function installStarWarRules(server) {
  const { cfg, clock, ledger } = server;
  Object.assign(ledger, { starWarCommands: {}, starWarBattles: 0, starWarBuys: 0, starWarGold: 0, starWarRefusals: {} });
  const count = (name) => { ledger.starWarCommands[name] = (ledger.starWarCommands[name] || 0) + 1; };
  const refuse = (name, code) => {
    ledger.starWarRefusals[code] = (ledger.starWarRefusals[code] || 0) + 1;
    server.refuse(name, String(code));
  };

  for (const ch of server.characters.values()) {
    ch.starsData = parseStars(cfg.stars);
    ch.starWar = { day: '', snum: 0, smax: STAR_WAR_FREE };
  }

  const today = (ch) => {
    const day = serverDayKey(clock.now());
    if (ch.starWar.day !== day) ch.starWar = { day, snum: Math.max(0, cfg.starWarUsed), smax: STAR_WAR_FREE };
    return ch.starWar;
  };
  server.starWarOf = today;

  server.on('getWarMap', ({ ch }) => {
    count('getWarMap');
    const w = today(ch);
    const d = Object.entries(ch.starsData).map(([type, e]) => ({ type: Number(type), level: starLevelOfTid(e.tid) }));
    const s = cfg.starWarNoMax ? { snum: w.snum } : { snum: w.snum, smax: w.smax };
    return { d, s };
  });

  server.on('addWarMapTime', ({ ch }) => {
    count('addWarMapTime');
    const w = today(ch);
    if (w.smax >= STAR_WAR_TOP) { refuse('addWarMapTime', 'top'); return w.smax; }
    const price = starWarPrice(w.smax);
    const paid = server.spendGold(ch, price);
    if (paid !== 'ok') { refuse('addWarMapTime', paid); return w.smax; }
    w.smax += 1;
    ledger.starWarBuys++;
    ledger.starWarGold += price;
    return w.smax;
  });

  server.on('clickWarMap', ({ ch, args }) => {
    count('clickWarMap');
    const w = today(ch);
    const type = Number(args[0]);
    const level = Number(args[1]);
    const st = server.scene.state(ch.id);
    if (!st || st.battle) { refuse('clickWarMap', -5); return { c: -5 }; }
    if (w.snum >= w.smax) { refuse('clickWarMap', -2); return { c: -2 }; }
    const e = ch.starsData[type];
    const unlocked = e ? starLevelOfTid(e.tid) + (e.finishDate > 0 ? 1 : 0) : 0;
    if (!(level >= 1) || Math.min(12, unlocked) < level) { refuse('clickWarMap', -3); return { c: -3 }; }
    w.snum += 1;
    ledger.starWarBattles++;
    server.scene.startBattle(ch, [GUARDIAN_CREATURE], `star:${type}:${level}`);
    return { c: 1 };
  });
}
