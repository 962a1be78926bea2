// Turn-based battles with wild pets: a wild pet may join a patrol battle on its map, each turn
// takes one order from the character and one from the companion pet, and a catch order rolls at
// the turn's end. Caught pets join the character's pet bag, which pet quests count.

export const ACTION_CATCH = -70;
export const ACTION_DEFEND = -20;
export const UNIT_CHAR = 2;
export const UNIT_CREATURE = 12;
export const UNIT_PET = 39;
export const PET_MAX_NUM = 5;
export const CATCH_LEVEL_GAP = 5;
/** Turns a battle with a wild pet lasts while auto-combat is off. */
export const PET_BATTLE_TURNS = 25;

import { createRng } from './rng.js';

export function installPetBattleRules(server) {
  const { clock, cfg } = server;
  // A generator of its own, so that pets never shift the rolls of the other rules.
  const rng = createRng((Number(cfg.seed) || 1) * 104729 + 31);
  const led = server.ledger;
  Object.assign(led, { petBattles: 0, catchOrders: 0, catchRefusals: 0, defendOrders: 0, petsCaught: 0, petsFled: 0, petsHandedIn: 0 });
  const turnMs = () => server.scale(cfg.petTurnMs > 0 ? cfg.petTurnMs : 3000);
  const petsOf = (ch) => (ch.pets ||= []);
  let nextPetId = 1;

  /** The unit views of a battle, as the client's stage shows them. */
  const unitsOf = (ch, battle) => battle.units.map((u) => ({ ...u }));

  function layout(ch, battle, wild) {
    const guest = !!cfg.guestSide;
    const enemy0 = guest ? 10 : 0;
    const own0 = guest ? 0 : 10;
    const units = battle.creatures.map((cid, i) => {
      const c = server.creatureById.get(cid);
      return { battleId: enemy0 + i, type: UNIT_CREATURE, id: cid, cid: 0, name: c?.name || '', level: c?.level || 1, hp: 100, hpMax: 100, dead: false, visible: true };
    });
    if (wild) units.push({ battleId: enemy0 + units.length, type: UNIT_CREATURE, id: wild.id, cid: 0, name: `${wild.name}【Hoang】`, level: wild.level, hp: 80, hpMax: 80, dead: false, visible: true, wildPet: true });
    units.push({ battleId: own0, type: UNIT_CHAR, id: ch.id, cid: 0, name: ch.name, level: ch.level, hp: 500, hpMax: 500, dead: false, visible: true });
    units.push({ battleId: own0 + 1, type: UNIT_PET, id: 9001, cid: ch.id, name: 'Pet Đồng Hành', level: ch.level, hp: 300, hpMax: 300, dead: false, visible: true });
    return { units, guest };
  }

  server.petBattle = {
    /** A wild pet of this map for a new patrol battle, or null. */
    encounter(ch, map) {
      const wild = server.creatures.filter((c) => c.pet && c.maps.includes(map.id));
      if (!wild.length || !(cfg.petShare > 0) || !rng.chance(cfg.petShare)) return null;
      const c = rng.pick(wild);
      return { id: c.id, name: c.name, level: rng.int(c.level, c.levelMax || c.level) };
    },
    /** Lays out a new battle; a battle with a wild pet runs on turns. */
    begin(ch, battle, wild) {
      Object.assign(battle, layout(ch, battle, wild), { round: 1, orders: {}, turnTimer: null, wild: !!wild });
      if (!wild) return;
      led.petBattles++;
      battle.endsAt = clock.now() + turnMs() * PET_BATTLE_TURNS;
      const turn = () => {
        endTurn(ch, battle);
        battle.round++;
        battle.orders = {};
        ch.conn?.push('battleRound', [{ round: battle.round, units: unitsOf(ch, battle) }]);
        battle.turnTimer = clock.setTimeout(turn, turnMs());
      };
      battle.turnTimer = clock.setTimeout(turn, turnMs());
    },
    end(battle) { clock.clearTimeout(battle.turnTimer); },
    unitsOf,
    petsOf,
    /** Hands pets over for a quest; false when the bag holds too few. */
    handIn(ch, tid, n) {
      const list = petsOf(ch);
      const mine = list.filter((p) => p.tid === tid);
      if (mine.length < n) return false;
      for (const p of mine.slice(0, n)) {
        list.splice(list.indexOf(p), 1);
        ch.conn?.push('petRemove', [p.id]);
      }
      led.petsHandedIn += n;
      return true;
    },
    count: (ch, tid) => petsOf(ch).filter((p) => p.tid === tid).length,
  };

  function endTurn(ch, battle) {
    const order = battle.orders.player;
    if (!order || order.action !== ACTION_CATCH) return;
    const unit = battle.units.find((u) => u.battleId === order.target);
    const refuse = (why, notice) => {
      led.catchRefusals++;
      server.refuse('battleCmd', why, { target: order.target });
      if (notice) ch.conn?.push('notice', [notice]);
    };
    if (!unit || !unit.wildPet || unit.dead || !unit.visible) return refuse('not a wild pet');
    if (unit.level - CATCH_LEVEL_GAP >= ch.level) return refuse('level', 'Cấp pet cao hơn, không thể bắt');
    if (petsOf(ch).length >= PET_MAX_NUM) return refuse('bag full', 'Túi pet đã đầy');
    if (rng.chance(cfg.petCatchRate >= 0 ? cfg.petCatchRate : 0.35)) {
      unit.visible = false;
      const pet = { id: nextPetId++, tid: unit.id, petName: '', growRate: 20, level: unit.level };
      petsOf(ch).push(pet);
      led.petsCaught++;
      ch.conn?.push('petAdd', [{ ...pet }]);
      server.questBook?.refreshHeld(ch);
    } else if (rng.chance(cfg.petFleeRate > 0 ? cfg.petFleeRate : 0)) {
      unit.visible = false;
      led.petsFled++;
    }
  }

  server.on('petList', ({ ch }) => ({ list: petsOf(ch).map((p) => ({ ...p })) }));

  // "battleCmd" [round, target, action, item]: the first order of each side counts per turn.
  server.on('battleCmd', ({ ch, args }) => {
    const st = server.scene.state(ch.id);
    const battle = st?.battle;
    const [round, target, action] = args.map(Number);
    if (!battle || !battle.units) return server.refuse('battleCmd', 'not in battle');
    if (round !== battle.round) return server.refuse('battleCmd', 'stale round');
    if (action === ACTION_DEFEND && target === -1) {
      if (battle.orders.pet) return server.refuse('battleCmd', 'second order');
      battle.orders.pet = { action, target };
      led.defendOrders++;
      return undefined;
    }
    if (battle.orders.player) return server.refuse('battleCmd', 'second order');
    battle.orders.player = { action, target };
    if (action === ACTION_CATCH) led.catchOrders++;
    return undefined;
  });
}
