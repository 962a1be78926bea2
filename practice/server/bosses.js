// Boss NPCs: field bosses that stand on hunting maps, one of each per channel, found by radar,
// clicked for a dialog with a challenge and a retreat row, fought, and back after a respawn
// time. A boss too strong for the character wins its battle and stays.

import { NPC_REACH } from './rules.js';
import { RADAR_ITEMS } from './merchant_data.js';

export const BOSS_INSTANCE_BASE = 700000;
export const FIGHT_FUNC = 'bossChallenge';
export const LEAVE_FUNC = 'bossLeave';
/** A boss beats a character more than this many levels below it. */
export const BOSS_WIN_GAP = 8;

const instanceOf = (boss, lineId) => BOSS_INSTANCE_BASE + boss.id * 10 + lineId;

export function installBossRules(server) {
  const { clock, cfg } = server;
  const led = server.ledger;
  Object.assign(led, { bossClicks: 0, bossDialogs: 0, bossBattles: 0, bossWins: 0, bossLosses: 0, bossRadars: 0, bossBusyRefusals: 0, bossRetreats: 0 });
  const bosses = server.npcs.filter((n) => n.fieldBoss);
  const state = new Map(); // "line:boss" -> { respawnAt, busyUntil }
  const stateOf = (boss, lineId) => {
    const k = `${lineId}:${boss.id}`;
    if (!state.has(k)) state.set(k, { respawnAt: 0, busyUntil: 0 });
    return state.get(k);
  };
  const absentLines = () => new Set(String(cfg.bossAbsent || '').split(',').filter(Boolean));
  // "line:boss" entries another fighter never leaves.
  const campedLines = () => new Set(String(cfg.bossCamped || '').split(',').filter(Boolean));
  const busy = (boss, lineId) => campedLines().has(`${lineId}:${boss.id}`) || clock.now() < stateOf(boss, lineId).busyUntil;
  const alive = (boss, lineId) => !absentLines().has(`${lineId}:${boss.id}`) && clock.now() >= stateOf(boss, lineId).respawnAt;
  const byInstance = (inst) => {
    const id = Math.floor((inst - BOSS_INSTANCE_BASE) / 10);
    const lineId = (inst - BOSS_INSTANCE_BASE) % 10;
    const boss = bosses.find((b) => b.id === id);
    return boss ? { boss, lineId } : null;
  };
  const notice = (ch, text) => ch.conn?.push('notice', [text]);

  /** The bosses a client on `lineId` sees near (x, y) on `mapId`, as live NPC entries. */
  server.bossesInView = (lineId, mapId, x, y) => bosses
    .filter((b) => b.mapId === mapId && alive(b, lineId) && Math.hypot(b.x - x, b.y - y) <= cfg.npcRadius)
    .map((b) => ({
      id: instanceOf(b, lineId), instanceId: instanceOf(b, lineId), nid: b.id, templateId: b.id, name: b.name,
      x: b.x, y: b.y, layer: b.layer || 1, busy: busy(b, lineId),
    }));
  server.bossAlive = (id, lineId) => { const b = bosses.find((x) => x.id === id); return !!b && alive(b, lineId); };

  // Quest bosses stand on their map on every channel; a click opens their dialog.
  const questBosses = new Map(server.npcs.filter((n) => n.questBoss).map((n) => [n.id, n]));
  const questBossClick = (ctx, npc) => {
    const { ch } = ctx;
    led.bossClicks++;
    const st = server.scene.state(ch.id);
    if (!st || st.battle || npc.mapId !== ch.mapId || Math.hypot(ch.x - npc.x, ch.y - npc.y) > NPC_REACH) {
      server.refuse('clickNpc', 'not near', { npcId: npc.id });
      return undefined;
    }
    if (cfg.questBossBusy) {
      led.bossBusyRefusals++;
      server.refuse('clickNpc', 'boss busy', { npcId: npc.id });
      notice(ch, 'Boss đang chiến đấu');
      return undefined;
    }
    ch.talkNpc = npc.id;
    ch.talkAt = clock.now();
    led.bossDialogs++;
    const rows = cfg.questBossRetreatOnly
      ? [{ func: LEAVE_FUNC, label: 'Ta chỉ đi ngang qua' }, { func: 'bossList', label: 'Xem danh sách' }]
      : [{ func: FIGHT_FUNC, label: 'Khiêu chiến' }, { func: LEAVE_FUNC, label: 'Rời khỏi' }];
    ch.conn?.push('onList', [{ npcId: npc.id, instanceId: npc.id, title: npc.name, info: 'Kẻ nào dám tới đây?', rows }]);
    return undefined;
  };

  const sceneClick = server.handlers.get('clickNpc');
  server.on('clickNpc', (ctx) => {
    const inst = Number(ctx.args[0]);
    if (questBosses.has(inst)) return questBossClick(ctx, questBosses.get(inst));
    const hit = byInstance(inst);
    if (!hit) return sceneClick.fn(ctx);
    const { ch } = ctx;
    const { boss, lineId } = hit;
    led.bossClicks++;
    const st = server.scene.state(ch.id);
    if (lineId !== server.lineOf(ch) || !alive(boss, lineId)) { server.refuse('clickNpc', 'boss absent', { npcId: inst }); return undefined; }
    if (!st || st.battle || boss.mapId !== ch.mapId || Math.hypot(ch.x - boss.x, ch.y - boss.y) > NPC_REACH) {
      server.refuse('clickNpc', 'not near', { npcId: inst });
      return undefined;
    }
    if (busy(boss, lineId)) {
      led.bossBusyRefusals++;
      server.refuse('clickNpc', 'boss busy', { npcId: inst });
      notice(ch, 'Boss đang chiến đấu');
      return undefined;
    }
    ch.talkNpc = inst;
    ch.talkAt = clock.now();
    led.bossDialogs++;
    const rows = boss.retreatOnly
      ? [{ func: LEAVE_FUNC, label: 'Rời khỏi' }]
      : [{ func: 'bossList', label: 'Xem danh sách' }, { func: FIGHT_FUNC, label: 'Khiêu chiến' }, { func: LEAVE_FUNC, label: 'Rời khỏi' }];
    ch.conn?.push('onList', [{ npcId: boss.id, instanceId: inst, title: boss.name, info: 'Ngươi dám khiêu chiến ta sao?', rows }]);
    return undefined;
  });

  const otherScript = server.handlers.get('npcScript');
  server.on('npcScript', (ctx) => {
    const func = String(ctx.args[0]);
    const { ch } = ctx;
    const qb = questBosses.get(Number(ch.talkNpc));
    if (qb && (func === FIGHT_FUNC || func === LEAVE_FUNC || func === 'bossList')) {
      if (func === LEAVE_FUNC) { led.bossRetreats++; ch.talkNpc = 0; return { ok: true }; }
      if (func !== FIGHT_FUNC) return { ok: true };
      if (qb.mapId !== ch.mapId || Math.hypot(ch.x - qb.x, ch.y - qb.y) > NPC_REACH) { server.refuse('npcScript', 'boss gone'); return { ok: false }; }
      if (!server.scene.startBattle(ch, qb.battle.slice(), `npc:${qb.id}`)) return { ok: false };
      led.bossBattles++;
      const battle = server.scene.state(ch.id).battle;
      battle.lose = !!cfg.questBossStrong;
      battle.onEnd = (win) => { if (win) led.bossWins++; else led.bossLosses++; };
      ch.talkNpc = 0;
      return { ok: true };
    }
    const hit = byInstance(Number(ch.talkNpc));
    if (!hit || (func !== FIGHT_FUNC && func !== LEAVE_FUNC && func !== 'bossList')) return otherScript ? otherScript.fn(ctx) : undefined;
    if (func === LEAVE_FUNC) { led.bossRetreats++; ch.talkNpc = 0; return { ok: true }; }
    if (func !== FIGHT_FUNC) return { ok: true };
    const { boss, lineId } = hit;
    if (!alive(boss, lineId) || boss.mapId !== ch.mapId || Math.hypot(ch.x - boss.x, ch.y - boss.y) > NPC_REACH) {
      server.refuse('npcScript', 'boss gone');
      return { ok: false };
    }
    const started = server.scene.startBattle(ch, [boss.creature], `boss:${boss.id}`);
    if (!started) return { ok: false };
    led.bossBattles++;
    const battle = server.scene.state(ch.id).battle;
    battle.lose = boss.level - ch.level > BOSS_WIN_GAP;
    stateOf(boss, lineId).busyUntil = battle.endsAt;
    battle.onEnd = (win) => {
      stateOf(boss, lineId).busyUntil = 0;
      if (win) {
        led.bossWins++;
        stateOf(boss, lineId).respawnAt = clock.now() + server.scale(cfg.bossRespawnMs);
      } else {
        led.bossLosses++;
      }
    };
    ch.talkNpc = 0;
    return { ok: true };
  });

  // A radar use for a boss: where it stands on this channel, or an empty answer.
  const otherRadar = server.handlers.get('useRadar');
  server.on('useRadar', (ctx) => {
    const boss = bosses.find((b) => b.id === Number(ctx.args[0]));
    if (!boss) return otherRadar ? otherRadar.fn(ctx) : undefined;
    const { ch } = ctx;
    const radar = RADAR_ITEMS.find((r) => server.itemCount(ch, r) > 0);
    if (!radar) { server.refuse('useRadar', 'no radar'); notice(ch, 'Không có Rada'); return { ok: false }; }
    server.removeItem(ch, radar, 1);
    led.bossRadars++;
    server.pushBag(ch);
    const lineId = server.lineOf(ch);
    if (!alive(boss, lineId)) ch.conn?.push('onNpcPos', [[]]);
    else ch.conn?.push('onNpcPos', [[{ name: boss.name, npcId: boss.id, posMapId: boss.mapId, posX: boss.x, posY: boss.y }]]);
    return { ok: true };
  });

  // Some other fighter takes a boss now and then.
  if (cfg.bossBusyRate > 0) {
    const tick = () => {
      for (const b of bosses) {
        for (let line = 0; line < server.lines.length; line++) {
          if (server.rng.chance(cfg.bossBusyRate)) stateOf(b, line).busyUntil = clock.now() + server.scale(8000);
        }
      }
      clock.setTimeout(tick, server.scale(10000));
    };
    clock.setTimeout(tick, server.scale(10000));
  }
}
