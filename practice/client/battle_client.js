// The client side of turn-based battles and the pet bag: `ws.battle.stage` with its unit views,
// the guest flag and this turn's round (command phase, the commander that sends orders), and
// `ws.game.pets` filled from the server's pet pushes.

import { PET_MAX_NUM } from '../server/pet_battle.js';

export function installBattleClient(ws, { changed }) {
  const { game, player } = ws;
  const net = game.net;
  const petRows = [];
  game.pets = {
    get count() { return petRows.length; },
    list: () => petRows.map((p) => ({ ...p })),
    get store() { return { count: petRows.length, list: petRows.map((p) => ({ ...p })) }; },
    [Symbol.iterator]: function* pets() { yield* petRows.map((p) => ({ ...p })); },
  };
  game.petNum = (tid) => petRows.filter((p) => p.tid === Number(tid)).length;
  player.petMaxNum = PET_MAX_NUM;
  // A new world screen (after a login or a channel change) reads the bag the server keeps.
  Promise.resolve(net.call('petList', [])).then((res) => {
    if (!Array.isArray(res?.list) || petRows.length) return;
    petRows.push(...res.list.map((p) => ({ ...p })));
    changed();
  }, () => {});

  let stage = null;
  const newRound = (n) => {
    const autoOn = !!game.auto.auto;
    const round = {
      n, sent: false, cmdMode: true,
      commands: { playerShown: !autoOn, petShown: !autoOn },
      playerAlive: true, petAlive: true,
      commander: {
        cmds: autoOn ? [{ target: 0, action: 0 }] : [],
        battleCmd(target, action, id) {
          if (!stage || stage.round !== round) return false;
          round.commander.cmds.push({ target, action, id });
          if (target !== -1 || action !== -20) { round.sent = true; round.commands.playerShown = false; } else round.commands.petShown = false;
          net.notify('battleCmd', [n, Number(target), Number(action), Number(id)]);
          return true;
        },
      },
    };
    return round;
  };
  const views = (units) => (units || []).map((u) => ({ unit: { ...u }, dead: !!u.dead, visible: u.visible !== false }));

  net.onPush('battleStart', ([b]) => {
    if (!ws.battle) return;
    stage = { units: views(b.units), field: { guest: !!b.guest }, round: null };
    stage.round = newRound(b.round || 1);
    ws.battle.stage = stage;
    changed();
  });
  net.onPush('battleRound', ([r]) => {
    if (!stage || !ws.battle) return;
    stage.units = views(r.units);
    stage.round = newRound(r.round);
    changed();
  });
  net.onPush('battleEnd', () => { stage = null; });
  net.onPush('petAdd', ([p]) => { petRows.push({ ...p }); changed(); });
  net.onPush('petRemove', ([id]) => {
    const i = petRows.findIndex((p) => p.id === Number(id));
    if (i >= 0) petRows.splice(i, 1);
    changed();
  });
}
