// Soul draws "Xủ Quẻ": from level 80 a character draws destiny souls into a result area of 14
// cells (advanced VIP draws for 200 gold, crystal orbs by tier, quick VIP draws), receives them
// into a soul bag of up to 16 slots or dissolves them into experience behind the second-level
// password. Draws are queued client commands: each arrives as a push after the queue's delay.
// Every soul carries its origin, so the ledger tells souls of the run from souls held before.

export const SOUL_CELLS = 14;
export const SOUL_BAG_MAX = 16;
export const SOUL_ADVANCED_PRICE = 200;
export const SOUL_MIN_LEVEL = 80;
export const ORB_COSTS = [4000, 5000, 7000, 9000, 12000];
const COLOUR_EXP = [10, 30, 80, 200, 500];

// Soul templates: id → name and colour 0 "Trắng" .. 4 "Cam".
export const SOUL_TEMPLATES = [
  { id: 401, name: 'Hồn Gió', color: 0 }, { id: 402, name: 'Hồn Đá', color: 0 },
  { id: 411, name: 'Hồn Lá', color: 1 }, { id: 412, name: 'Hồn Suối', color: 1 },
  { id: 421, name: 'Hồn Băng', color: 2 }, { id: 422, name: 'Hồn Sét', color: 2 },
  { id: 431, name: 'Hồn Huyết', color: 3 }, { id: 432, name: 'Hồn Ảnh', color: 3 },
  { id: 441, name: 'Hồn Long', color: 4 }, { id: 442, name: 'Hồn Phượng', color: 4 },
];
export const soulTemplateById = new Map(SOUL_TEMPLATES.map((t) => [t.id, t]));
// Draw weights by colour for each kind; the advanced draw favours the higher colours.
const WEIGHTS = { advanced: [30, 30, 20, 14, 6], orb: [45, 30, 15, 8, 2], quick: [55, 30, 10, 4, 1] };

/** "1:431,2:401:lock" → cells; "bag:1:421,bag:2:441:lock" → bag slots. */
export function parsePreSouls(text) {
  const cells = new Map();
  const bag = new Map();
  for (const part of String(text || '').split(',').map((s) => s.trim()).filter(Boolean)) {
    const bits = part.split(':');
    const inBag = bits[0] === 'bag';
    const [where, tid, lock] = inBag ? bits.slice(1) : bits;
    const entry = { tid: Number(tid), lock: lock === 'lock', origin: 'pre' };
    if (!soulTemplateById.has(entry.tid)) continue;
    (inBag ? bag : cells).set(Number(where), entry);
  }
  return { cells, bag };
}

