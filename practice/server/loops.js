// Loop quests: a loop NPC starts a loop ("takeLoop") and hands its children one at a time;
// each child turned in counts one, the next follows after a short delay, the tenth completes
// the loop until its refresh time has passed; "loopRepaire" re-issues a lost child (unless the
// knob `loopRepairFails` makes the repair answer without curing).
// Refusals: not near the NPC, level, full book, refresh not elapsed, loop already held.

import { NPC_REACH, serverDayKey } from './rules.js';
import { LOOPS, LOOP_CHILDREN, THAN_TU_LOOP_ID, thanTuChildren } from './loop_data.js';

const dateText = (ms) => new Date(ms).toISOString().replace('T', ' ').slice(0, 19);
const parseDate = (text) => Date.parse(String(text).replace(' ', 'T') + 'Z');

export function installLoopRules(server) {
  const { clock, cfg, ledger } = server;
  Object.assign(ledger, { loopsTaken: 0, loopTakeRefusals: 0, loopChildrenDone: {}, loopRepairs: 0, loopCommands: {} });
  const count = (name) => { ledger.loopCommands[name] = (ledger.loopCommands[name] || 0) + 1; };
  const num = (loop) => (cfg.loopNum > 0 ? Math.min(cfg.loopNum, loop.num) : loop.num);
  const refreshOf = (loop) => (Number(cfg.loopRefresh) >= 0 ? Number(cfg.loopRefresh) : loop.refresh);
  const loopById = new Map(LOOPS.map((l) => [l.id, { ...l, refresh: refreshOf(l) }]));
  // The Thần Tu herb child of this world: which herb, and whether it comes first.
  const CHILDREN = { ...LOOP_CHILDREN, [THAN_TU_LOOP_ID]: thanTuChildren(Number(cfg.thanTuHerb) || undefined, cfg.thanTuHerbFirst > 0) };
  server.loopChildren = (loopId) => CHILDREN[loopId] || [];
  server.loopRows = () => LOOPS.map((l) => ({ ...l, num: num(l), refresh: refreshOf(l) }));

  const stateOf = (ch, id) => (ch.loops ||= {})[id] || null;
  const stateRow = (ch, id) => { const s = stateOf(ch, id); return s ? { qid: id, ...s } : null; };
  const pushState = (ch, id) => ch.conn?.push('loopState', [id, stateRow(ch, id)]);
  const childOf = (ch, loop) => [...ch.quests.values()].find((q) => CHILDREN[loop.id].some((c) => c.id === q.id)) || null;
  // A loop without a refresh time renews with the server's day.
  const refreshElapsed = (loop, s) => (loop.refresh > 0
    ? clock.now() >= parseDate(s.takeDate) + loop.refresh * 1000
    : serverDayKey(clock.now()) !== serverDayKey(parseDate(s.takeDate)));

  const baseSnapshot = server.snapshot;
  server.snapshot = (ch, sess) => ({ ...baseSnapshot(ch, sess), loops: LOOPS.map((l) => [l.id, stateRow(ch, l.id)]) });

  // Seeded old states: "old" = yesterday's finished loop, "flag" = finished flag with nothing done.
  for (const ch of server.characters.values()) {
    for (const l of LOOPS) {
      if (cfg.loopSeed === 'old') ch.loops = { ...(ch.loops || {}), [l.id]: { ft: num(l), finished: true, takeDate: dateText(clock.now() - ((refreshOf(l) > 0 ? refreshOf(l) : 86_400) + 60) * 1000) } };
      if (cfg.loopSeed === 'flag') ch.loops = { ...(ch.loops || {}), [l.id]: { ft: 0, finished: true, takeDate: dateText(clock.now() - 3600_000) } };
    }
  }

  function issue(ch, loop, ft, delay) {
    const t = CHILDREN[loop.id][ft];
    if (!t) return;
    clock.setTimeout(() => {
      const s = stateOf(ch, loop.id);
      if (!s || s.ft !== ft || childOf(ch, loop)) return;
      // The channel a child was handed on: the Ma Thần of Thần Tu stand only there.
      const q = { id: t.id, c: 0, k: [], kills: (t.kills || []).map(([cid, n]) => ({ creatureId: cid, num: n })), state: 1, takenAt: clock.now(), lineId: server.lineOf(ch) };
      ch.quests.set(t.id, q);
      server.questBook.refresh(ch, q);
      ch.conn?.push('questAdd', [server.questRowOf(q)]);
    }, delay);
  }

  server.on('takeLoop', ({ ch, args }) => {
    count('takeLoop');
    const loop = loopById.get(Number(args[0]));
    const npc = server.npcById.get(Number(args[1]));
    const refuse = (why) => { ledger.loopTakeRefusals++; server.refuse('takeLoop', why); ch.conn?.push('notice', [why]); return undefined; };
    if (!loop) return refuse('Không có vòng này.');
    if (!npc || npc.id !== loop.nid || npc.mapId !== ch.mapId || Math.hypot(ch.x - npc.x, ch.y - npc.y) > NPC_REACH) return refuse('Hãy tới gặp NPC nhận vòng.');
    if (ch.level < loop.minLevel) return refuse('Chưa đủ cấp nhận vòng.');
    if (ch.quests.size >= 25) return refuse('Sổ nhiệm vụ đã đầy.');
    const s = stateOf(ch, loop.id);
    if (s && !refreshElapsed(loop, s) && (s.ft > 0 || childOf(ch, loop))) {
      return refuse(s.ft >= num(loop) ? 'Hôm nay đã hoàn thành vòng này.' : 'Đang làm vòng này.');
    }
    ch.loops[loop.id] = { ft: 0, finished: false, takeDate: dateText(clock.now()) };
    ledger.loopsTaken++;
    pushState(ch, loop.id);
    issue(ch, loop, 0, Math.max(0, cfg.latencyMs));
    return undefined;
  });

  server.on('loopRepaire', ({ ch, args }) => {
    count('loopRepaire');
    const loop = loopById.get(Number(args[0]));
    const s = loop && stateOf(ch, loop.id);
    if (!s || s.ft <= 0 || s.ft >= num(loop) || childOf(ch, loop)) return { f: false };
    // A game whose repair does not cure: it answers, and the child stays lost.
    if (cfg.loopRepairFails) { server.refuse('loopRepaire', 'not repaired'); return { f: false }; }
    ledger.loopRepairs++;
    issue(ch, loop, s.ft, 0);
    return { f: true };
  });

  // A child turned in counts for its loop; the next one follows after the game's delay.
  const baseFinish = server.questBook.finish;
  server.questBook.finish = (ch, q, awardSel, finishNpc) => {
    const loop = LOOPS.find((l) => CHILDREN[l.id].some((c) => c.id === q.id));
    const res = baseFinish(ch, q, awardSel, finishNpc);
    if (!loop || !res?.f) return res;
    const s = stateOf(ch, loop.id);
    if (!s) return res;
    ch.finished.delete(q.id); // a child comes back in tomorrow's loop
    s.ft += 1;
    ledger.loopChildrenDone[loop.id] = (ledger.loopChildrenDone[loop.id] || 0) + 1;
    if (s.ft >= num(loop)) s.finished = true;
    else if (!cfg.loopNoNext) issue(ch, loop, s.ft, server.scale(cfg.loopNextDelayMs));
    pushState(ch, loop.id);
    return res;
  };
  server.loopDayKey = serverDayKey;
}
