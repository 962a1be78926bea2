import test from 'node:test';
import assert from 'node:assert/strict';
import { enterWorld } from './helpers.mjs';
import { XCDS_PANEL } from '../../../practice/client/xcds_panel.js';

// Loop NPC 3 (Quan Quân Nhu) stands at 1700,1250 on map 9, beside the spawn.
const besideNpc3 = (ctx) => { Object.assign(ctx.ch, { x: 1650, y: 1200 }); Object.assign(ctx.ws.player, { posX: 1650, posY: 1200 }); };

test('the game\'s helpers: each checks what the game checks, then sends its message', async () => {
  const ctx = await enterWorld({ charLevel: 55, loopNoNext: 1 });
  const { ws, server, settle, clock } = ctx;
  const { game } = ws;
  const counts = ws.clientCounts.helpers;
  // A repair for a loop the book does not hold never reaches the server.
  assert.deepEqual(await settle(game.quests.repairLoop(16)), { f: false });
  assert.equal(server.ledger.loopCommands.loopRepaire, undefined);
  // A take and a click need the NPC in view.
  Object.assign(ws.player, { posX: 100, posY: 100 });
  assert.equal(game.takeLoop(16, 3), false);
  assert.equal(game.clickNpc(3), false);
  assert.ok(ws.notice.lines.some((l) => l.text === 'Hãy tới gặp NPC nhận vòng.'));
  besideNpc3(ctx);
  assert.equal(game.clickNpc(3), true);
  assert.equal(game.takeLoop({ id: 16 }, 3), true);
  await clock.advance(3000);
  assert.equal(server.ledger.loopsTaken, 1);
  assert.ok(server.ledger.refusals.every((r) => r.name !== 'clickNpc'), 'the click reached the NPC');
  assert.equal(game.send('setAuto', [0]), true);
  assert.deepEqual(await settle(game.ask('questList', [])).then((r) => Array.isArray(r.list)), true);
  // Finish the first child by hand, then the lost second one is repaired.
  const loop = server.characters.get(ws.game.player.id).loops[16];
  loop.ft = 1;
  for (const [id] of ctx.ch.quests) ctx.ch.quests.delete(id);
  assert.deepEqual(await settle(game.quests.repairLoop(16)), { f: true });
  assert.equal(server.ledger.loopRepairs, 1);
  assert.deepEqual({ ...counts, refused: undefined }, { repairLoop: 1, takeLoop: 1, ask: 1, send: 1, clickNpc: 1, refused: undefined });
  assert.deepEqual(counts.refused, { 'repair: loop not held': 1, 'take: npc not in view': 1, 'click: npc not in view': 1 });

  const bare = await enterWorld({ gameHelpers: 0, mysChannel: 0 });
  for (const f of ['takeLoop', 'ask', 'send', 'clickNpc', 'mystery']) assert.equal(bare.ws.game[f], undefined, f);
  assert.equal(bare.ws.game.quests.repairLoop, undefined);
});

test('the event panel: shown by its controller, painted only once its own animation is stopped', async () => {
  const { ws } = await enterWorld({});
  const ui = ws.vm.getUI(ws.vm.id(XCDS_PANEL));
  const view = ws.xcdsPanel();
  assert.equal(ui.controller.win.visible, false);
  view.board = [{ index: 0, type: 1, num: 1, bomb: false }];
  view.playing = false;
  assert.equal(view.paintBoard(), false, 'a hidden panel paints nothing');
  ui.controller.showPanel();
  assert.equal(view.win.visible, true);
  view.playing = true;
  assert.equal(view.paintBoard(), false, 'still playing its own animation');
  view.playing = false;
  assert.equal(view.paintBoard(), true);
  view.board[0].type = 4;
  assert.equal(view.paints[0][0].type, 1, 'each paint keeps what it drew');
  assert.equal(view.ignored, 2);
  ws.vm.hideAll();
  assert.equal(ws.vm.getUI(ws.vm.id(XCDS_PANEL)), ui, 'hiding all keeps the panel created');
  assert.equal(view.win.visible, false);

  const broken = await enterWorld({ xcdsPanel: 2 });
  assert.throws(() => broken.ws.vm.getUI(broken.ws.vm.id(XCDS_PANEL)).controller.showPanel());
  assert.throws(() => broken.ws.xcdsPanel().paintBoard());
  const none = await enterWorld({ xcdsPanel: 0 });
  assert.equal(none.ws.vm.id(XCDS_PANEL), 0);
  assert.equal(none.ws.xcdsPanel, undefined);
});
