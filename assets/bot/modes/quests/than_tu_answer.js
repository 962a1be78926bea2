// The Thần Tu envoy's three questions: arithmetic read from the question, else the game's
// answer table; the greeting's start row; counts of answers given, never assumed right.
import { foldText, isFn, isObj, numOf, safeGet } from '../../services/util.js';
import { claimHost, markHost } from '../../services/hooks.js';
import { qidOf } from './quest_rules.js';

export const THAN_TU_ANSWER_NPC_ID = 2333;
export const THAN_TU_ANSWER_ITEM_ID = 5261;
const LETTERS = ['A', 'B', 'C', 'D'];
const ANSWERS_MAX = 6;
const CLICKS_MAX = 5;
const CLICK_WAIT_MS = 6000;
const SAME_QUESTION_MS = 15000;
const BUFFER_MS = 180_000;
const BANK_RETRY_MS = 60_000;
const MARKER = '__bountyThanTuAnswerHooked';
const OWNER = '__bountyThanTuAnswerOwner';

const stripTags = (t) => String(t ?? '').replace(/<[^>]*>/g, ' ');
// "1.250" is 1250 (a dot before exactly three digits separates thousands); "," is a decimal point.
const normNumbers = (t) => t.replace(/(\d)\.(?=\d{3}(?!\d))/g, '$1').replace(/(\d),(\d)/g, '$1.$2');

function tokenize(expr) {
  const out = [];
  const re = /\s*(\d+(?:\.\d+)?|[-+*/()])/y;
  let m;
  let i = 0;
  while (i < expr.length) {
    re.lastIndex = i;
    m = re.exec(expr);
    if (!m) return null;
    out.push(m[1]);
    i = re.lastIndex;
    while (i < expr.length && expr[i] === ' ') i++;
  }
  return out;
}
function evaluate(tokens) {
  let p = 0;
  const peek = () => tokens[p];
  const factor = () => {
    const t = tokens[p++];
    if (t === '-') return -factor();
    if (t === '+') return factor();
    if (t === '(') { const v = sum(); if (tokens[p++] !== ')') throw new Error('paren'); return v; }
    if (t !== undefined && /^\d/.test(t)) return Number(t);
    throw new Error('token');
  };
  const product = () => { let v = factor(); while (peek() === '*' || peek() === '/') { const op = tokens[p++]; const r = factor(); v = op === '*' ? v * r : v / r; } return v; };
  const sum = () => { let v = product(); while (peek() === '+' || peek() === '-') { const op = tokens[p++]; const r = product(); v = op === '+' ? v + r : v - r; } return v; };
  const v = sum();
  if (p !== tokens.length || !Number.isFinite(v)) throw new Error('rest');
  return v;
}

