// The Thần Tu rare herbs of the clan lands: a click on a herb NPC by a character holding its
// herb child opens a dialog with the picking row; running the row starts the gathering bar
// ("onGathering"), and when it ends the herb is in the bag. A picked herb is dry until it has
// grown back. Refusals: too far, in battle, no herb child held, herb dry (taken), already
// gathering, bag full. Walking away ends the gathering without a herb ("quitGathering").

import { NPC_REACH } from './rules.js';
import { THAN_TU_HERBS } from './loop_data.js';

export const HERB_GATHER_MS = 3000;
export const HERB_PICK_FUNC = 'thantu_herb_pick_';

export function installHerbRules(server) {
  const { clock, cfg, ledger } = server;
  Object.assign(ledger, { herbClicks: 0, herbPicks: 0, herbGathered: 0, herbRefusals: {}, herbCommands: {} });
  const count = (name) => { ledger.herbCommands[name] = (ledger.herbCommands[name] || 0) + 1; };
  const herbs = new Map(THAN_TU_HERBS.map((h) => [h.npcId, { ...h, dryUntil: cfg.herbDry ? clock.now() + server.scale(cfg.herbRegrowMs) : 0 }]));

  const refuse = (ch, cmd, why, text) => {
    ledger.herbRefusals[why] = (ledger.herbRefusals[why] || 0) + 1;
    server.refuse(cmd, why);
    if (text) ch.conn?.push('notice', [text]);
    return undefined;
  };
  const near = (ch, h) => h.mapId === ch.mapId && Math.hypot(ch.x - h.x, ch.y - h.y) <= NPC_REACH;
  const inBattle = (ch) => !!server.scene.state(ch.id)?.battle;
  const holds = (ch, h) => ch.quests.has(h.questId);
  const dry = (h) => h.dryUntil > clock.now();
  const bagFull = (ch, tid) => cfg.bagFull || (!ch.bag.some((s) => s.tid === tid) && ch.bag.length >= cfg.bagSize);

  // The checks a click and the picking row share; answers the refusal or null.
  function check(ch, h, cmd) {
    if (inBattle(ch) || !near(ch, h)) return refuse(ch, cmd, 'not near') ?? 'refused';
    if (!holds(ch, h)) return refuse(ch, cmd, 'no quest', 'Chưa nhận nhiệm vụ hái dược liệu này.') ?? 'refused';
    if (dry(h)) return refuse(ch, cmd, 'dry', 'Dược liệu vừa bị hái, hãy chờ mọc lại.') ?? 'refused';
    return null;
  }

  const baseClick = server.handlers.get('clickNpc');
  server.on('clickNpc', (ctx) => {
    const h = herbs.get(Number(ctx.args[0]));
    if (!h) return baseClick.fn(ctx);
    const { ch } = ctx;
    count('clickNpc');
    ledger.herbClicks++;
    if (check(ch, h, 'clickNpc')) return undefined;
    ch.talkNpc = h.npcId;
    ch.conn?.push('onList', [{
      npcId: h.npcId, title: h.name, info: 'Dược liệu quý của lãnh địa, cần thời gian thu hái.',
      rows: [{ label: 'Hái dược liệu', func: `${HERB_PICK_FUNC}${h.npcId}` }, { label: 'Rời khỏi', func: 'close' }],
    }]);
    return undefined;
  });

  const baseScript = server.handlers.get('npcScript');
  server.on('npcScript', (ctx) => {
    const func = String(ctx.args[0] || '');
    if (!func.startsWith(HERB_PICK_FUNC)) return baseScript ? baseScript.fn(ctx) : { ok: true };
    const { ch } = ctx;
    count('npcScript');
    const h = herbs.get(Number(func.slice(HERB_PICK_FUNC.length)));
    if (!h || ch.talkNpc !== h.npcId) { refuse(ch, 'npcScript', 'no dialog'); return { ok: false }; }
    if (check(ch, h, 'npcScript')) return { ok: false };
    if (ch.herbGather) { refuse(ch, 'npcScript', 'busy', 'Đang thu thập.'); return { ok: false }; }
    if (bagFull(ch, h.itemId)) { refuse(ch, 'npcScript', 'bag', 'Túi đồ đã đầy.'); return { ok: false }; }
    ledger.herbPicks++;
    const delay = server.scale(HERB_GATHER_MS);
    ch.conn?.push('onGathering', [{ delay, hint: 'Đang hái dược liệu...' }]);
    ch.herbGather = {
      x: ch.x, y: ch.y,
      timer: clock.setTimeout(() => {
        ch.herbGather = null;
        // Left the herb (another map or a battle) before the bar ended: nothing picked.
        if (!near(ch, h) || inBattle(ch)) { ch.conn?.push('quitGathering', []); return; }
        if (dry(h)) { ch.conn?.push('notice', ['Dược liệu vừa bị hái, hãy chờ mọc lại.']); return; }
        h.dryUntil = clock.now() + server.scale(cfg.herbRegrowMs);
        server.addItem(ch, h.itemId, 1);
        ledger.herbGathered++;
        server.pushBag(ch);
        server.questBook?.refreshHeld(ch);
      }, delay),
    };
    return { ok: true };
  });

  // Walking away ends the gathering without a herb.
  const baseMove = server.handlers.get('move');
  server.on('move', (ctx) => {
    const g = ctx.ch.herbGather;
    const out = baseMove.fn(ctx);
    if (g && Math.hypot(ctx.ch.x - g.x, ctx.ch.y - g.y) > 30) {
      clock.clearTimeout(g.timer);
      ctx.ch.herbGather = null;
      ctx.ch.conn?.push('quitGathering', []);
    }
    return out;
  });
}
