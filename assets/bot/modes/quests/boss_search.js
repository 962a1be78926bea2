// Pieces of the quest-boss search: the boss that holds a quest's item, a boss named only by the
// quest's words, the search points around a place the quest names, the mouse click on the
// game's canvas (the third way to click an air boss) and the channel switch for air bosses.
import { foldText, isFn, numOf, safeGet } from '../../services/util.js';
import { merchantLineLabel } from '../trade_shops/merchant_text.js';
import { isLoopLabel, qidOf, qnameOf } from './quest_rules.js';

export const BOSS_FALLBACK_LINES = [0, 1, 2, 3, 4, 5, 6, 7];
export const BOSS_VERBS = ['danh bai', 'tieu diet', 'danh thang', 'giao huan', 'phong an', 'khieu chien', 'danh nhau', 'quyet dau'];
const RINGS = [300, 600, 900];
const MIN_COORD = 120;

/** The name of a boss the quest's words point at, or ''. */
export function verbBossName(questName, questInfo, names) {
  const qn = foldText(questName);
  const text = `${qn} ${foldText(questInfo)}`;
  const wanted = names.map(foldText).filter((n) => n.length >= 4);
  const inName = wanted.find((n) => qn.includes(n));
  if (inName) return { name: inName, verb: false };
  const hit = wanted.find((n) => text.includes(n));
  return hit && BOSS_VERBS.some((v) => text.includes(v)) ? { name: hit, verb: true } : null;
}

/** The quest point, then rings of eight points around it, then the sweep points far from it. */
export function questPointSearch(point, sweep) {
  const out = [{ x: point.x, y: point.y }];
  for (const r of RINGS) {
    for (const [dx, dy] of [[r, 0], [-r, 0], [0, r], [0, -r], [r, r], [r, -r], [-r, r], [-r, -r]]) {
      out.push({ x: Math.max(MIN_COORD, point.x + dx), y: Math.max(MIN_COORD, point.y + dy) });
    }
  }
  for (const p of sweep) if (Math.hypot(p.x - point.x, p.y - point.y) > RINGS[RINGS.length - 1]) out.push(p);
  return out;
}