// The first run of at least two numbers joined by an operator; "x" is a multiplication only
// between digits, so words like "xin" never count.
export function thanTuMathValue(text) {
  let t = normNumbers(stripTags(text)).replace(/[×]/g, '*').replace(/÷/g, '/').replace(/[−–—]/g, '-');
  t = t.replace(/(\d)\s*[xX]\s*(?=[\d(])/g, '$1*');
  const re = /[(\s]*[-+]?\s*\(?\s*\d+(?:\.\d+)?(?:\s*\)?\s*[-+*/]\s*\(?\s*[-+]?\s*\d+(?:\.\d+)?\s*\)*)+/g;
  for (const m of t.matchAll(re)) {
    const expr = m[0].trim();
    const tokens = tokenize(expr);
    if (!tokens) continue;
    // Balance stray parentheses at the edges of the match.
    let open = tokens.filter((x) => x === '(').length - tokens.filter((x) => x === ')').length;
    while (open > 0 && tokens[0] === '(') { tokens.shift(); open--; }
    while (open < 0 && tokens[tokens.length - 1] === ')') { tokens.pop(); open++; }
    try { return evaluate(tokens); } catch { /* the next run */ }
  }
  return null;
}
const optionNumber = (o) => {
  const m = /-?\d+(?:\.\d+)?/.exec(normNumbers(stripTags(o)));
  return m ? Number(m[0]) : NaN;
};
export function thanTuMathPick(text, options) {
  const v = thanTuMathValue(text);
  if (v === null) return -1;
  let best = -1;
  let diff = Infinity;
  (options || []).forEach((o, i) => { const d = Math.abs(optionNumber(o) - v); if (d < diff) { diff = d; best = i; } });
  return diff < 0.001 ? best : -1;
}

export function install(bot) {
  const now = () => bot.clock.now();
  bot.thanTuMathPick = thanTuMathPick;
  bot.thanTuBank = { rows: null, triedAt: -1e15 };
  const st = () => (bot.otherQuestState.thanTuAnswer ||= { questId: 0, active: false, question: null, answered: 0, clickedAt: 0, clicks: 0, lastQuestionKey: '', answeredAt: 0, lastDialogAt: 0, startedAt: 0 });

  bot.thanTuAnswerHook = (ws) => {
    bot.ensureNpcDialogHooks(ws);
    const net = safeGet(safeGet(ws, 'game'), 'net');
    if (!claimHost(bot, net, OWNER, MARKER) || !isFn(safeGet(net, 'onPush'))) return;
    try {
      net.onPush('onGetAnswer', ([raw]) => { const b = safeGet(net, OWNER) || bot; b.thanTuLastQuestion = { data: raw, at: b.clock.now() }; });
    } catch { return; }
    markHost(net, MARKER);
  };

  // The game's answer table, read from the templates; an empty read is tried again a minute later.
  bot.thanTuAnswerBank = (ws, logs) => {
    const b = bot.thanTuBank;
    if (b.rows && b.rows.length) return b.rows;
    if (now() - b.triedAt < BANK_RETRY_MS) return b.rows || [];
    b.triedAt = now();
    const ui = safeGet(ws, 'ui');
    let raw = safeGet(safeGet(ui, 'templatesShared'), 'answer') || safeGet(safeGet(safeGet(safeGet(ws, 'game'), 'data'), 'templates'), 'answer');
    if (!raw && isFn(safeGet(ui, 'table'))) { try { raw = ui.table('answer'); } catch { raw = null; } }
    const rows = (Array.isArray(raw) ? raw : isObj(raw) ? Object.values(raw) : []).filter((r) => isObj(r) && r.t);
    b.rows = rows;
    if (rows.length) logs.push(`🪷 [Thần Tu] Đã đồng bộ ngân hàng câu hỏi answer: ${rows.length} câu.`);
    return rows;
  };

  bot.thanTuPickAnswer = (ws, logs, text, options) => {
    const math = thanTuMathPick(text, options);
    if (math >= 0) return math;
    const q = foldText(stripTags(text));
    const bank = bot.thanTuAnswerBank(ws, logs);
    const row = bank.find((r) => foldText(r.t) === q) || bank.find((r) => { const t = foldText(r.t); return t && (q.includes(t) || t.includes(q)); });
    if (!row) return -1;
    const folded = options.map((o) => foldText(stripTags(o)));
    const r = String(row.r ?? '').trim().toUpperCase();
    const li = LETTERS.indexOf(r);
    if (li >= 0) {
      const want = foldText(row[r.toLowerCase()]);
      const at = folded.indexOf(want);
      return at >= 0 ? at : li < options.length ? li : -1;
    }
    return folded.indexOf(foldText(row.r));
  };

  const hasItem = (ws) => bot.bagStackSum(ws, THAN_TU_ANSWER_ITEM_ID) > 0;
  const R = (phase, extra) => bot.questResult(phase, extra);

  bot.handleThanTuAnswer = async (ws, cfg, logs, q, label) => {
    bot.thanTuAnswerHook(ws);
    const a = st();
    const qid = qidOf(q);
    if (a.questId !== qid) {
      Object.assign(a, { questId: qid, active: true, question: null, answered: 0, clickedAt: 0, clicks: 0, lastQuestionKey: '', answeredAt: 0, lastDialogAt: 0, startedAt: now() });
      logs.push(`🪷 [${label}] Nhiệm vụ trả lời câu hỏi: về Sứ Giả Thần Tu (NID 2333) tại Quyến Cố Thành, trả lời đúng 3 câu lấy Chứng Nhận Tịnh Hóa.`);
    }
    if (safeGet(ws, 'inBattle')) {
      bot.ensureAutoCombat(ws, logs, '⚔️ [Thần Tu] Bật Auto đánh quái chen ngang, hết trận trả lời câu hỏi tiếp.');
      return R(`[${label}] ⚔️ Đang đánh quái chen ngang, hết trận trả lời câu hỏi tiếp`);
    }
    if (a.answered >= ANSWERS_MAX && !hasItem(ws)) {
      return bot.otherQuestStop(`than-tu-answer-many:${qid}`, `[${label}] Đã trả lời ${a.answered} câu nhưng chưa nhận được Chứng Nhận Tịnh Hóa. Dừng chẩn đoán để không trả lời mò mãi.`, logs, label);
    }
    const pushed = bot.thanTuLastQuestion;
    if (pushed && now() - pushed.at < BUFFER_MS && pushed.at > a.answeredAt && pushed.at >= a.startedAt) {
      const d = pushed.data || {};
      const text = String(d.t ?? d.title ?? d.question ?? '');
      const options = ['a', 'b', 'c', 'd'].map((k) => String(d[k] ?? ''));
      while (options.length && !options[options.length - 1]) options.pop();
      const qkey = `${text}|${options.join('|')}`;
      if (qkey !== a.lastQuestionKey || now() - a.answeredAt > SAME_QUESTION_MS) {
        const pick = bot.thanTuPickAnswer(ws, logs, text, options);
        if (pick < 0) {
          return bot.otherQuestStop(`than-tu-answer-unknown:${qid}:${text.slice(0, 60)}`, `[${label}] Không tra/tính được đáp án đúng cho câu hỏi: "${text}" | phương án: ${options.map((o, i) => `${LETTERS[i]}. ${o}`).join(' ')}. Dừng chẩn đoán không đoán mò; gửi nguyên văn câu hỏi + phương án để bổ sung ngân hàng.`, logs, label);
        }
        a.answered++;
        a.lastQuestionKey = qkey;
        a.answeredAt = now();
        logs.push(`🪷 [${label}] Câu ${a.answered}/3: "${text}" -> chọn ${LETTERS[pick]}. ${options[pick]}`);
        const game = safeGet(ws, 'game');
        try {
          if (isFn(safeGet(game, 'ask'))) game.ask('selAnswer', [LETTERS[pick]]);
          else game.net.notify('selAnswer', [LETTERS[pick]]);
        } catch { /* a new click follows */ }
        return R(`[${label}] 🪷 Đã trả lời câu ${a.answered}/3, chờ câu tiếp/vật phẩm...`);
      }
    }
    let dialog = bot.npcDialogSince(Math.max(a.clickedAt, a.lastDialogAt + 1));
    // Another NPC's dialog (a herb picked just before, say) is never the envoy's.
    const dnpc = dialog ? numOf(dialog.npcId) : 0;
    if (dnpc > 0 && dnpc !== THAN_TU_ANSWER_NPC_ID && !bot.liveNpcRows(ws).some((n) => n.instance === dnpc && n.nid === THAN_TU_ANSWER_NPC_ID)) {
      a.lastDialogAt = Math.max(a.lastDialogAt, dialog.at);
      dialog = null;
    }
    if (dialog && dialog.at > a.lastDialogAt && now() - dialog.at < BUFFER_MS) {
      a.lastDialogAt = dialog.at;
      const rows = dialog.rows.filter((r) => !/rời khỏi|hủy|đóng|bỏ qua/i.test(r.label));
      const info = stripTags(dialog.info).replace(/\s+/g, ' ').trim();
      const isQuestion = rows.length >= 2 && (/trả lời câu hỏi|câu hỏi/i.test(info) || thanTuMathPick(info, rows.map((r) => r.label)) >= 0);
      const pick = isQuestion ? bot.thanTuPickAnswer(ws, logs, info, rows.map((r) => r.label)) : -1;
      if (pick >= 0) {
        a.answered++;
        logs.push(`🪷 [${label}] Câu ${a.answered}/3: "${info}" -> chọn "${rows[pick].label}".`);
        try { bot.runNpcScript(ws, rows[pick].func); } catch (err) { logs.push(`⚠️ [${label}] Chọn đáp án lỗi: ${err && err.message ? err.message : err}`); a.clickedAt = 0; }
        return R(`[${label}] 🪷 Đã trả lời câu ${a.answered}/3, chờ câu tiếp/vật phẩm...`);
      }
      // Not an answerable question (the greeting, say): the start row opens the questions.
      const start = rows.find((r) => /trả lời|câu hỏi|thần tu|tịnh hóa|bắt đầu|đồng ý/i.test(r.label)) || (rows.length === 1 ? rows[0] : null);
      if (!start) {
        if (isQuestion) {
          return bot.otherQuestStop(`than-tu-answer-unknown:${qid}:${info.slice(0, 60)}`, `[${label}] Không tra/tính được đáp án đúng cho câu hỏi: "${info}" | phương án: ${rows.map((r) => r.label).join(', ')}. Dừng chẩn đoán không đoán mò; gửi nguyên văn câu hỏi + phương án để bổ sung ngân hàng.`, logs, label);
        }
        return bot.otherQuestStop(`than-tu-answer-dialog:${qid}`, `[${label}] Dialog Sứ Giả Thần Tu không có dòng bắt đầu trả lời câu hỏi (các dòng: ${dialog.rows.map((r) => `"${r.label}"`).join(', ')}).`, logs, label);
      }
      logs.push(`🪷 [${label}] Chọn "${start.label}" ở dialog Sứ Giả Thần Tu để bắt đầu trả lời 3 câu hỏi.`);
      try { bot.runNpcScript(ws, start.func); } catch { a.clickedAt = 0; }
      return R(`[${label}] 🪷 Đang mở câu hỏi của Sứ Giả Thần Tu...`);
    }
    const go = await bot.goNearNpc(ws, THAN_TU_ANSWER_NPC_ID, logs, { purpose: 'answer', purposeText: 'đi gặp Sứ Giả Thần Tu trả lời câu hỏi', npcName: 'Sứ Giả Thần Tu', fallbackMapId: 30 });
    if (!go.ready) return R(`[${label}] ${go.status}`);
    if (now() - a.clickedAt < CLICK_WAIT_MS) return R(`[${label}] 🪷 Đang chờ dialog/câu hỏi của Sứ Giả Thần Tu (đã trả lời ${a.answered} câu)...`);
    if (a.clicks >= CLICKS_MAX) {
      return bot.otherQuestStop(`than-tu-answer-noclick:${qid}`, `[${label}] Đã click Sứ Giả Thần Tu ${a.clicks} lần nhưng chưa mở được dialog/câu hỏi. Dừng chẩn đoán.`, logs, label);
    }
    a.clicks++;
    a.clickedAt = now();
    const live = bot.liveNpcRows(ws).find((n) => n.nid === THAN_TU_ANSWER_NPC_ID);
    try { ws.game.net.notify('clickNpc', [live ? live.instance : THAN_TU_ANSWER_NPC_ID]); } catch { /* counted */ }
    logs.push(`🪷 [${label}] Hạ cánh click Sứ Giả Thần Tu (lần ${a.clicks}/5), chờ dialog trả lời câu hỏi.`);
    return R(`[${label}] 🪷 Đang chờ dialog/câu hỏi của Sứ Giả Thần Tu (đã trả lời ${a.answered} câu)...`);
  };
  void numOf;
}
