// The farm: a click on a plot opens its dialog ("onList"); an empty plot offers the two
// cycles, then the crop list page by page; planting runs the gathering animation and costs
// energy; the crop ripens after its cycle and only on the channel it was planted on; a ripe
// plot of the planter offers the harvest. Refusals: too far, another player's plot, energy
// short, crop above the skill, a row the last dialog did not offer, bag full on harvest.

import { NPC_REACH } from './rules.js';
import { FARM_PLOT_IDS, FARM_CROPS, FARM_PAGE_SIZE } from './life_data.js';

export const PLANT_ENERGY = 25;
export const SHORT_MS = 4 * 60_000;
export const LONG_MS = 40 * 60_000;
export const ANIMATION_MS = 3000;

export function installFarmRules(server) {
  const { clock, cfg, ledger } = server;
  Object.assign(ledger, { plotClicks: 0, planted: 0, harvested: 0, farmRefusals: {}, farmCommands: {} });
  const count = (name) => { ledger.farmCommands[name] = (ledger.farmCommands[name] || 0) + 1; };
  const plots = new Map(); // "line:plot" -> { owner, crop, mode, readyAt }
  const plotIds = new Set(FARM_PLOT_IDS);
  const key = (line, id) => `${line}:${id}`;
  // A scenario may hand some plots to another player on every channel.
  for (const id of String(cfg.farmTakenPlots || '').split(',').map(Number).filter((n) => plotIds.has(n))) {
    for (const l of server.lines) plots.set(key(l.id, id), { owner: -1, crop: FARM_CROPS[0], mode: 'long', readyAt: Infinity });
  }

  /** The name a plot shows on a channel. */
  server.farmPlotName = (line, id) => {
    const p = plots.get(key(line, id));
    if (!p) return 'Ô Đất Trống';
    return `${p.crop.name} (${clock.now() >= p.readyAt ? 'đã chín' : 'đang lớn'})`;
  };

  const refuse = (ch, why, text) => {
    ledger.farmRefusals[why] = (ledger.farmRefusals[why] || 0) + 1;
    server.refuse('farm', why);
    if (text) ch.conn?.push('notice', [text]);
    return { ok: false };
  };
  const dialog = (ch, npcId, info, rows) => {
    ch.farmDialog = { npcId, at: clock.now(), funcs: new Set(rows.map((r) => r.func)), page: ch.farmDialog?.page || 0, mode: ch.farmDialog?.mode || '' };
    ch.conn?.push('onList', [{ npcId, title: 'Người Rơm Giữ Ruộng', info, rows }]);
  };
  const near = (ch, npc) => npc && npc.mapId === ch.mapId && Math.hypot(ch.x - npc.x, ch.y - npc.y) <= NPC_REACH;
  const cropPage = (ch, npcId, page) => {
    const pages = Math.ceil(FARM_CROPS.length / FARM_PAGE_SIZE);
    const p = ((page % pages) + pages) % pages;
    ch.farmDialog.page = p;
    const rows = FARM_CROPS.slice(p * FARM_PAGE_SIZE, (p + 1) * FARM_PAGE_SIZE).map((c) => ({ label: `${c.name} (cấp ${c.level})`, func: `plant_crop_${c.id}` }));
    rows.push({ label: 'Trang sau', func: 'next_page' }, { label: 'Rời khỏi', func: 'close' });
    dialog(ch, npcId, `<font color="#ffd200">Chọn hạt giống</font> trang ${p + 1}/${pages}`, rows);
    ch.farmDialog.page = p;
  };

  const sceneClick = server.handlers.get('clickNpc');
  server.on('clickNpc', (ctx) => {
    const id = Number(ctx.args[0]);
    if (!plotIds.has(id)) return sceneClick.fn(ctx);
    const { ch } = ctx;
    count('clickNpc');
    ledger.plotClicks++;
    const npc = server.npcById.get(id);
    const st = server.scene.state(ch.id);
    if (!st || st.battle || !near(ch, npc)) return refuse(ch, 'not near');
    ch.talkNpc = id;
    ch.talkAt = clock.now();
    ch.farmDialog = null;
    const p = plots.get(key(server.lineOf(ch), id));
    if (!p) {
      return dialog(ch, id, 'Ô đất này còn trống, ngươi muốn trồng gì?', [
        { label: 'Trồng ngắn ngày (4 phút)', func: `plant_short_term_${id}` },
        { label: 'Trồng dài ngày (40 phút)', func: `plant_long_term_${id}` },
        { label: 'Rời khỏi', func: 'close' },
      ]);
    }
    if (p.owner !== ch.id) return refuse(ch, 'owner', 'Ô đất này là của người chơi khác.');
    if (clock.now() < p.readyAt) return dialog(ch, id, `${p.crop.name} đang lớn, hãy quay lại sau.`, [{ label: 'Rời khỏi', func: 'close' }]);
    return dialog(ch, id, `${p.crop.name} đã chín!`, [{ label: 'Thu hoạch ngay', func: `farm_harvest_now_${id}` }, { label: 'Rời khỏi', func: 'close' }]);
  });

  const animate = (ch, then) => {
    ch.conn?.push('onGathering', [{ delay: server.scale(ANIMATION_MS), hint: 'Đang làm ruộng...' }]);
    clock.setTimeout(then, server.scale(ANIMATION_MS));
  };

  const prevScript = server.handlers.get('npcScript');
  server.on('npcScript', (ctx) => {
    const { ch } = ctx;
    const func = String(ctx.args[0] || '');
    const d = ch.farmDialog;
    if (!d || !plotIds.has(d.npcId) || ch.talkNpc !== d.npcId) return prevScript ? prevScript.fn(ctx) : { ok: true };
    count('npcScript');
    if (!d.funcs.has(func) || clock.now() - d.at > 60_000) return refuse(ch, 'row');
    const npcId = d.npcId;
    if (!near(ch, server.npcById.get(npcId))) return refuse(ch, 'not near');
    const line = server.lineOf(ch);
    const k = key(line, npcId);
    if (func === 'close') { ch.farmDialog = null; return { ok: true }; }
    if (func.startsWith('plant_short_term_') || func.startsWith('plant_long_term_')) {
      d.mode = func.startsWith('plant_long') ? 'long' : 'short';
      cropPage(ch, npcId, 0);
      ch.farmDialog.mode = d.mode;
      return { ok: true };
    }
    if (func === 'next_page') { const mode = d.mode; cropPage(ch, npcId, d.page + 1); ch.farmDialog.mode = mode; return { ok: true }; }
    if (func.startsWith('plant_crop_')) {
      const crop = FARM_CROPS.find((c) => `plant_crop_${c.id}` === func);
      const life = server.lifeOf(ch);
      if (plots.has(k)) return refuse(ch, 'taken', 'Ô đất đã có cây.');
      if (life.energy < PLANT_ENERGY) return refuse(ch, 'energy', 'Sức lực không đủ để trồng cây.');
      if (life.skills.plant < crop.level) return refuse(ch, 'skill', `Kỹ năng Trồng Trọt chưa đủ cấp ${crop.level}.`);
      const mode = d.mode || 'short';
      ch.farmDialog = null;
      plots.set(k, { owner: ch.id, crop, mode, readyAt: Infinity });
      animate(ch, () => {
        const p = plots.get(k);
        if (!p) return;
        p.readyAt = clock.now() + server.scale(mode === 'long' ? LONG_MS : SHORT_MS);
        life.energy -= PLANT_ENERGY;
        ledger.energySpent += PLANT_ENERGY;
        ledger.planted++;
        ch.conn?.push('lifeState', [{ energy: life.energy, skills: server.lifeSkillRows(ch), rod: life.rod }]);
      });
      return { ok: true };
    }
    if (func.startsWith('farm_harvest_now_')) {
      const p = plots.get(k);
      if (!p || p.owner !== ch.id || clock.now() < p.readyAt) return refuse(ch, 'not ripe');
      if (cfg.bagFull || (!ch.bag.some((s) => s.tid === p.crop.item) && ch.bag.length >= cfg.bagSize)) return refuse(ch, 'bag', 'Túi đồ đã đầy.');
      ch.farmDialog = null;
      animate(ch, () => {
        if (plots.get(k) !== p) return;
        plots.delete(k);
        server.addItem(ch, p.crop.item, 1);
        ledger.harvested++;
        server.pushBag(ch);
      });
      return { ok: true };
    }
    return refuse(ch, 'row');
  });
}
