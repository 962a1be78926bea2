// Loop and quest bosses that are not field bosses:
// - air bosses (Trừ Ma on maps 27 and 10, the Ma Tướng of map 88): roam their map, one per
//   channel, seen and clicked ("clickBoss", or "clickNpc") only while the character flies
//   within the click distance;
// - the Ma Thần of Thần Tu: stand at their child's place only on the channel the child was
//   taken on, clicked on the ground;
// - the item boss (an ordinary quest-boss NPC of bosses.js): its fight drops the quest's item.
// Every click opens a dialog with a challenge and a retreat row; a won fight counts the kill,
// and the boss is gone from that channel until it respawns. A boss far above the character's
// level (or any, with `loopBossStrong`) wins its fight.

import { NPC_REACH } from './rules.js';
import { AIR_BOSSES, THAN_TU_BOSSES, ITEM_BOSS } from './loop_boss_data.js';
import { BOSS_WIN_GAP, FIGHT_FUNC, LEAVE_FUNC } from './bosses.js';

export const AIR_CLICK_DISTANCE = 250;
export const LOOP_BOSS_INSTANCE_BASE = 800000;
const instanceOf = (npcId, lineId) => LOOP_BOSS_INSTANCE_BASE + npcId * 10 + lineId;

export function installLoopBossRules(server) {
  const { clock, cfg } = server;
  const led = server.ledger;
  Object.assign(led, {
    loopBossClicks: { clickBoss: 0, clickNpc: 0 }, loopBossClickRefusals: 0, loopBossDialogs: 0, loopBossBattles: 0,
    loopBossWins: 0, loopBossLosses: 0, loopBossRetreats: 0, itemBossBattles: 0, itemBossDrops: 0,
  });
  const all = [...AIR_BOSSES.map((b) => ({ ...b, air: true })), ...THAN_TU_BOSSES.map((b) => ({ ...b, air: false }))];
  const byNpc = new Map(all.map((b) => [b.npcId, b]));
  const respawnAt = new Map(); // "line:npc" -> time
  const listed = (text) => new Set(String(text || '').split(',').filter(Boolean));
  const alive = (b, lineId) => !listed(cfg.loopBossAbsent).has(`${lineId}:${b.npcId}`) && clock.now() >= (respawnAt.get(`${lineId}:${b.npcId}`) || 0);
  const airborne = (ch) => !!server.scene.state(ch.id)?.airborne;
  // "line:npc" entries another fighter never leaves.
  const busy = (b, lineId) => listed(cfg.loopBossCamped).has(`${lineId}:${b.npcId}`);

  // Where a roaming boss is now: along its path at `airBossSpeed` (units per second of play).
  const placeOf = (b) => {
    if (!b.air) return { x: b.x, y: b.y };
    const pts = b.path;
    const legs = pts.map((p, i) => { const q = pts[(i + 1) % pts.length]; return { p, q, len: Math.hypot(q[0] - p[0], q[1] - p[1]) }; });
    const total = legs.reduce((s, l) => s + l.len, 0);
    let d = total > 0 ? ((clock.now() / server.scale(1000)) * cfg.airBossSpeed) % total : 0;
    for (const l of legs) {
      if (d <= l.len) { const f = l.len ? d / l.len : 0; return { x: Math.round(l.p[0] + (l.q[0] - l.p[0]) * f), y: Math.round(l.p[1] + (l.q[1] - l.p[1]) * f) }; }
      d -= l.len;
    }
    return { x: pts[0][0], y: pts[0][1] };
  };
  // The channel a Thần Tu child was taken on, while the character holds it.
  const thanTuLine = (ch, b) => { const q = ch.quests.get(b.questId); return q ? q.lineId ?? 0 : -1; };
  const visible = (ch, b, lineId) => {
    if (!alive(b, lineId) || ch.mapId !== b.mapId) return false;
    if (b.air) return airborne(ch);
    return thanTuLine(ch, b) === lineId;
  };

  const baseView = server.bossesInView;
  /** Boss NPCs a client sees near (x, y); `charId` tells whose eyes (flight, held children). */
  server.bossesInView = (lineId, mapId, x, y, charId) => {
    const out = baseView ? baseView(lineId, mapId, x, y) : [];
    const ch = server.characters.get(Number(charId));
    if (!ch) return out;
    for (const b of all) {
      if (b.mapId !== mapId || !visible(ch, b, lineId)) continue;
      const p = placeOf(b);
      if (Math.hypot(p.x - x, p.y - y) > cfg.npcRadius) continue;
      out.push({ id: instanceOf(b.npcId, lineId), instanceId: instanceOf(b.npcId, lineId), nid: b.npcId, templateId: b.npcId, name: b.name, x: p.x, y: p.y, layer: b.air ? 3 : 1, busy: busy(b, lineId) });
    }
    return out;
  };

  const byInstance = (inst) => {
    const n = Number(inst) - LOOP_BOSS_INSTANCE_BASE;
    const b = n > 0 ? byNpc.get(Math.floor(n / 10)) : null;
    return b ? { b, lineId: n % 10 } : null;
  };
  const click = (ctx, cmd) => {
    const { ch } = ctx;
    const hit = byInstance(ctx.args[0]);
    led.loopBossClicks[cmd] += 1;
    const refuse = (why) => { led.loopBossClickRefusals++; server.refuse(cmd, why, { npcId: Number(ctx.args[0]) }); return undefined; };
    if (!hit) return refuse('no such boss');
    const { b, lineId } = hit;
    const st = server.scene.state(ch.id);
    if (!st || st.battle) return refuse('busy');
    if (lineId !== server.lineOf(ch) || !visible(ch, b, lineId)) return refuse('boss absent');
    const p = placeOf(b);
    if (Math.hypot(ch.x - p.x, ch.y - p.y) > (b.air ? AIR_CLICK_DISTANCE : NPC_REACH)) { ch.conn?.push('notice', ['Khoảng cách quá xa']); return refuse('not near'); }
    // A ground boss answers only a character that has landed.
    if (!b.air && airborne(ch)) return refuse('in the air');
    if (busy(b, lineId)) { ch.conn?.push('notice', ['Boss đang chiến đấu']); return refuse('boss busy'); }
    ch.talkNpc = Number(ctx.args[0]);
    ch.talkAt = clock.now();
    led.loopBossDialogs++;
    ch.conn?.push('onList', [{ npcId: b.npcId, instanceId: ch.talkNpc, title: b.name, info: 'Kẻ nào dám quấy nhiễu ta?',
      rows: [{ func: 'bossTalk', label: 'Ngươi là ai?' }, { func: FIGHT_FUNC, label: 'Ta tìm ngươi đó, ra tay đi!' }, { func: LEAVE_FUNC, label: 'Ta chỉ đi ngang qua' }] }]);
    return undefined;
  };
  server.on('clickBoss', (ctx) => click(ctx, 'clickBoss'));
  const baseClick = server.handlers.get('clickNpc');
  server.on('clickNpc', (ctx) => (byInstance(ctx.args[0]) ? click(ctx, 'clickNpc') : baseClick.fn(ctx)));

  const baseScript = server.handlers.get('npcScript');
  server.on('npcScript', (ctx) => {
    const { ch } = ctx;
    const hit = byInstance(ch.talkNpc);
    if (!hit) {
      const r = baseScript ? baseScript.fn(ctx) : undefined;
      itemBossFight(ch);
      return r;
    }
    const func = String(ctx.args[0]);
    if (func === LEAVE_FUNC) { led.loopBossRetreats++; ch.talkNpc = 0; return { ok: true }; }
    if (func !== FIGHT_FUNC) return { ok: true };
    const { b, lineId } = hit;
    if (!visible(ch, b, lineId)) { server.refuse('npcScript', 'boss gone'); return { ok: false }; }
    if (!server.scene.startBattle(ch, [b.creature], `loopBoss:${b.npcId}`)) return { ok: false };
    led.loopBossBattles++;
    const battle = server.scene.state(ch.id).battle;
    battle.lose = !!cfg.loopBossStrong || b.level - ch.level > BOSS_WIN_GAP;
    battle.onEnd = (win) => {
      if (!win) { led.loopBossLosses++; return; }
      led.loopBossWins++;
      respawnAt.set(`${lineId}:${b.npcId}`, clock.now() + server.scale(cfg.bossRespawnMs));
    };
    ch.talkNpc = 0;
    return { ok: true };
  });

  // The item boss's fight (started by the quest-boss rules) drops its item while the quest is held.
  function itemBossFight(ch) {
    const battle = server.scene.state(ch.id)?.battle;
    if (!battle || battle.source !== `npc:${ITEM_BOSS.npcId}` || battle.itemBossSeen) return;
    battle.itemBossSeen = true;
    led.itemBossBattles++;
    const base = battle.onEnd;
    battle.onEnd = (win) => {
      base?.(win);
      if (!win || !ch.quests.has(ITEM_BOSS.questId) || !server.rng.chance(cfg.itemBossDropRate)) return;
      server.addItem(ch, ITEM_BOSS.itemId, 1);
      led.itemBossDrops++;
      server.pushBag(ch);
      server.questBook.refreshHeld(ch);
    };
  }
}
