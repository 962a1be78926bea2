// The match-board event "Đại Tiêu Trừ": the event window, the day's rounds (the first free,
// later ones and +8 moves at 100 gold), and a full 162-cell board resolved by the world's own
// rules: runs of three in the play area, 3×3 bombs, x2 cells, drops and refills from the queue.
// This file is the referee: it shares no code with the bot's move chooser.

import { NetError } from './connection.js';
import { createRng } from './rng.js';
import { serverDayKey } from './rules.js';

export const XCDS_ROUND_PRICE = 100;
export const XCDS_BUY_PRICE = 100;
export const XCDS_EXTRA_MOVES = 8;
export const XCDS_DAY_ROUNDS = 20;
export const CELLS = 162;
export const PLAY_FROM = 81;
const COLS = 9;
const COLOURS = 5;
const SPECIAL_CHANCE = 0.03;
// A cascade that keeps refilling into runs ends here; the real server has a cap as well.
const MAX_WAVES = 60;
const DAY_MS = 24 * 3600 * 1000;
export const CLOSED_STAGE_TEXT = 'Tầng này đã đóng, hãy chơi lại ván mới.';

const pad = (n) => String(n).padStart(2, '0');
/** Local "YYYY-MM-DD HH:MM:SS" of a time, the event's own stamp form. */
export function xcdsStamp(ms) {
  const d = new Date(ms);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`;
}

/** The event period around `now` for a scenario's `xcdsWindow`. */
export function eventPeriod(now, kind) {
  const span = (a, b) => ({ start: now + a, end: now + b, text: `${xcdsStamp(now + a)}-${xcdsStamp(now + b)}` });
  if (kind === 'before') return span(DAY_MS, 8 * DAY_MS);
  if (kind === 'after') return span(-8 * DAY_MS, -DAY_MS);
  if (kind === 'unparsable') return { start: -Infinity, end: Infinity, text: 'Sắp diễn ra' };
  return span(-DAY_MS, 7 * DAY_MS);
}

const rowOf = (i) => (i / COLS) | 0;
const colOf = (i) => i % COLS;
const coloured = (c) => !!c && c.type >= 0 && c.type < COLOURS;

/** Board rules on an array of 162 cells `{index, type, num, bomb}` (null = empty). */
export function createBoardRules(rng) {
  const newCell = (index) => {
    const r = rng.next();
    return { index, type: rng.int(0, COLOURS - 1), num: r < SPECIAL_CHANCE ? 2 : 1, bomb: r >= SPECIAL_CHANCE && r < 2 * SPECIAL_CHANCE };
  };
  const same = (cells, i, j) => coloured(cells[i]) && coloured(cells[j]) && cells[i].type === cells[j].type;

  // Every play-area cell that lies on a run of three or more of one colour.
  function runCells(cells) {
    const hit = new Set();
    for (let row = 9; row < 18; row++) {
      let start = row * COLS;
      for (let c = 1; c <= COLS; c++) {
        const i = row * COLS + c;
        if (c < COLS && same(cells, i, i - 1)) continue;
        if (i - start >= 3) for (let k = start; k < i; k++) hit.add(k);
        start = i;
      }
    }
    for (let col = 0; col < COLS; col++) {
      let start = PLAY_FROM + col;
      for (let row = 10; row <= 18; row++) {
        const i = row * COLS + col;
        if (row < 18 && same(cells, i, i - COLS)) continue;
        if ((i - start) / COLS >= 3) for (let k = start; k < i; k += COLS) hit.add(k);
        start = i;
      }
    }
    return hit;
  }

  const hasRun = (cells) => runCells(cells).size > 0;

  function swapped(cells, a, b) {
    const out = cells.slice();
    out[a] = cells[b];
    out[b] = cells[a];
    return out;
  }

  const adjacent = (a, b) => (Math.abs(a - b) === 1 && rowOf(a) === rowOf(b)) || Math.abs(a - b) === COLS;
  const inPlay = (i) => Number.isInteger(i) && i >= PLAY_FROM && i < CELLS;

  /**
   * A swap the game accepts: two neighbouring coloured play cells whose swap makes a run through
   * one of them. Two cells of one colour may swap when their marks differ.
   */
  function legalSwap(cells, a, b) {
    if (!inPlay(a) || !inPlay(b) || !adjacent(a, b) || !coloured(cells[a]) || !coloured(cells[b])) return false;
    const hit = runCells(swapped(cells, a, b));
    return hit.has(a) || hit.has(b);
  }

  function anyLegalSwap(cells) {
    for (let i = PLAY_FROM; i < CELLS; i++) {
      if (colOf(i) < COLS - 1 && legalSwap(cells, i, i + 1)) return true;
      if (i + COLS < CELLS && legalSwap(cells, i, i + COLS)) return true;
    }
    return false;
  }

  const reindex = (cells) => cells.map((c, i) => (c ? { ...c, index: i } : null));

  // A play area without runs, and (unless `dead`) with a move to make.
  function freshPlay(cells, { dead = false } = {}) {
    for (let tries = 0; tries < 200; tries++) {
      for (let i = PLAY_FROM; i < CELLS; i++) cells[i] = newCell(i);
      if (dead) {
        // Colours in a diagonal pattern of five never line up, and no single swap lines them up.
        for (let i = PLAY_FROM; i < CELLS; i++) cells[i] = { index: i, type: (colOf(i) + 2 * rowOf(i)) % COLOURS, num: 1, bomb: false };
        return cells;
      }
      for (let pass = 0; pass < 20 && hasRun(cells); pass++) {
        for (const i of runCells(cells)) cells[i] = { ...cells[i], type: rng.int(0, COLOURS - 1) };
      }
      if (!hasRun(cells) && anyLegalSwap(cells)) return cells;
    }
    return cells;
  }

  function newBoard({ dead = false } = {}) {
    const cells = [];
    for (let i = 0; i < PLAY_FROM; i++) cells.push(newCell(i));
    for (let i = PLAY_FROM; i < CELLS; i++) cells.push(null);
    return freshPlay(cells, { dead });
  }

  /**
   * Plays a legal swap: waves of runs (bombs clear their 3×3 play neighbourhood, x2 cells double
   * the wave), drops, and new cells at the top. Answers the waves and the board after them.
   */
  function play(cells, a, b) {
    let board = swapped(cells, a, b);
    const waves = [];
    for (let w = 0; w < MAX_WAVES; w++) {
      const hit = runCells(board);
      if (!hit.size) break;
      const queue = [...hit].filter((i) => board[i].bomb);
      const fired = new Set();
      while (queue.length) {
        const i = queue.shift();
        if (fired.has(i)) continue;
        fired.add(i);
        for (let dr = -1; dr <= 1; dr++) {
          for (let dc = -1; dc <= 1; dc++) {
            const r = rowOf(i) + dr;
            const c = colOf(i) + dc;
            if (r < 9 || r > 17 || c < 0 || c >= COLS) continue;
            const j = r * COLS + c;
            if (!board[j] || hit.has(j)) continue;
            hit.add(j);
            if (board[j].bomb) queue.push(j);
          }
        }
      }
      const removed = [...hit].sort((x, y) => x - y);
      const x2 = removed.filter((i) => board[i].num >= 2).length;
      const score = 3 * removed.length * 2 ** Math.min(x2, 12);
      for (const i of removed) board[i] = null;
      board = dropAndRefill(board);
      waves.push({ removed, score });
    }
    return { waves, board: reindex(board) };
  }

  function dropAndRefill(board) {
    const out = board.slice();
    for (let col = 0; col < COLS; col++) {
      const column = [];
      for (let row = 17; row >= 0; row--) if (out[row * COLS + col]) column.push(out[row * COLS + col]);
      for (let row = 17, k = 0; row >= 0; row--, k++) {
        const i = row * COLS + col;
        out[i] = k < column.length ? column[k] : newCell(i);
      }
    }
    return out;
  }

  return { newBoard, freshPlay, legalSwap, anyLegalSwap, hasRun, play, runCells, reindex };
}

/** Installs the event's messages on the server. */
export function installXcdsRules(server) {
  const { clock, cfg } = server;
  const rules = createBoardRules(createRng((Number(cfg.seed) || 1) * 7919 + 17));
  const period = eventPeriod(clock.now(), cfg.xcdsWindow);
  const awardTime = `${xcdsStamp(period.end === Infinity ? clock.now() : period.end)}-${xcdsStamp((period.end === Infinity ? clock.now() : period.end) + DAY_MS)}`;
  Object.assign(server.ledger, {
    xcdsDataRequests: 0, xcdsStarts: 0, xcdsStartRefusals: 0, xcdsMoveSends: 0, xcdsMoves: 0, xcdsIllegalMoves: 0,
    xcdsClosedMoves: 0, xcdsRefreshes: 0, xcdsBuys: 0, xcdsBuyRefusals: 0, xcdsRounds: 0, xcdsScore: [], xcdsGoldSpent: 0,
    xcdsDroppedPushes: 0, xcdsUnansweredEnds: 0, xcdsReversedSends: 0,
  });
  const led = server.ledger;
  let dropsLeft = cfg.faultSet.has('xcdsDropMove') ? 1 : 0;
  const noData = cfg.faultSet.has('xcdsNoData');
  const slowEnd = cfg.faultSet.has('xcdsSlowCall');

  function stateOf(ch) {
    const day = serverDayKey(clock.now());
    if (!ch.xcds) ch.xcds = { day, r: Math.max(0, Number(cfg.xcdsRoundsPlayed) || 0), hs: 0, point: 0, board: null };
    const st = ch.xcds;
    if (st.day !== day) { st.day = day; st.r = 0; if (st.board && st.board.state !== 2) st.board.state = 2; }
    return st;
  }
  const inPlay = (st) => !!st.board && st.board.state !== 2;
  const windowStatus = () => {
    const now = clock.now();
    if (now < period.start) return 'before';
    if (now > period.end) return 'after';
    return 'active';
  };
  const boardRecord = (b) => ({ state: b.state, score: b.score, leftNum: b.leftNum, data: rules.reindex(b.cells) });
  const record = (st) => {
    const rec = { flag: { r: st.r, hs: st.hs }, point: st.point, activeTime: period.text, awardTime };
    if (inPlay(st)) rec.data = boardRecord(st.board);
    return rec;
  };
  const notice = (ch, text) => ch.conn?.push('notice', [text]);
  const pushData = (ch) => ch.conn?.push('onXCDSGetData', [record(stateOf(ch))]);
  const spend = (ch, amount) => {
    const r = server.spendGold(ch, amount);
    if (r === 'ok') led.xcdsGoldSpent += amount;
    return r;
  };

  server.on('getXCDSData', ({ ch }) => {
    led.xcdsDataRequests++;
    if (noData) return;
    pushData(ch);
  });

  server.on('XCDSGetRank', () => {});

  server.on('XCDSStartNewRound', ({ ch }) => {
    const st = stateOf(ch);
    const refuse = (reason, text) => { led.xcdsStartRefusals++; server.refuse('XCDSStartNewRound', reason); notice(ch, text); };
    const w = windowStatus();
    if (w === 'before') return refuse('before', 'Sự kiện chưa mở');
    if (w === 'after') return refuse('after', 'Sự kiện đã kết thúc');
    if (st.r >= XCDS_DAY_ROUNDS) return refuse('limit', 'Đã hết lượt hôm nay');
    if (inPlay(st)) { server.refuse('XCDSStartNewRound', 'in play'); return undefined; }
    if (st.r >= 1) {
      // A paid round is charged from the raw message: no confirm box stands between.
      const paid = spend(ch, XCDS_ROUND_PRICE);
      if (paid === 'locked') return refuse('locked', 'Vàng đang khóa');
      if (paid === 'short') return refuse('short', 'Không đủ vàng');
    }
    st.r += 1;
    st.board = { state: 1, score: 0, leftNum: Math.max(1, Number(cfg.xcdsMoves) || 30), cells: rules.newBoard({ dead: !!cfg.xcdsDeadBoard }), bought: false };
    led.xcdsStarts++;
    pushData(ch);
    return undefined;
  });

  server.on('XCDSMoveBox', ({ ch, args }) => {
    led.xcdsMoveSends++;
    const st = stateOf(ch);
    const answer = (rec) => {
      if (rec.steps.length && dropsLeft > 0) { dropsLeft--; led.xcdsDroppedPushes++; return; }
      ch.conn?.push('onXCDSMoveBox', [rec]);
    };
    if (!inPlay(st)) {
      led.xcdsClosedMoves++;
      server.refuse('XCDSMoveBox', 'round closed');
      ch.conn?.push('alertInfo', [CLOSED_STAGE_TEXT]);
      return;
    }
    const b = st.board;
    const [hi, lo] = args.map(Number);
    // The game's client sends the higher index first; the server plays either order.
    if (hi < lo) led.xcdsReversedSends++;
    if (b.leftNum <= 0 || !rules.legalSwap(b.cells, lo, hi)) {
      led.xcdsIllegalMoves++;
      server.refuse('XCDSMoveBox', 'illegal swap', { hi, lo });
      answer({ flag: true, steps: [] });
      return;
    }
    const { waves, board } = rules.play(b.cells, lo, hi);
    b.cells = board;
    b.score += waves.reduce((n, w) => n + w.score, 0);
    b.leftNum -= 1;
    led.xcdsMoves++;
    answer({ flag: true, steps: [...waves, { score: b.score, data: rules.reindex(b.cells) }] });
    if (b.leftNum === 0) ch.conn?.push('onXCDSRoundEnd', []);
  });

  server.on('xcdsDiabetesBuy', ({ ch }) => {
    const st = stateOf(ch);
    const b = st.board;
    if (!inPlay(st) || b.bought || b.leftNum > 0) { led.xcdsBuyRefusals++; server.refuse('xcdsDiabetesBuy', 'not now'); return { num: 0 }; }
    const paid = spend(ch, XCDS_BUY_PRICE);
    if (paid !== 'ok') {
      led.xcdsBuyRefusals++;
      server.refuse('xcdsDiabetesBuy', paid);
      notice(ch, paid === 'locked' ? 'Vàng đang khóa' : 'Không đủ vàng');
      return { num: 0 };
    }
    b.bought = true;
    b.leftNum += XCDS_EXTRA_MOVES;
    led.xcdsBuys++;
    return { num: b.leftNum };
  });

  server.on('xcdsEndThisRound', ({ ch }) => {
    const st = stateOf(ch);
    let answer = { point: 0 };
    if (inPlay(st)) {
      const b = st.board;
      b.state = 2;
      st.point += Math.floor(b.score / 10);
      st.hs = Math.max(st.hs, b.score);
      led.xcdsRounds++;
      led.xcdsScore.push(b.score);
      answer = { point: st.point, flag: { hs: st.hs } };
    }
    if (slowEnd) { led.xcdsUnansweredEnds++; return new Promise(() => {}); }
    return answer;
  });

  server.on('XCDSRefresh', ({ ch }) => {
    const st = stateOf(ch);
    if (!inPlay(st) || st.board.leftNum <= 0) {
      server.refuse('XCDSRefresh', 'no moves');
      throw new NetError('Không còn lượt để làm mới', 'REFUSED');
    }
    const b = st.board;
    b.leftNum -= 1;
    rules.freshPlay(b.cells);
    b.cells = rules.reindex(b.cells);
    led.xcdsRefreshes++;
    return { data: boardRecord(b) };
  });
}
