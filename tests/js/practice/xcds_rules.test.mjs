import test from 'node:test';
import assert from 'node:assert/strict';
import { enterWorld } from './helpers.mjs';
import { createBoardRules, CELLS, PLAY_FROM } from '../../../practice/server/xcds.js';
import { createRng } from '../../../practice/server/rng.js';

// A play area filled from a 9×9 picture of colours (rows top to bottom), queue rows coloured
// in a pattern that never lines up, so every point comes from the cells the test placed.
function boardOf(rows, specials = {}) {
  const cells = [];
  for (let i = 0; i < PLAY_FROM; i++) cells.push({ index: i, type: (i % 9 + 2 * Math.floor(i / 9)) % 5, num: 1, bomb: false });
  rows.forEach((row, r) => [...row].forEach((ch, c) => {
    const i = PLAY_FROM + r * 9 + c;
    cells[i] = { index: i, type: Number(ch), num: 1, bomb: false, ...(specials[i] || {}) };
  }));
  return cells;
}
// Diagonal colours: no run anywhere and no swap that makes one.
const DEAD = Array.from({ length: 9 }, (_, r) => Array.from({ length: 9 }, (_, c) => (c + 2 * (r + 9)) % 5).join(''));

test('board rules: runs, x2 doubling, bombs, drops from the queue and new cells on top', () => {
  const rules = createBoardRules(createRng(5));
  // Row 17 (bottom) reads 0 0 1 0: swapping columns 2 and 3 lines up 0 0 0.
  const rows = DEAD.slice();
  rows[8] = '001023412';
  const cells = boardOf(rows);
  const a = PLAY_FROM + 72 + 2;
  const b = PLAY_FROM + 72 + 3;
  assert.equal(rules.legalSwap(cells, a, b), true);
  assert.equal(rules.legalSwap(cells, a, a + 2), false, 'not neighbours');
  assert.equal(rules.legalSwap(cells, a - 9, a), false, 'no run after the swap');
  assert.equal(rules.legalSwap(cells, 72, 81), false, 'a queue cell is never swapped');
  const plain = rules.play(cells, a, b);
  assert.deepEqual(plain.waves[0], { removed: [153, 154, 155], score: 9 });
  // The column above fell by one: the old row 16 cell now sits in row 17, and the top queue
  // cell of each column is a new cell.
  assert.equal(plain.board[153].type, cells[144].type);
  assert.equal(plain.board[9].type, cells[0].type);
  assert.equal(plain.board.length, CELLS);
  plain.board.forEach((c, i) => assert.equal(c.index, i));

  const x2 = rules.play(boardOf(rows, { 153: { num: 2 }, 154: { num: 2 } }), a, b);
  assert.equal(x2.waves[0].score, 3 * 3 * 4, 'two x2 cells quadruple the wave');
  const bomb = rules.play(boardOf(rows, { 153: { bomb: true } }), a, b);
  assert.deepEqual(bomb.waves[0].removed, [144, 145, 153, 154, 155],
    'the bomb in the corner column clears what of its 3×3 neighbourhood lies on the board');
  assert.equal(bomb.waves[0].score, 3 * 5);
});

test('a new round board has no run and a move; the dead-board knob has none; refresh makes a live one', () => {
  const rules = createBoardRules(createRng(9));
  for (let i = 0; i < 20; i++) {
    const b = rules.newBoard();
    assert.equal(rules.hasRun(b), false);
    assert.equal(rules.anyLegalSwap(b), true);
    assert.ok(b.every((c, j) => c && c.index === j && c.type >= 0 && c.type <= 4 && (c.num === 1 || c.num === 2)));
  }
  const dead = rules.newBoard({ dead: true });
  assert.equal(rules.anyLegalSwap(dead), false);
  assert.equal(rules.anyLegalSwap(rules.freshPlay(dead)), true);
});

