// The Thần Tu envoy: a click opens its greeting ("onList": start, help, leave); starting asks a
// question ("onGetAnswer" { t, a, b, c, d }), arithmetic or from the bank; "selAnswer" [letter]
// answers it. Three right answers in a row give the certificate; a wrong one starts the count
// again with a new question.

import { NPC_REACH } from './rules.js';
import { createRng } from './rng.js';
import { ANSWER_BANK, THAN_TU_ANSWER_NPC_ID, THAN_TU_ANSWER_ITEM_ID } from './loop_data.js';

const LETTERS = ['A', 'B', 'C', 'D'];

export function installEnvoyRules(server) {
  const { cfg, ledger } = server;
  Object.assign(ledger, { envoyQuestions: 0, envoyRight: 0, envoyWrong: 0 });
  const rng = createRng((Number(cfg.seed) || 1) * 7919 + 29);
  const near = (ch) => {
    const n = server.npcById.get(THAN_TU_ANSWER_NPC_ID);
    return n && ch.mapId === n.mapId && Math.hypot(ch.x - n.x, ch.y - n.y) <= NPC_REACH;
  };

  function ask(ch) {
    const st = ch.envoy;
    // Every other question is arithmetic, written the game's way (no spaces).
    if (st.asked % 2 === 0) {
      const x = rng.int(10, 90);
      const y = rng.int(10, 90);
      const right = x + y;
      const opts = [right, right + rng.int(1, 9), right + 20 + rng.int(1, 9), right - rng.int(1, 9)];
      const order = [0, 1, 2, 3].sort(() => rng.next() - 0.5);
      st.right = LETTERS[order.indexOf(0)];
      const q = { t: `Hãy trả lời câu hỏi${x}+${y}=` };
      order.forEach((o, i) => { q[LETTERS[i].toLowerCase()] = String(opts[o]); });
      st.asked++;
      ledger.envoyQuestions++;
      ch.conn?.push('onGetAnswer', [q]);
      return;
    }
    const row = ANSWER_BANK[rng.int(0, ANSWER_BANK.length - 1)];
    st.right = row.r;
    st.asked++;
    ledger.envoyQuestions++;
    ch.conn?.push('onGetAnswer', [{ t: row.t, a: row.a, b: row.b, c: row.c, d: row.d }]);
  }

  const baseClick = server.handlers.get('clickNpc');
  server.on('clickNpc', (ctx) => {
    if (Number(ctx.args[0]) !== THAN_TU_ANSWER_NPC_ID) return baseClick.fn(ctx);
    const { ch } = ctx;
    if (!near(ch)) { server.refuse('clickNpc', 'not near', { npcId: THAN_TU_ANSWER_NPC_ID }); return undefined; }
    ch.talkNpc = THAN_TU_ANSWER_NPC_ID;
    ch.envoy = ch.envoy || { right: '', streak: 0, asked: 0 };
    ch.conn?.push('onList', [{
      npcId: THAN_TU_ANSWER_NPC_ID, title: 'Sứ Giả Thần Tu', info: 'Trả lời đúng 3 câu hỏi để nhận Chứng Nhận Tịnh Hóa',
      rows: [{ label: 'Bắt đầu trả lời', func: 'answer_start' }, { label: 'Hướng dẫn', func: 'answer_help' }, { label: 'Rời khỏi', func: 'close' }],
    }]);
    return undefined;
  });

  const baseScript = server.handlers.get('npcScript');
  server.on('npcScript', (ctx) => {
    const { ch } = ctx;
    const func = String(ctx.args[0] || '');
    if (ch.talkNpc !== THAN_TU_ANSWER_NPC_ID || !func.startsWith('answer_')) return baseScript ? baseScript.fn(ctx) : { ok: true };
    if (!near(ch)) { server.refuse('npcScript', 'envoy not near'); return { ok: false }; }
    if (func === 'answer_start') ask(ch);
    return { ok: true };
  });

  server.on('selAnswer', ({ ch, args }) => {
    const st = ch.envoy;
    if (!st || !st.right || !near(ch)) { server.refuse('selAnswer', 'no question'); return undefined; }
    const ok = String(args[0] || '').toUpperCase() === st.right;
    st.right = '';
    if (!ok) { ledger.envoyWrong++; st.streak = 0; ask(ch); return undefined; }
    ledger.envoyRight++;
    st.streak++;
    if (st.streak >= 3) {
      st.streak = 0;
      server.addItem(ch, THAN_TU_ANSWER_ITEM_ID, 1);
      server.pushBag(ch);
      server.questBook.refreshHeld(ch);
      return undefined;
    }
    ask(ch);
    return undefined;
  });
}
