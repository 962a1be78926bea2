import test from 'node:test';
import assert from 'node:assert/strict';
import { enterWorld } from './helpers.mjs';
import { CHARACTER_PANEL, PALACE_TAB } from '../../../practice/client/character_panel.js';

const panelOf = (ws) => ws.vm.getUI(ws.vm.id(CHARACTER_PANEL));
const open = (p) => { p.show(); p.tabClick(PALACE_TAB); p.initStars(); };

test('the palace tab answers only when shown, on its tab and loaded; each refusal is counted', async () => {
  const { ws, server } = await enterWorld({ stars: '1:1,3:7', charLevel: 90, money: 100_000 });
  const p = panelOf(ws);
  assert.ok(p, 'the panel is created with the world screen');
  assert.equal(p.visible, false, 'created hidden');
  assert.equal(p.clickStar(1), false);
  assert.equal(p.beginStarLvUp(), false);
  assert.equal(p.initStars(), false);
  p.show();
  assert.equal(p.initStars(), false, 'another tab is open');
  p.tabClick(PALACE_TAB);
  assert.equal(p.clickStar(1), false, 'the palaces are not loaded yet');
  assert.equal(p.updateStarsData(), true);
  assert.equal(p.beginStarLvUp(), false, 'nothing selected');
  assert.equal(p.clickStar(2), false, 'palace 2 is not awakened');
  assert.equal(p.clickStar(3), true);
  assert.equal(p.beginStarLvUp(), false, 'palace 3 has no dot: level 8 needs character level 115');
  assert.deepEqual(p.refusals, { hidden: 3, tab: 1, 'not loaded': 1, 'nothing selected': 1, 'not awakened': 1, 'no glow': 1 });
  assert.deepEqual(ws.notice.lines.map((l) => l.text).filter((t) => /Cung|chọn|điều kiện/.test(t)),
    ['Hãy chọn một Cung.', 'Cung này chưa thức tỉnh.', 'Chưa đủ điều kiện tu luyện.']);
  assert.equal(server.ledger.starCommands.beginStarLvUp || 0, 0, 'no refused press reached the server');
  // Hiding resets the tab; the view manager's hide-all keeps the panel created.
  ws.vm.hideAll();
  assert.equal(panelOf(ws), p);
  assert.equal(p.visible, false);
  assert.equal(p.clickStar(1), false);
});

test('the blinking dot is the game\'s own judgement, kept current by the pushes', async () => {
  // Palace 1 level 2: 1 200 silver, character level 85, star total 6. Palace 10 level 2: 4 800.
  const cases = [
    [{}, { 1: true, 3: false, 10: true }],
    [{ money: 2000 }, { 1: true, 10: false }],
    [{ charLevel: 80 }, { 1: false, 10: false }],
    [{ stars: '1:1,10:1' }, { 1: false, 10: false }],
    [{ starNoGlow: '1' }, { 1: false, 10: true }],
    [{ stars: '1:12,3:7,10:1' }, { 1: false }],
  ];
  for (const [params, want] of cases) {
    const { ws } = await enterWorld({ stars: '1:1,3:7,10:1', charLevel: 90, money: 100_000, ...params });
    const p = panelOf(ws);
    open(p);
    for (const [t, lit] of Object.entries(want)) assert.equal(p.glow[t], lit, `${JSON.stringify(params)} palace ${t}`);
  }
  const { ws, settle, ch } = await enterWorld({ stars: '1:1,3:7', charLevel: 90, money: 100_000 });
  const p = panelOf(ws);
  open(p);
  assert.equal(p.glow[1], true);
  await settle(ws.game.net.call('beginStarLvUp', [2]));
  assert.ok(ch.starsData[1].finishDate > 0);
  assert.equal(p.glow[1], false, 'a palace in training loses its dot with the push');
});

test('the panel\'s begin: sent at once, late by the knob, or lost; one press at a time', async () => {
  const cases = [
    [0, { sent: 1, lost: 0 }, true],
    [900, { sent: 1, lost: 0 }, true],
    [-1, { sent: 0, lost: 1 }, false],
  ];
  for (const [lag, want, trains] of cases) {
    const { ws, clock, ch, server } = await enterWorld({ stars: '1:1,3:7', charLevel: 90, money: 100_000, starPanelLagMs: lag });
    const p = panelOf(ws);
    open(p);
    assert.equal(p.clickStar(1), true);
    assert.equal(p.beginStarLvUp(), true);
    if (lag > 0) {
      assert.equal(p.beginStarLvUp(), false, 'a second press while the first is under way');
      assert.equal(p.refusals.busy, 1);
      await clock.advance(600);
      assert.ok(!(ws.game.player.starsData[1].finishDate > 0), 'nothing shows before the lag');
    }
    await clock.advance(lag > 0 ? lag + 200 : 300);
    assert.deepEqual({ sent: p.counts.sent, lost: p.counts.lost }, want, `lag ${lag}`);
    assert.equal(ch.starsData[1].finishDate > 0, trains, `lag ${lag}`);
    assert.equal(ws.game.player.starsData[1].finishDate > 0, trains, 'the client shows the finish date');
    assert.equal(server.ledger.starSilverSpent, trains ? 1200 : 0);
  }
});

test('the knob leaves the panel out', async () => {
  const { ws } = await enterWorld({ starPanel: 0 });
  assert.equal(ws.vm.id(CHARACTER_PANEL), 0);
  assert.equal(Object.values(ws.vm.uis).some((p) => p.name === CHARACTER_PANEL), false);
});