test('the event messages: free first round, paid rounds, refusals, purchase once, closing', async () => {
  const w = await enterWorld({ xcdsMoves: 2, gold: 150, xcdsRoundsPlayed: 0 });
  const { ws, ch, server, clock, settle } = w;
  const led = server.ledger;
  const data = [];
  const moves = [];
  let roundEnds = 0;
  ws.net.onPush('onXCDSGetData', ([rec]) => data.push(rec));
  ws.net.onPush('onXCDSMoveBox', ([rec]) => moves.push(rec));
  ws.net.onPush('onXCDSRoundEnd', () => { roundEnds += 1; });
  const tick = () => clock.advance(200);

  ws.net.notify('getXCDSData', []);
  await tick();
  assert.equal(data.length, 1);
  assert.deepEqual(data[0].flag, { r: 0, hs: 0 });
  assert.equal(data[0].data, undefined, 'no board before a round');
  assert.match(data[0].activeTime, /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d-\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);

  ch.goldLocked = true;
  ws.net.notify('XCDSStartNewRound', []);
  await tick();
  assert.equal(led.xcdsStarts, 1, 'the first round is free, locked or not');
  assert.equal(led.goldSpent, 0);
  const board = data.at(-1).data;
  assert.deepEqual([board.state, board.score, board.leftNum, board.data.length], [1, 0, 2, 162]);
  ws.net.notify('XCDSStartNewRound', []);
  await tick();
  assert.equal(led.xcdsStarts, 1, 'a round in play ignores a second start');

  ws.net.notify('XCDSMoveBox', [82, 81]);
  await tick();
  assert.deepEqual(moves.at(-1), { flag: true, steps: [] }, 'an illegal swap has no steps');
  assert.equal(led.xcdsIllegalMoves, 1);
  assert.equal((await settle(ws.net.call('xcdsDiabetesBuy', []))).num, 0, 'no purchase while moves are left');

  // Play both moves with any legal swap the world accepts.
  const rules = createBoardRules(createRng(1));
  for (let k = 0; k < 2; k++) {
    const cells = k === 0 ? board.data : moves.at(-1).steps.at(-1).data;
    let swap = null;
    for (let i = PLAY_FROM; i < CELLS && !swap; i++) {
      if (i % 9 < 8 && rules.legalSwap(cells, i, i + 1)) swap = [i + 1, i];
      else if (i + 9 < CELLS && rules.legalSwap(cells, i, i + 9)) swap = [i + 9, i];
    }
    ws.net.notify('XCDSMoveBox', swap);
    await tick();
    const steps = moves.at(-1).steps;
    assert.ok(steps.length >= 2);
    assert.equal(steps.at(-1).score, steps.slice(0, -1).reduce((n, s) => n + s.score, 0) + (k ? moves.at(-2).steps.at(-1).score : 0));
  }
  assert.equal(roundEnds, 1, 'the round-end push after the last move');
  assert.equal(led.xcdsMoves, 2);

  assert.equal((await settle(ws.net.call('xcdsDiabetesBuy', []))).num, 0, 'locked gold buys nothing');
  ch.goldLocked = false;
  assert.equal((await settle(ws.net.call('xcdsDiabetesBuy', []))).num, 8);
  assert.equal((await settle(ws.net.call('xcdsDiabetesBuy', []))).num, 0, 'once per round');
  assert.equal(led.goldSpent, 100);
  const score = moves.at(-1).steps.at(-1).score;
  const end = await settle(ws.net.call('xcdsEndThisRound', []));
  assert.deepEqual(end, { point: Math.floor(score / 10), flag: { hs: score } });
  assert.deepEqual(await settle(ws.net.call('xcdsEndThisRound', [])), { point: 0 }, 'no round to end');

  ws.net.notify('XCDSMoveBox', [82, 81]);
  await tick();
  assert.ok(ws.alert.boxes.some((b) => b.text.includes('Tầng này đã đóng')), 'a move into a closed round shows the closed-stage popup');

  // Paid rounds: 150 gold − 100 bought moves leaves 50, short of a round.
  const notices = () => ws.notice.lines.map((l) => l.text);
  ws.net.notify('XCDSStartNewRound', []);
  await tick();
  assert.ok(notices().includes('Không đủ vàng'));
  ch.gold = 1000;
  ch.goldLocked = true;
  ws.net.notify('XCDSStartNewRound', []);
  await tick();
  assert.ok(notices().includes('Vàng đang khóa'));
  ch.goldLocked = false;
  ws.net.notify('XCDSStartNewRound', []);
  await tick();
  assert.deepEqual([led.xcdsStarts, led.goldSpent, data.at(-1).flag.r], [2, 200, 2]);
  await assert.rejects(settle((async () => {
    await settle(ws.net.call('XCDSRefresh', []));
    await settle(ws.net.call('XCDSRefresh', []));
    return settle(ws.net.call('XCDSRefresh', []));
  })()), /Không còn lượt/);
  assert.equal(led.xcdsRefreshes, 2, 'each refresh costs one of the two moves');
});

test('the window, the day limit and the day boundary', async () => {
  for (const [knob, text] of [['before', 'Sự kiện chưa mở'], ['after', 'Sự kiện đã kết thúc']]) {
    const { ws, server, clock } = await enterWorld({ xcdsWindow: knob, xcdsRoundsPlayed: 0 });
    ws.net.notify('XCDSStartNewRound', []);
    await clock.advance(200);
    assert.equal(server.ledger.xcdsStarts, 0, knob);
    assert.ok(ws.notice.lines.some((l) => l.text === text), knob);
  }
  const { ws, server, clock } = await enterWorld({ xcdsRoundsPlayed: 20 });
  ws.net.notify('XCDSStartNewRound', []);
  await clock.advance(200);
  assert.ok(ws.notice.lines.some((l) => l.text === 'Đã hết lượt hôm nay'));
  await clock.advance(24 * 3600_000);
  const data = [];
  ws.net.onPush('onXCDSGetData', ([rec]) => data.push(rec));
  ws.net.notify('XCDSStartNewRound', []);
  await clock.advance(200);
  assert.equal(server.ledger.xcdsStarts, 1);
  assert.equal(data.at(-1).flag.r, 1, 'a new day counts from its first round');
  assert.equal(server.ledger.goldSpent, 0, 'and that round is free');
});
