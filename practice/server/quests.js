// The quest rules: the bounty board (reads, takes, redraws with flags, the daily cap), the
// quest book, kills that advance kill quests, and turn-ins with their pacing.

import { NetError } from './connection.js';
import { NPC_REACH, serverDayKey } from './rules.js';
import {
  QUEST_TEMPLATES, questTemplateById, ST_CAN_FINISH, ST_ACCEPTED, MAX_QUEST_NUM, CALLBOARD_NPC_ID, ITEM_CALLBOARD, AWARDS,
} from './data.js';

export const BOARD_READ_GAP_MS = 500;
export const FINISH_GAP_MS = 1000;
export const NPC_TALK_KEEP_MS = 60000;

export function installQuestRules(server) {
  const { clock, cfg, rng } = server;
  const led = server.ledger;
  const plainPool = cfg.questIds.length ? QUEST_TEMPLATES.filter((t) => cfg.questIds.includes(t.id)) : QUEST_TEMPLATES.filter((t) => !t.designated);
  // The designated stone quests join the board with their rare weights.
  const wanted = cfg.designatedIdList || [];
  const designatedPool = cfg.designatedWeight > 0
    ? QUEST_TEMPLATES.filter((t) => t.designated && !plainPool.includes(t) && (!wanted.length || wanted.includes(t.id)))
      .map((t) => ({ ...t, weight: (t.weight || 1) * cfg.designatedWeight }))
    : [];
  const pool = [...plainPool, ...designatedPool];

  // A board never offers a quest the character already holds.
  function drawBoard(grade, ch) {
    const entries = {};
    const left = pool.filter((t) => !ch?.quests.has(t.id));
    for (let i = 1; i <= cfg.boardSize && left.length; i++) {
      const total = left.reduce((n, t) => n + (t.weight || 1), 0);
      let r = rng.next() * total;
      let idx = 0;
      while (idx < left.length - 1 && (r -= left[idx].weight || 1) >= 0) idx++;
      const t = left.splice(idx, 1)[0];
      const k = (t.kills || []).map(([, lo, hi]) => Math.max(1, Math.round(rng.int(lo, hi) * cfg.killScale)));
      entries[String(i)] = { id: t.id, c: grade > 0 ? grade : rng.int(1, 5), k };
    }
    return { entries };
  }

  function syncDay(ch) {
    const day = serverDayKey(clock.now());
    if (ch.redrawDay !== day) { ch.redrawDay = day; ch.redraws = 0; }
  }

  function nearNpc(ch, npcId) {
    const npc = server.npcById.get(npcId);
    return !!npc && npc.mapId === ch.mapId && Math.hypot(ch.x - npc.x, ch.y - npc.y) <= NPC_REACH;
  }

  function boardReachable(ch) {
    if (cfg.remoteBoard) return true;
    if (nearNpc(ch, CALLBOARD_NPC_ID)) return true;
    return ch.talkNpc === CALLBOARD_NPC_ID && clock.now() - ch.talkAt <= NPC_TALK_KEEP_MS && ch.mapId === server.npcById.get(CALLBOARD_NPC_ID).mapId;
  }

  // Board reads are paced by the server: a second one within 500 ms is refused outright.
  function boardGate(ch, name) {
    const now = clock.now();
    if (now - ch.boardReadAt < BOARD_READ_GAP_MS) {
      led.boardRefusals++;
      server.refuse(name, 'pacing');
      throw new NetError(`${name} sent again within 500 ms`, 'RATE_LIMIT');
    }
    if (cfg.faultSet.has('ratelimit') && rng.chance(cfg.rateLimitRate)) {
      led.boardRefusals++;
      server.refuse(name, 'rate limit fault');
      throw new NetError('server busy: rate limit, try again later', 'RATE_LIMIT');
    }
    ch.boardReadAt = now;
  }

  const boardAnswer = (ch) => {
    const data = {};
    for (const [key, raw] of Object.entries(ch.board.entries)) data[key] = raw ? { ...raw, k: raw.k.slice() } : '';
    return { f: true, data, n: ch.redraws, t: 0 };
  };

  server.on('initCB', ({ ch }) => {
    boardGate(ch, 'initCB');
    syncDay(ch);
    if (!boardReachable(ch)) {
      server.refuse('initCB', 'far from board');
      return { f: false, data: {}, n: ch.redraws, t: 3, msg: 'Hãy tới gần Bảng Nhiệm Vụ Treo Thưởng.' };
    }
    if (!ch.board) ch.board = drawBoard(0, ch);
    led.boardReads++;
    return boardAnswer(ch);
  });

  server.on('initCBByItem', ({ ch, args }) => {
    boardGate(ch, 'initCBByItem');
    syncDay(ch);
    const index = Number(args[0]);
    const flag = ITEM_CALLBOARD[index];
    if (!flag) return { f: false, data: {}, n: ch.redraws, t: 4, msg: 'Lệnh Kỳ không hợp lệ.' };
    if (!boardReachable(ch)) {
      server.refuse('initCBByItem', 'far from board');
      return { f: false, data: {}, n: ch.redraws, t: 3, msg: 'Hãy tới gần Bảng Nhiệm Vụ Treo Thưởng.' };
    }
    if (ch.redraws >= cfg.dailyCap) {
      server.refuse('initCBByItem', 'daily cap');
      return { f: false, data: {}, n: ch.redraws, t: 1, msg: 'Hôm nay đã hết lượt làm mới bảng.' };
    }
    if (!server.removeItem(ch, flag, 1)) {
      server.refuse('initCBByItem', 'no flag');
      return { f: false, data: {}, n: ch.redraws, t: 2, msg: 'Không đủ Lệnh Kỳ.' };
    }
    server.pushBag(ch);
    led.flagsSpent[flag] = (led.flagsSpent[flag] || 0) + 1;
    led.redraws++;
    ch.redraws++;
    ch.board = drawBoard(index, ch);
    return boardAnswer(ch);
  });

  server.on('takeCBQuest', ({ ch, args }) => {
    const key = String(args[0]);
    const refuse = (msg) => { led.takeRefusals++; server.refuse('takeCBQuest', msg); return { f: false, msg }; };
    if (!ch.board || !boardReachable(ch)) return refuse('Hãy mở Bảng Nhiệm Vụ Treo Thưởng trước.');
    const raw = ch.board.entries[key];
    if (!raw) return refuse('Nhiệm vụ này không còn trên bảng.');
    if (ch.quests.size >= MAX_QUEST_NUM) return refuse('Sổ nhiệm vụ đã đầy.');
    if (ch.quests.has(raw.id)) return refuse('Đã nhận nhiệm vụ này rồi.');
    const t = questTemplateById.get(raw.id);
    const q = {
      id: raw.id, c: raw.c, k: raw.k.slice(),
      kills: (t.kills || []).map(([cid], i) => ({ creatureId: cid, num: raw.k[i] })),
      state: ST_ACCEPTED, takenAt: clock.now(),
    };
    ch.quests.set(q.id, q);
    ch.board.entries[key] = '';
    refreshState(ch, q);
    led.questsTaken++;
    ch.conn?.push('questAdd', [questRow(q)]);
    return { f: true };
  });

  server.on('questList', ({ ch }) => {
    for (const q of ch.quests.values()) refreshState(ch, q);
    return { f: true, list: server.questRows(ch) };
  });

  server.on('finishQuest', ({ ch, args }) => {
    const now = clock.now();
    if (now - ch.lastFinishAt < FINISH_GAP_MS) {
      led.finishRefusals++;
      server.refuse('finishQuest', 'pacing');
      throw new NetError('finishQuest sent again within 1000 ms', 'RATE_LIMIT');
    }
    ch.lastFinishAt = now;
    const [id, awardSel, finishNpc] = args.map(Number);
    const q = ch.quests.get(id);
    const refuse = (msg) => { led.finishRefusals++; server.refuse('finishQuest', msg, { questId: id }); return { f: false, msg }; };
    if (!q) return refuse('Không có nhiệm vụ này.');
    if (!questTemplateById.has(q.id)) {
      if (cfg.faultSet.has('unconfirmed') && rng.chance(cfg.unconfirmedRate)) { led.unconfirmedTurnIns++; return { f: true }; }
      return server.questBook.finish(ch, q, awardSel, Number.isFinite(finishNpc) ? finishNpc : 0);
    }
    const t = questTemplateById.get(q.id);
    refreshState(ch, q);
    if (q.state !== ST_CAN_FINISH) return refuse('Nhiệm vụ chưa hoàn thành.');
    if (finishNpc && finishNpc !== t.finishNpc) return refuse('Sai NPC trả nhiệm vụ.');
    // A quest without a finish NPC (id -1) is turned in wherever the character stands.
    const remote = t.finishNpc > 0 && !nearNpc(ch, t.finishNpc);
    if (remote && !cfg.remoteFinish) return refuse('Hãy tới gặp NPC trả nhiệm vụ.');
    if (t.awardChoice && !(awardSel >= 1 && awardSel <= AWARDS.choice.length)) return refuse('Hãy chọn phần thưởng.');
    if (cfg.faultSet.has('unconfirmed') && rng.chance(cfg.unconfirmedRate)) {
      // The answer says yes but nothing happens: the quest stays in the book.
      led.unconfirmedTurnIns++;
      return { f: true };
    }
    if (t.item && !server.removeItem(ch, t.item[0], t.item[1])) return refuse('Không đủ vật phẩm.');
    ch.quests.delete(id);
    led.questsTurnedIn++;
    if (remote) led.remoteTurnIns++;
    const award = t.awardChoice ? [AWARDS.choice[awardSel - 1]] : AWARDS.normal;
    for (const a of award) server.addItem(ch, a.itemId, a.num);
    ch.money += 500 * q.c;
    server.pushBag(ch);
    server.pushWallet(ch);
    ch.conn?.push('questRemove', [id]);
    return { f: true };
  });

  function refreshState(ch, q) {
    const t = questTemplateById.get(q.id);
    if (!t) { server.questBook?.refresh(ch, q); return; }
    let done;
    if (t.item) done = server.itemCount(ch, t.item[0]) >= t.item[1];
    else done = q.kills.every((k) => k.num <= 0);
    q.state = done ? ST_CAN_FINISH : ST_ACCEPTED;
  }

  server.questRows = (ch) => [...ch.quests.values()].map(questRow);
  server.questRowOf = questRow;

  server.quests = {
    drawBoard,
    noteKill(ch, creatureId) {
      for (const q of ch.quests.values()) {
        let changed = false;
        for (const k of q.kills) {
          if (k.creatureId === creatureId && k.num > 0) { k.num--; changed = true; break; }
        }
        if (changed) {
          refreshState(ch, q);
          ch.conn?.push('questUpdate', [questRow(q)]);
        }
      }
      server.questBook?.rollDrops(ch, creatureId);
    },
  };
}

function questRow(q) {
  return { id: q.id, c: q.c, k: q.k.slice(), questKill: q.kills.map((k) => ({ ...k })), state: q.state };
}
