// The scene rules: where a character stands, encounters while walking, battles and their
// kills, NPC clicks, and teleports paid with passes, charms or gold.

import { CHARM_GOLD_PRICE, NPC_REACH } from './rules.js';

export const TELEPORT_MS = 900;

export function installSceneRules(server) {
  const { clock, cfg, rng } = server;
  const present = new Map(); // char id -> scene state

  const dist = (ax, ay, bx, by) => Math.hypot(ax - bx, ay - by);

  server.scene = {
    enter(ch, conn) {
      ch.conn = conn;
      present.set(ch.id, { walked: 0, airborne: false, auto: false, battle: null, teleport: null });
    },
    leave(charId) {
      const st = present.get(charId);
      if (st?.battle) clock.clearTimeout(st.battle.timer);
      if (st?.teleport) clock.clearTimeout(st.teleport);
      const ch = server.characters.get(charId);
      if (ch) { ch.conn = null; }
      present.delete(charId);
    },
    state: (charId) => present.get(charId) || null,
    startBattle,
  };

  // `wild` names a wild pet met in the battle (or null); `lose` makes the battle a defeat (no
  // kills); `onEnd(win)` runs after the end push.
  function startBattle(ch, creatures, source, wild = null, { lose = false, onEnd = null } = {}) {
    const st = present.get(ch.id);
    if (!st || st.battle || !creatures.length) return false;
    const ms = () => server.scale(st.auto ? cfg.battleMs : cfg.battleMs * 3);
    const battle = { creatures, source, lose, onEnd, startedAt: clock.now(), endsAt: clock.now() + ms(), timer: null };
    server.petBattle?.begin(ch, battle, wild);
    if (wild && st.auto) battle.endsAt = clock.now() + ms();
    const arm = () => {
      clock.clearTimeout(battle.timer);
      battle.timer = clock.setTimeout(() => endBattle(ch, st), Math.max(0, battle.endsAt - clock.now()));
    };
    battle.rearm = () => { battle.endsAt = Math.min(battle.endsAt, clock.now() + ms()); arm(); };
    st.battle = battle;
    server.ledger.battles++;
    ch.conn?.push('battleStart', [{
      creatures: creatures.map((id) => ({ id, name: server.creatureById.get(id)?.name || '' })),
      units: battle.units ? server.petBattle.unitsOf(ch, battle) : [], guest: !!battle.guest, round: battle.round || 1,
    }]);
    arm();
    return true;
  }

  function endBattle(ch, st) {
    const battle = st.battle;
    if (!battle) return;
    st.battle = null;
    st.walked = 0;
    server.petBattle?.end(battle);
    // A lost battle kills nothing and counts for no quest.
    if (battle.lose) {
      server.ledger.battlesLost = (server.ledger.battlesLost || 0) + 1;
      ch.conn?.push('battleEnd', [{ win: false, kills: [] }]);
      battle.onEnd?.(false);
      return;
    }
    server.ledger.kills += battle.creatures.length;
    for (const cid of battle.creatures) server.quests.noteKill(ch, cid);
    ch.money += 50 * battle.creatures.length;
    server.pushWallet(ch);
    ch.conn?.push('battleEnd', [{ win: true, kills: battle.creatures.slice() }]);
    battle.onEnd?.(true);
  }

  // Position reports from the client; walking on a monster map now and then meets monsters.
  server.on('move', ({ ch, args }) => {
    const st = present.get(ch.id);
    const map = server.mapById.get(ch.mapId);
    if (!st || !map || st.teleport) return;
    const x = clamp(Number(args[0]), 0, map.width);
    const y = clamp(Number(args[1]), 0, map.height);
    if (!Number.isFinite(x) || !Number.isFinite(y)) return;
    const step = dist(ch.x, ch.y, x, y);
    ch.x = x;
    ch.y = y;
    // Fault: the creatures of every map stay away.
    if (st.battle || cfg.faultSet.has('noEncounter')) return;
    const pool = encounterPool(map, st.airborne);
    if (!pool.length) return;
    st.walked += step;
    if (st.walked < cfg.encounterStep) return;
    st.walked = 0;
    if (!rng.chance(cfg.encounterRate)) return;
    const n = rng.int(Math.max(1, cfg.groupMin), Math.max(1, cfg.groupMin, cfg.groupMax));
    startBattle(ch, Array.from({ length: n }, () => rng.pick(pool).id), 'patrol', server.petBattle?.encounter(ch, map) || null);
  });

  function encounterPool(map, airborne) {
    if (map.kind === 'city') return [];
    return server.creatures.filter((c) => !c.pet && c.maps.includes(map.id) && (map.kind === 'sky' ? airborne && c.flying > 0 : !airborne && !(c.flying > 0)));
  }

  server.on('fly', ({ ch, args }) => {
    const st = present.get(ch.id);
    if (st) st.airborne = !!args[0];
  });

  server.on('setAuto', ({ ch, args }) => {
    const st = present.get(ch.id);
    if (!st) return;
    st.auto = !!args[0];
    if (st.auto && st.battle) st.battle.rearm();
  });

  server.on('clickNpc', ({ ch, args }) => {
    const npc = server.npcById.get(Number(args[0]));
    const st = present.get(ch.id);
    if (!npc || !st || st.battle || npc.mapId !== ch.mapId || dist(ch.x, ch.y, npc.x, npc.y) > NPC_REACH) {
      server.refuse('clickNpc', 'not near', { npcId: Number(args[0]) });
      return;
    }
    ch.talkNpc = npc.id;
    ch.talkAt = clock.now();
    ch.conn?.push('npcDialog', [npc.id]);
    if (npc.battle) startBattle(ch, npc.battle.slice(), `npc:${npc.id}`);
  });

  const refuseTeleport = (reason) => {
    server.ledger.teleportRefusals++;
    server.refuse('transport', reason);
    return { f: false, msg: reason };
  };

  function teleportCheck(ch, mapId) {
    const st = present.get(ch.id);
    const map = server.mapById.get(mapId);
    if (!st) return 'Không ở trong thế giới.';
    if (!map) return 'Bản đồ không tồn tại.';
    if (map.noTeleport) return `Không thể dịch chuyển tới [${map.name}].`;
    if (map.id === ch.mapId) return 'Đang ở bản đồ này.';
    if (st.battle) return 'Đang trong trận, không thể dịch chuyển.';
    if (st.teleport) return 'Đang dịch chuyển.';
    return '';
  }

  function teleport(ch, mapId) {
    const st = present.get(ch.id);
    const map = server.mapById.get(mapId);
    server.ledger.teleports++;
    st.teleport = clock.setTimeout(() => {
      st.teleport = null;
      ch.mapId = map.id;
      ch.x = map.spawn[0];
      ch.y = map.spawn[1];
      st.airborne = false;
      st.walked = 0;
      ch.talkNpc = 0;
      ch.conn?.push('mapChange', [{ mapId: map.id, x: ch.x, y: ch.y }]);
    }, server.scale(TELEPORT_MS));
  }

  // useCharm false: a timed pass (kept); true: a charm (used up, the plain one first).
  server.on('transport', ({ ch, args }) => {
    const mapId = Number(args[0]);
    const why = teleportCheck(ch, mapId);
    if (why) return refuseTeleport(why);
    if (args[1]) {
      const charm = [server.constants.ITEM_TRANSPORT, server.constants.ITEM_TRANSPORT_SENIOR].find((t) => server.itemCount(ch, t) > 0);
      if (!charm) return refuseTeleport('Không có Phù Dịch Chuyển.');
      server.removeItem(ch, charm, 1);
      server.pushBag(ch);
    } else if (!server.constants.TIMED_PASSES.some((t) => server.itemCount(ch, t) > 0)) {
      return refuseTeleport('Không có vé dịch chuyển.');
    }
    teleport(ch, mapId);
    return { f: true };
  });

  // Buys a charm with gold and uses it at once.
  server.on('buyTransport', ({ ch, args }) => {
    const mapId = Number(args[1]);
    const why = teleportCheck(ch, mapId);
    if (why) return refuseTeleport(why);
    const paid = server.spendGold(ch, CHARM_GOLD_PRICE);
    if (paid === 'locked') return refuseTeleport('Vàng đang khóa.');
    if (paid === 'short') return refuseTeleport('Không đủ vàng.');
    teleport(ch, mapId);
    return { f: true, gold: CHARM_GOLD_PRICE };
  });
}

function clamp(v, lo, hi) {
  return Math.min(hi, Math.max(lo, v));
}