export function installSoulRules(server) {
  const { cfg, clock, rng } = server;
  Object.assign(server.ledger, {
    soulDraws: 0, soulDrawRefusals: {}, soulGoldSpent: 0, soulPntSpent: 0, soulArrivals: 0,
    soulDissolveCommands: 0, soulDissolved: [], soulDissolveRefusals: {}, soulReceived: 0, soulCommands: [],
  });
  const led = server.ledger;
  const pre = parsePreSouls(cfg.preSouls);
  for (const ch of server.characters.values()) {
    ch.pmLevel = Number(cfg.pmLevel) || 0;
    ch.soulPnt = Number(cfg.soulPnt) || 0;
    ch.soulExp = 0;
    ch.delPass = false;
    ch.souls = {
      cells: new Map([...pre.cells].map(([k, v]) => [k, { ...v }])),
      bag: new Map([...pre.bag].map(([k, v]) => [k, { ...v }])),
      open: Math.min(SOUL_BAG_MAX, Math.max(0, Number(cfg.soulBag) || 0)),
      nextSid: 9001,
    };
    for (const s of ch.souls.bag.values()) s.sid = ch.souls.nextSid++;
  }

  const bagRow = (ch) => ({
    open: ch.souls.open,
    data: Object.fromEntries([...ch.souls.bag].map(([slot, s]) => [slot, { sid: s.sid, tid: s.tid, lock: s.lock, exp: 0 }])),
  });
  const tempRow = (ch) => Object.fromEntries([...ch.souls.cells].map(([i, s]) => [i, s.tid]));
  server.soulView = (ch) => ({ tempSoulData: tempRow(ch), soulBagData: bagRow(ch), soulPnt: ch.soulPnt, level: ch.level, pmLevel: ch.pmLevel });
  server.on('soulBagData', ({ ch }) => bagRow(ch));
  const pushBag = (ch) => ch.conn?.push('soulBag', [bagRow(ch)]);
  const note = (name, args) => { led.soulCommands.push({ name, args: [...args], at: clock.now() }); if (led.soulCommands.length > 2000) led.soulCommands.shift(); };
  const refuse = (book, name, reason) => { book[reason] = (book[reason] || 0) + 1; server.refuse(name, reason); };

  function drawColour(kind) {
    const w = WEIGHTS[kind];
    let r = rng.next() * w.reduce((a, b) => a + b, 0);
    for (let c = 0; c < w.length; c++) { r -= w[c]; if (r < 0) return c; }
    return 0;
  }
  const freeCell = (ch) => { for (let i = 1; i <= SOUL_CELLS; i++) if (!ch.souls.cells.has(i)) return i; return 0; };

  // preySoul [tier or 5, quick, advanced]
  server.on('preySoul', ({ ch, args }) => {
    note('preySoul', args);
    const [tierArg, quick, advanced] = args;
    const kind = advanced ? 'advanced' : quick ? 'quick' : 'orb';
    const no = (reason) => { refuse(led.soulDrawRefusals, 'preySoul', reason); return undefined; };
    if (ch.level < SOUL_MIN_LEVEL) return no('level');
    if (kind !== 'orb' && ch.pmLevel <= 0) return no('no vip');
    const cell = freeCell(ch);
    if (!cell) { ch.conn?.push('onPreySoulSingle', [{ type: 1 }]); return no('area full'); }
    if (kind === 'advanced') {
      const paid = server.spendGold(ch, SOUL_ADVANCED_PRICE);
      if (paid !== 'ok') return no(paid === 'locked' ? 'gold locked' : 'gold short');
      led.soulGoldSpent += SOUL_ADVANCED_PRICE;
    } else if (kind === 'orb') {
      const cost = ORB_COSTS[Math.min(5, Math.max(1, Number(tierArg) || 1)) - 1];
      if (ch.soulPnt < cost) return no('crystals short');
      ch.soulPnt -= cost;
      led.soulPntSpent += cost;
      ch.conn?.push('soulPnt', [ch.soulPnt]);
    }
    const colour = drawColour(kind);
    const choices = SOUL_TEMPLATES.filter((t) => t.color === colour);
    const t = choices[rng.int(0, choices.length - 1)];
    ch.souls.cells.set(cell, { tid: t.id, lock: false, origin: 'run' });
    led.soulDraws++;
    led.soulArrivals++;
    if (kind === 'advanced') ch.conn?.push('onPreyByMoney', [{ index: cell, ii: t.id }]);
    else ch.conn?.push('onPreySoulSingle', [{ sidObj: { index: cell, tid: t.id } }]);
    return undefined;
  });

  const dissolve = (ch, where, key, s) => {
    led.soulDissolved.push({ tid: s.tid, origin: s.origin, where, key });
    ch.soulExp += COLOUR_EXP[soulTemplateById.get(s.tid)?.color ?? 0];
    if (where === 'cell') ch.souls.cells.delete(key);
    else ch.souls.bag.delete(key);
  };

  // transformExpInPanel [threshold, true] (bulk) or [cell, false]
  server.on('transformExpInPanel', ({ ch, args }) => {
    note('transformExpInPanel', args);
    led.soulDissolveCommands++;
    const [x, bulk] = args;
    if (bulk) {
      const threshold = Number(x);
      if (!ch.delPass) { refuse(led.soulDissolveRefusals, 'transformExpInPanel', 'delPass closed'); ch.conn?.push('onTransAllExpInPanel', [{ error: 1 }]); return undefined; }
      if (threshold >= 3 && ch.pmLevel < 5) { refuse(led.soulDissolveRefusals, 'transformExpInPanel', 'threshold'); ch.conn?.push('onTransAllExpInPanel', [{ error: 2 }]); return undefined; }
      const gone = [];
      for (const [i, s] of [...ch.souls.cells]) {
        if (!s.lock && (soulTemplateById.get(s.tid)?.color ?? 0) <= threshold) { dissolve(ch, 'cell', i, s); gone.push(i); }
      }
      ch.conn?.push('onTransAllExpInPanel', [{ data: gone }]);
      return undefined;
    }
    const i = Number(x);
    const s = ch.souls.cells.get(i);
    let error = 0;
    if (!ch.delPass) error = 'delPass closed';
    else if (!s) error = 'empty cell';
    else if (s.lock) error = 'locked';
    if (error) { refuse(led.soulDissolveRefusals, 'transformExpInPanel', error); ch.conn?.push('onTransformExpInPanel', [{ index: i, error: 1 }]); return undefined; }
    dissolve(ch, 'cell', i, s);
    ch.conn?.push('onTransformExpInPanel', [{ index: i, error: 0 }]);
    return undefined;
  });

  // transformExp [slot, false]: one bag slot.
  server.on('transformExp', ({ ch, args }) => {
    note('transformExp', args);
    led.soulDissolveCommands++;
    const slot = Number(args[0]);
    const s = ch.souls.bag.get(slot);
    const error = !ch.delPass ? 'delPass closed' : !s ? 'empty slot' : s.lock ? 'locked' : '';
    if (error) { refuse(led.soulDissolveRefusals, 'transformExp', error); return undefined; }
    dissolve(ch, 'bag', slot, s);
    pushBag(ch);
    return undefined;
  });

  // putSoulToBag [-1, true]: every cell into a free bag slot while there is room.
  server.on('putSoulToBag', ({ ch, args }) => {
    note('putSoulToBag', args);
    for (const [i, s] of [...ch.souls.cells]) {
      let slot = 0;
      for (let k = 1; k <= ch.souls.open; k++) if (!ch.souls.bag.has(k)) { slot = k; break; }
      if (!slot) { ch.conn?.push('onPutSoulToBag', [{ f: false, index: i }]); continue; }
      ch.souls.cells.delete(i);
      ch.souls.bag.set(slot, { ...s, sid: ch.souls.nextSid++ });
      led.soulReceived++;
      ch.conn?.push('onPutSoulToBag', [{ f: true, index: i }]);
    }
    ch.conn?.push('onPutAllSoulToBag', [{}]);
    pushBag(ch);
    return undefined;
  });
}
