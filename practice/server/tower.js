// The illusion tower "Ảo Ma Tháp": the guard in Bàng Bối Thành lets a lone character of level
// 60 in at its saved floor; on each floor the phantom guardian must be beaten before the
// teleporter moves the character up; a defeat sends it back out. The guard also offers a
// reset that puts the saved floor back to 1, behind a confirmation a bot must never press.

import { NPC_REACH } from './rules.js';
import {
  TOWER_ENTRY_MAP, TOWER_MAP, TOWER_GUARD, TOWER_TELEPORTER, TOWER_GUARDIANS, TOWER_TOP, TOWER_MIN_LEVEL,
  TOWER_SPAWN, TOWER_PHANTOM,
} from './tower_data.js';

export const TOWER_MOVE_MS = 800;
export const TOWER_LOSE_EXIT_MS = 1000;
const MAX_HP = 5000;

/** The guardian NPC of a floor. */
export const guardianOfFloor = (floor) => TOWER_GUARDIANS[(Math.max(1, floor) - 1) % TOWER_GUARDIANS.length];

export function installTowerRules(server) {
  const { cfg, clock, ledger } = server;
  Object.assign(ledger, {
    towerCommands: {}, towerEnters: 0, towerBattles: 0, towerWins: 0, towerLosses: 0, towerFloorsClimbed: 0,
    towerResets: 0, towerRefusals: {},
  });
  const count = (name) => { ledger.towerCommands[name] = (ledger.towerCommands[name] || 0) + 1; };
  const refuse = (name, why) => {
    ledger.towerRefusals[why] = (ledger.towerRefusals[why] || 0) + 1;
    server.refuse(name, why);
  };
  let losesLeft = Math.max(0, cfg.towerLoseTimes);
  // The scenario may lower the top (a short tower for the quick demo).
  const top = cfg.towerTop > 0 ? Math.trunc(cfg.towerTop) : TOWER_TOP;

  for (const ch of server.characters.values()) {
    ch.tower = { floor: Math.max(1, Math.min(top, cfg.towerFloor || 1)), beaten: false, talk: null };
    ch.hp = MAX_HP;
    ch.maxHp = MAX_HP;
  }
  server.towerOf = (ch) => ch.tower;
  /** The live guardian a client on the tower map sees, or 0 once it is beaten. */
  server.towerGuardianFor = (charId) => {
    const ch = server.characters.get(charId);
    if (!ch || ch.mapId !== TOWER_MAP || ch.tower.beaten) return 0;
    return guardianOfFloor(ch.tower.floor);
  };

  const msg = (ch, text) => ch.conn?.push('onNpcMsg', [[text]]);
  const dialog = (ch, npcId, title, info, rows) => {
    ch.tower.talk = { npcId, at: clock.now(), funcs: rows.map((r) => r.func) };
    ch.conn?.push('onList', [{ npcId, title, info, rows }]);
  };
  const pushHp = (ch) => ch.conn?.push('hpChange', [{ currentHp: ch.hp, maxHp: ch.maxHp }]);
  const near = (ch, npc) => npc && npc.mapId === ch.mapId && Math.hypot(ch.x - npc.x, ch.y - npc.y) <= NPC_REACH;
  const busy = (ch) => !!server.scene.state(ch.id)?.battle;

  const place = (ch, mapId, [x, y]) => {
    clock.setTimeout(() => {
      ch.mapId = mapId;
      ch.x = x;
      ch.y = y;
      ch.talkNpc = 0;
      ch.conn?.push('mapChange', [{ mapId, x, y }]);
    }, server.scale(TOWER_MOVE_MS));
  };
  const leaveTower = (ch) => place(ch, TOWER_ENTRY_MAP, server.mapById.get(TOWER_ENTRY_MAP).spawn);

  const sceneClick = server.handlers.get('clickNpc');
  server.on('clickNpc', (ctx) => {
    const id = Number(ctx.args[0]);
    const isTower = id === TOWER_GUARD || id === TOWER_TELEPORTER || TOWER_GUARDIANS.includes(id);
    if (!isTower) return sceneClick.fn(ctx);
    const { ch } = ctx;
    count('clickNpc');
    const npc = server.npcById.get(id);
    if (busy(ch) || !near(ch, npc)) { refuse('clickNpc', 'not near'); return undefined; }
    ch.talkNpc = id;
    const t = ch.tower;
    if (id === TOWER_GUARD) {
      if (ch.level < TOWER_MIN_LEVEL) { msg(ch, `Ngươi chưa đủ cấp ${TOWER_MIN_LEVEL}, chưa thể vào Ảo Ma Tháp.`); refuse('clickNpc', 'level'); return undefined; }
      if (cfg.towerTeam) { msg(ch, 'Ảo Ma Tháp chỉ cho vào một mình, hãy rời tổ đội trước.'); refuse('clickNpc', 'team'); return undefined; }
      if (cfg.towerOddGuard) {
        dialog(ch, id, 'Thủ Vệ Ảo Ma Tháp', 'Tháp đang được sửa chữa.', [{ func: 'tower_info', label: 'Xem thông tin' }, { func: 'hmt_cancel', label: 'Đóng' }]);
        return undefined;
      }
      dialog(ch, id, 'Thủ Vệ Ảo Ma Tháp', `Tầng đã lưu: ${t.floor}`, [
        { func: 'hmt_challenge_start_1', label: 'Khiêu chiến Ảo Ma Tháp' },
        { func: 'hmt_reset', label: 'Tái thiết' },
        { func: 'hmt_guide', label: 'Hướng dẫn' },
      ]);
      return undefined;
    }
    if (id === TOWER_TELEPORTER) {
      if (!t.beaten) { msg(ch, `Hãy đánh bại Ma Ảnh tầng ${t.floor} trước.`); refuse('clickNpc', 'guardian alive'); return undefined; }
      if (t.floor >= top) { msg(ch, 'Ngươi đã ở tầng cao nhất của Ảo Ma Tháp.'); refuse('clickNpc', 'top'); return undefined; }
      dialog(ch, id, 'Dịch Chuyển Ảo Ma Tháp', `Tầng hiện tại: ${t.floor}`, [
        { func: 'script_nextLayer', label: `Vào Ảo Ma Tháp tầng ${t.floor + 1}` },
        { func: 'sendout', label: 'Lưu và thoát' },
      ]);
      return undefined;
    }
    if (t.beaten || id !== guardianOfFloor(t.floor)) { msg(ch, `Ma Ảnh tầng ${t.floor} đã bị đánh bại.`); refuse('clickNpc', 'beaten'); return undefined; }
    dialog(ch, id, `Ma Ảnh tầng ${t.floor}`, 'Muốn qua tầng này, hãy thắng ta!', [
      { func: `hmt_guardian_fight_${t.floor}`, label: 'Xin chỉ giáo' },
      { func: 'hmt_cancel', label: 'Hủy' },
    ]);
    return undefined;
  });

  const fight = (ch) => {
    const t = ch.tower;
    const floor = t.floor;
    const lose = losesLeft > 0 && (!(cfg.towerLoseFloor > 0) || cfg.towerLoseFloor === floor);
    if (lose) losesLeft--;
    ledger.towerBattles++;
    server.scene.startBattle(ch, [TOWER_PHANTOM.id], `tower:${floor}`, null, {
      lose,
      onEnd: (win) => {
        if (win) {
          ledger.towerWins++;
          t.beaten = true;
          msg(ch, `Đã vượt qua tầng ${floor}`);
          return;
        }
        ledger.towerLosses++;
        ch.hp = 1;
        pushHp(ch);
        if (!cfg.towerSilentLose) msg(ch, `Chưa đánh bại được Ma Ảnh tầng ${floor}, hãy thử lại.`);
        clock.setTimeout(() => leaveTower(ch), server.scale(TOWER_LOSE_EXIT_MS));
      },
    });
  };

  // Dialog rows are taken only from the dialog the character has open.
  const prevScript = server.handlers.get('npcScript');
  server.on('npcScript', (ctx) => {
    const { ch } = ctx;
    const func = String(ctx.args[0] ?? '');
    const t = ch.tower;
    const talk = t.talk;
    if (!talk || !talk.funcs.includes(func)) return prevScript ? prevScript.fn(ctx) : { ok: true };
    count('npcScript');
    t.talk = null;
    if (busy(ch)) { refuse('npcScript', 'in battle'); return { ok: false }; }
    if (func === 'hmt_challenge_start_1') {
      dialog(ch, TOWER_GUARD, 'Thủ Vệ Ảo Ma Tháp', `Vào Ảo Ma Tháp tầng ${t.floor}?`, [
        { func: 'hmt_tele_515_1', label: 'Đồng ý' }, { func: 'hmt_cancel', label: 'Hủy' },
      ]);
    } else if (func === 'hmt_tele_515_1') {
      ledger.towerEnters++;
      t.beaten = false;
      ch.hp = ch.maxHp;
      pushHp(ch);
      place(ch, TOWER_MAP, TOWER_SPAWN);
      clock.setTimeout(() => msg(ch, `Chào mừng đến Ảo Ma Tháp tầng ${t.floor}`), server.scale(TOWER_MOVE_MS + 50));
    } else if (func === 'hmt_reset') {
      dialog(ch, TOWER_GUARD, 'Tái thiết Ảo Ma Tháp', 'Tái thiết sẽ đưa tầng đã lưu về tầng 1.', [
        { func: 'hmt_reset_yes', label: 'Đồng ý' }, { func: 'hmt_cancel', label: 'Hủy' },
      ]);
    } else if (func === 'hmt_reset_yes') {
      ledger.towerResets++;
      t.floor = 1;
      t.beaten = false;
      msg(ch, 'Ảo Ma Tháp đã tái thiết về tầng 1.');
    } else if (func === 'hmt_guide') {
      msg(ch, 'Mỗi tầng đánh bại Ma Ảnh rồi gặp Dịch Chuyển để lên tầng tiếp theo.');
    } else if (func.startsWith('hmt_guardian_fight_')) {
      fight(ch);
    } else if (func === 'script_nextLayer') {
      t.floor += 1;
      t.beaten = false;
      ledger.towerFloorsClimbed++;
      place(ch, TOWER_MAP, TOWER_SPAWN);
      clock.setTimeout(() => msg(ch, `Chào mừng đến Ảo Ma Tháp tầng ${t.floor}`), server.scale(TOWER_MOVE_MS + 50));
    } else if (func === 'sendout') {
      leaveTower(ch);
    }
    return { ok: true };
  });

  // World broadcasts about other players' climbs and team calls.
  if (cfg.towerBroadcastMs > 0) {
    const texts = ['Người chơi Hắc Long đã vượt Ảo Ma Tháp tầng 350!', 'Bang Thiên Hạ đang lập nhóm đi Ảo Ma Tháp, ai vào?'];
    let i = 0;
    const tick = () => {
      const text = texts[i++ % texts.length];
      for (const ch of server.characters.values()) ch.conn?.push('onSystemSay', [[text]]);
      clock.setTimeout(tick, cfg.towerBroadcastMs);
    };
    clock.setTimeout(tick, cfg.towerBroadcastMs);
  }
}
