// The life trades: energy and trade skills on the character, gathering points that answer a
// click with the game's gathering animation and then an item, points that run dry and come
// back, rods worn from the bag and baits used up. Refusals: too far, in battle, already
// gathering, energy short, skill too low, no rod worn (fishing), bag full, point run dry.

import { NPC_REACH } from './rules.js';
import {
  LIFE_POINTS, NPC_TYPE_FISH, FISH_SKILL_IDS, HERB_SKILL_IDS, PLANT_SKILL_IDS,
  FISH_ITEM_BASE, HERB_ITEM_BASE, ROD_ITEMS, BAIT_ITEMS,
} from './life_data.js';

export const GATHER_MS = 3000;

export function installLifeRules(server) {
  const { clock, cfg, ledger } = server;
  Object.assign(ledger, {
    gatherClicks: 0, gatherStarts: 0, gathered: 0, energySpent: 0, gatherRefusals: {}, gatherCancels: 0,
    rodsWorn: 0, baitsUsed: 0, lifeCommands: {},
  });
  const count = (name) => { ledger.lifeCommands[name] = (ledger.lifeCommands[name] || 0) + 1; };
  const points = new Map(LIFE_POINTS.map((p) => [p.id, { ...p, uses: 0, goneUntil: 0 }]));
  const hidden = new Set(String(cfg.lifeHidePoints || '').split(',').map(Number).filter((n) => n > 0));

  const lifeOf = (ch) => {
    if (!ch.life) {
      ch.life = {
        energy: cfg.lifeEnergy,
        skills: { fish: cfg.fishSkill, herb: cfg.herbSkill, plant: cfg.plantSkill },
        rod: 0, baitUntil: 0, gathering: null,
      };
    }
    return ch.life;
  };
  const skillRows = (life) => [
    life.skills.fish > 0 && { id: FISH_SKILL_IDS[life.skills.fish - 1], level: life.skills.fish },
    life.skills.herb > 0 && { id: HERB_SKILL_IDS[life.skills.herb - 1], level: life.skills.herb },
    life.skills.plant > 0 && { id: PLANT_SKILL_IDS[life.skills.plant - 1], level: life.skills.plant },
  ].filter(Boolean);
  const lifeRow = (ch) => { const l = lifeOf(ch); return { energy: l.energy, skills: skillRows(l), rod: l.rod }; };
  const pushLife = (ch) => ch.conn?.push('lifeState', [lifeRow(ch)]);
  server.lifeOf = lifeOf;
  server.lifeSkillRows = (ch) => skillRows(lifeOf(ch));

  const baseSnapshot = server.snapshot;
  server.snapshot = (ch, sess) => ({ ...baseSnapshot(ch, sess), life: lifeRow(ch) });
  const baseBagRows = server.bagRows;
  server.bagRows = (ch) => baseBagRows(ch).map((s) => (ch.life?.rod && s.tid === ch.life.rod ? { ...s, equipped: true } : s));

  /** Whether a gathering point shows now (dry points are gone until they come back). */
  const alive = (p) => {
    if (hidden.has(p.id)) return false;
    if (p.goneUntil && clock.now() >= p.goneUntil) { p.goneUntil = 0; p.uses = 0; }
    return !p.goneUntil;
  };
  server.lifePointVisible = (id) => { const p = points.get(Number(id)); return !p || alive(p); };

  const refuse = (ch, why, text) => {
    ledger.gatherRefusals[why] = (ledger.gatherRefusals[why] || 0) + 1;
    server.refuse('clickNpc', why);
    if (text) ch.conn?.push('notice', [text]);
  };
  const bagFullFor = (ch, tid) => cfg.bagFull || (!ch.bag.some((s) => s.tid === tid) && ch.bag.length >= cfg.bagSize);

  function cancel(ch) {
    const life = lifeOf(ch);
    if (!life.gathering) return;
    clock.clearTimeout(life.gathering.timer);
    life.gathering = null;
    ledger.gatherCancels++;
    ch.conn?.push('quitGathering', []);
  }

  function gather(ch, p) {
    const life = lifeOf(ch);
    const fishing = p.type === NPC_TYPE_FISH;
    const skill = fishing ? life.skills.fish : life.skills.herb;
    const st = server.scene.state(ch.id);
    const tid = (fishing ? FISH_ITEM_BASE : HERB_ITEM_BASE) + p.level;
    if (!st || st.battle || p.mapId !== ch.mapId || Math.hypot(ch.x - p.x, ch.y - p.y) > NPC_REACH) return refuse(ch, 'not near');
    if (!alive(p)) return refuse(ch, 'dry');
    if (life.gathering) return refuse(ch, 'busy', 'Đang thu thập.');
    if (life.energy < cfg.lifeCost) return refuse(ch, 'energy', 'Sức lực không đủ.');
    if (skill < p.level) return refuse(ch, 'skill', `Kỹ năng chưa đủ cấp ${p.level}.`);
    if (fishing && !life.rod) return refuse(ch, 'rod', 'Hãy đeo Cần Câu trước khi câu cá.');
    if (bagFullFor(ch, tid)) return refuse(ch, 'bag', 'Túi đồ đã đầy.');
    const delay = server.scale(GATHER_MS);
    ledger.gatherStarts++;
    ch.conn?.push('onGathering', [{ delay, hint: fishing ? 'Đang câu cá...' : 'Đang hái thuốc...' }]);
    life.gathering = {
      x: ch.x, y: ch.y,
      timer: clock.setTimeout(() => {
        life.gathering = null;
        life.energy -= cfg.lifeCost;
        ledger.energySpent += cfg.lifeCost;
        server.addItem(ch, tid, 1);
        ledger.gathered++;
        p.uses++;
        if (cfg.lifePointUses > 0 && p.uses >= cfg.lifePointUses) p.goneUntil = clock.now() + server.scale(cfg.lifeRespawnMs);
        server.pushBag(ch);
        pushLife(ch);
        server.questBook?.refreshHeld(ch);
      }, delay),
    };
    return undefined;
  }

  const sceneClick = server.handlers.get('clickNpc');
  server.on('clickNpc', (ctx) => {
    const p = points.get(Number(ctx.args[0]));
    if (!p) return sceneClick.fn(ctx);
    count('clickNpc');
    ledger.gatherClicks++;
    return gather(ctx.ch, p);
  });

  // Walking away ends the animation without an item.
  const sceneMove = server.handlers.get('move');
  server.on('move', (ctx) => {
    const g = ctx.ch.life?.gathering;
    const out = sceneMove.fn(ctx);
    if (g && Math.hypot(ctx.ch.x - g.x, ctx.ch.y - g.y) > 30) cancel(ctx.ch);
    return out;
  });

  // useItem [1, -1, bag row id, false]: a rod is worn (the bag row stays, marked worn), a bait is used up.
  server.on('useItem', ({ ch, args }) => {
    count('useItem');
    const sid = Number(args[2]);
    const slot = ch.bag.find((s) => s.sid === sid);
    if (!slot) { server.refuse('useItem', 'no such row'); return { f: false }; }
    const item = server.itemById.get(slot.tid);
    const life = lifeOf(ch);
    if (ROD_ITEMS.includes(slot.tid) || item?.subType === 1201) {
      if ((item?.reqLevel || 0) > ch.level) {
        server.refuse('useItem', 'rod level');
        ch.conn?.push('notice', ['Chưa đủ cấp để đeo cần câu này.']);
        return { f: false };
      }
      life.rod = slot.tid;
      ledger.rodsWorn++;
    } else if (BAIT_ITEMS.includes(slot.tid)) {
      server.removeItem(ch, slot.tid, 1);
      life.baitUntil = clock.now() + server.scale(9 * 60 * 1000);
      ledger.baitsUsed++;
    } else {
      server.refuse('useItem', 'not usable');
      return { f: false };
    }
    server.pushBag(ch);
    pushLife(ch);
    return { f: true };
  });

  for (const ch of server.characters.values()) {
    lifeOf(ch);
    if (cfg.lifeRod) server.addItem(ch, 2275, 1);
    for (const [tid, n] of parseList(cfg.lifeBaits)) server.addItem(ch, tid, n);
  }
}

function parseList(text) {
  return String(text || '').split(',').map((p) => p.split(':').map(Number)).filter(([id, n]) => id > 0 && n > 0);
}
