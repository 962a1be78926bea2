import test from 'node:test';
import assert from 'node:assert/strict';
import { botInWorld, runStep } from './practice_fixture.mjs';
import { createBot } from '../../../assets/bot/index.js';
import { createVirtualClock } from '../../../practice/clock.js';

const RUN = { running: true, runMode: 'bounty_only' };

test('discovery finds the world under __mc and under another global', async () => {
  const cases = [
    { name: '__mc', move: () => {}, label: /^__mc/ },
    { name: 'another global', move: (win) => { win.gameRoot = win.__mc; delete win.__mc; }, label: /global:gameRoot/ },
    { name: 'nested one level down', move: (win) => { win.app = { ui: {}, client: win.__mc }; delete win.__mc; }, label: /global:app\.client/ },
  ];
  for (const c of cases) {
    const ctx = await botInWorld();
    const realWs = ctx.ws();
    // The practice window's own back door would also lead to the world; a real page has none.
    delete ctx.win.__practice;
    c.move(ctx.win);
    const cands = ctx.bot.exportCollectCandidates();
    const world = ctx.bot.findWorldCandidate(cands);
    assert.ok(world, c.name);
    assert.equal(world.ws, realWs, c.name);
    assert.match(world.label, c.label, c.name);
    ctx.bot.stepBounty = async () => 'bounty';
    const r = await runStep(ctx, RUN);
    assert.equal(r.inWorld, true, c.name);
    assert.equal(r.phase, 'bounty', c.name);
  }
});

test('discovery skips private-looking globals and survives hostile objects', async () => {
  const ctx = await botInWorld();
  const { win, bot } = ctx;
  delete win.__practice;
  win.accountStore = win.__mc;
  delete win.__mc;
  win.hostile = new Proxy({}, { get() { throw new Error('no'); }, has() { throw new Error('no'); }, ownKeys() { throw new Error('no'); } });
  assert.equal(bot.findWorldCandidate(bot.exportCollectCandidates()), null);
  const r = await runStep(ctx, RUN);
  assert.equal(r.inWorld, false);
  assert.ok(r.probe);
});

test('a scene component and a bare game object both yield a world screen', () => {
  const clock = createVirtualClock();
  const quests = { book: { questList: new Map(), qn: 0 } };
  const game = { quests, player: { id: 1, name: 'P' }, net: { notify() {} }, templateId: 9 };
  const cases = [
    {
      name: 'scene component',
      win: { cc: { director: { getScene: () => ({ children: [{ _components: [{ constructor: { name: 'Game-View!' }, ws: { game, ui: {} } }] }] }) } } },
      label: /^cc:GameView/,
      ws: (w) => w.game === game,
    },
    { name: 'bare game', win: { gameState: game }, label: /global:gameState/, ws: (w) => w.game === game && w.templateId === 9 && w.net === game.net },
  ];
  for (const c of cases) {
    const bot = createBot(c.win, { clock });
    const world = bot.findWorldCandidate(bot.exportCollectCandidates());
    assert.ok(world, c.name);
    assert.match(world.label, c.label, c.name);
    assert.ok(c.ws(world.ws), c.name);
  }
});

test('candidates merge by identity, score by what they reach, and fill the probe', async () => {
  const clock = createVirtualClock();
  const loader = { table: () => null, loadTemplates: () => null, templatesShared: { item: [{ id: 1 }, { id: 2 }], equipt: { cols: ['id'], rows: [[7]] } } };
  const win = { location: { href: 'https://game.example.invalid/h5/index.html?x=1#y', origin: 'https://game.example.invalid' }, loaderA: loader, loaderB: loader };
  const bot = createBot(win, { clock });
  const cands = bot.exportCollectCandidates();
  assert.equal(cands.length, 1);
  assert.equal(cands[0].label, 'global:loaderA + global:loaderB');
  assert.equal(cands[0].score, 50 + 40 + 35 + 30 + 30);
  const probe = bot.exportProbe(cands);
  assert.equal(probe.sourceUrl, 'https://game.example.invalid/h5/index.html');
  assert.equal(probe.bestScore, 185);
  assert.equal(probe.itemRecords, 2);
  assert.equal(probe.equiptRecords, 1);
  assert.equal(probe.readableTables, 2);
  assert.deepEqual(probe.bestPaths, ['ui.table', 'ui.loadTemplates', 'ui.templatesShared', 'templates']);

  // Not in the world, but the tables are there: the step says so.
  const r = await bot.step(RUN);
  assert.equal(r.inWorld, false);
  assert.equal(r.phase, 'Đã thấy dữ liệu game, sẵn sàng xuất dữ liệu (chưa nhận diện nhân vật/auto ở server này)');
  assert.equal(r.engineStatus, r.phase);
});

test('the probe is refreshed at most every 5 s', async () => {
  const clock = createVirtualClock();
  const win = {};
  const bot = createBot(win, { clock });
  const a = await bot.step(RUN);
  win.loader = { table: () => null };
  const b = await bot.step(RUN);
  assert.equal(b.probe, a.probe);
  await clock.advance(5_001);
  const c = await bot.step(RUN);
  assert.equal(c.probe.candidateCount, 1);
});