export function install(bot) {
  bot.BOSS_FALLBACK_LINES = BOSS_FALLBACK_LINES;

  const chooseEntry = (ws, q, entries) => {
    const textMaps = bot.questTextMapCandidates(ws, q);
    return entries.find((x) => textMaps.includes(x.mapId)) || entries.find((x) => x.mapId >= 1 && x.mapId <= 200) || entries[0] || null;
  };

  bot.questBossItemDef = (ws, q, row, label) => {
    if (isLoopLabel(label)) return null;
    const qid = qidOf(q);
    let npc = null;
    const t20 = bot.npcTableRows().find((n) => numOf(n.type) === 20 && String(n.subType) === String(qid));
    if (t20) npc = { npcId: numOf(t20.id), mapId: numOf(t20.posMapId), x: numOf(t20.posX), y: numOf(t20.posY), name: String(t20.name || ''), source: `bảng NPC runtime type 20/subType=${qid}` };
    const known = !npc && bot.questBossOf(qid);
    if (known && known.npcId) npc = { ...known, source: 'boss nhiệm vụ chuẩn server' };
    if (!npc) {
      const loot = (bot.AUTHORITATIVE_GAME_DB.questLoot || {})[`${qid}:${row.itemId}`];
      const creatures = (Array.isArray(loot) ? loot : []).map(numOf).filter((c) => c > 0);
      if (creatures.length && creatures.every((c) => !bot.findMapsForCreature(c).length)) {
        for (const c of creatures) {
          const e = chooseEntry(ws, q, bot.npcCreatureEntries(c));
          if (e) { npc = { ...e, creatureId: c, source: `NPC boss giữ quái rơi đồ #${c} chuẩn server` }; break; }
        }
      }
    }
    if (!npc || !(npc.npcId > 0)) return null;
    return {
      creatureId: numOf(npc.creatureId), npcId: npc.npcId, npcIds: [], names: [npc.name || row.name], npcNames: [npc.name].filter(Boolean),
      mapId: npc.mapId, mapName: bot.mapNameOf(ws, npc.mapId), questX: 0, questY: 0, x: npc.x, y: npc.y,
      groundNpc: true, groundBoss: true, questBoss: true, itemBoss: true, itemBossSource: npc.source, itemName: row.name,
    };
  };

  // A boss without any NPC found: only when the quest's name or words name it.
  bot.questVerbBossDef = (ws, q, row, names) => {
    const cid = numOf(row.creatureId ?? row.itemId);
    if (bot.findMapsForCreature(cid).length) return null;
    const d = safeGet(q, 'data') || {};
    const hit = verbBossName(qnameOf(q), `${d.info ?? ''} ${safeGet(q, 'info') ?? ''}`, names);
    if (!hit) return null;
    const target = bot.questTargetPosition(ws, q, row);
    const mapId = target ? target.mapId : 0;
    if (!mapId) return null;
    return {
      creatureId: cid, npcId: 0, npcIds: [], names, npcNames: names.slice(), mapId, mapName: target.mapName || bot.mapNameOf(ws, mapId),
      questX: target.x, questY: target.y, questDisplayX: target.displayX, questDisplayY: target.displayY, questPosSource: target.source,
      x: 0, y: 0, groundBoss: true, questBoss: true, verbBoss: hit.verb,
    };
  };

  // The third click method: a mouse click on the boss's place on the game's largest canvas,
  // the character standing at its centre. False when the page shows no canvas.
  bot.truMaBossCanvasClick = (boss, me) => {
    const doc = safeGet(bot.win, 'document');
    let list = [];
    try { list = [...(doc && isFn(doc.querySelectorAll) ? doc.querySelectorAll('canvas') : [])]; } catch { list = []; }
    const rectOf = (c) => { try { return c.getBoundingClientRect(); } catch { return { left: 0, top: 0, width: numOf(c.width), height: numOf(c.height) }; } };
    const canvas = list.map((c) => ({ c, r: rectOf(c) })).sort((a, b) => b.r.width * b.r.height - a.r.width * a.r.height)[0];
    if (!canvas || !(canvas.r.width > 0)) return false;
    const clientX = canvas.r.left + canvas.r.width / 2 + (boss.x - me.x);
    const clientY = canvas.r.top + canvas.r.height / 2 + (boss.y - me.y);
    for (const type of ['pointerdown', 'mousedown', 'pointerup', 'mouseup', 'click']) {
      const Ctor = type.startsWith('pointer') ? safeGet(bot.win, 'PointerEvent') || safeGet(bot.win, 'MouseEvent') : safeGet(bot.win, 'MouseEvent');
      const ev = isFn(Ctor) ? new Ctor(type, { bubbles: true, cancelable: true, clientX, clientY, button: 0 }) : { type, clientX, clientY, button: 0 };
      canvas.c.dispatchEvent(ev);
    }
    return true;
  };

  // Air bosses only: the next ordinary channel not tried yet; false when none is left or the
  // user fixed a channel.
  bot.truMaBossSwitchLine = async (ws, cfg, logs, s, label) => {
    if (s.def && s.def.thanTuBoss) return false;
    const fixed = safeGet(cfg, 'preferredLineId');
    if (fixed !== undefined && fixed !== null && fixed !== '' && Number.isFinite(Number(fixed)) && Number(fixed) >= 0) return false;
    if (!bot.channelHost(ws)) return false;
    const list = await bot.readChannels(ws);
    const order = list ? list.filter((l) => !bot.channelBlock(l) && !l.guild && !l.auction).map((l) => l.id) : BOSS_FALLBACK_LINES.slice();
    const cur = bot.currentLineId(ws);
    if (!s.triedLines.includes(cur)) s.triedLines.push(cur);
    const next = order.find((id) => !s.triedLines.includes(id));
    if (next === undefined) return false;
    s.triedLines.push(next);
    Object.assign(s, { points: null, pointIndex: 0, clickedAt: 0, clickAttempts: 0, dialog: null, dialogChosenAt: 0, battleSeen: false, busySince: 0, questPointReached: false });
    s.lineObjs = { ...(s.lineObjs || {}), ...Object.fromEntries((list || []).map((l) => [l.id, l])) };
    const lineObj = s.lineObjs[next] || { id: next };
    bot.startChannelSwitch(ws, { owner: 'tru_ma', label: 'Trừ Ma', lineId: next, lineObj });
    const name = s.def ? s.def.names[0] : '';
    logs.push(`🔀 [${label}] Quét hết map chưa thấy boss ${name} -> chuyển sang kênh thường ${merchantLineLabel(next, lineObj)} tìm tiếp (đã thử kênh: ${s.triedLines.slice(0, -1).map((id) => merchantLineLabel(id, s.lineObjs[id])).join(', ')}).`);
    return true;
  };
}
