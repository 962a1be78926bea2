// The farm as the game describes it: plot dialogs, cycles, the paged crop list, planting with
// energy, ripening on the planting channel only, harvest, and the refusals.
import test from 'node:test';
import assert from 'node:assert/strict';
import { enterWorld as enter } from './helpers.mjs';

// The quick world's short trades, made roomy again so that each case sees one rule at a time.
const enterWorld = (params = {}) => enter({ lifeEnergy: 200, lifePointUses: 0, ...params });

async function farm(params = {}) {
  const w = await enterWorld(params);
  const lists = [];
  w.ws.net.onPush('onList', ([d]) => lists.push(d));
  const n = w.server.npcById.get(1228);
  Object.assign(w.ch, { mapId: 57, x: n.x, y: n.y });
  w.ws.templateId = 57; w.ws.player.posX = n.x; w.ws.player.posY = n.y;
  const last = () => lists[lists.length - 1];
  const click = async () => { w.ws.net.notify('clickNpc', [1228]); await w.clock.advance(200); return last(); };
  const row = async (func) => { w.ws.net.notify('npcScript', [func]); await w.clock.advance(200); return last(); };
  return { ...w, click, row, last };
}
const funcs = (d) => d.rows.map((r) => r.func);

test('plant a crop from page 2 of the list, it ripens after its cycle, the harvest gives it and empties the plot', async () => {
  const f = await farm();
  assert.deepEqual(funcs(await f.click()), ['plant_short_term_1228', 'plant_long_term_1228', 'close']);
  const page1 = await f.row('plant_short_term_1228');
  assert.deepEqual(funcs(page1), ['plant_crop_1', 'plant_crop_2', 'next_page', 'close']);
  const page2 = await f.row('next_page');
  assert.deepEqual(funcs(page2), ['plant_crop_3', 'plant_crop_4', 'next_page', 'close']);
  assert.deepEqual(funcs(await f.row('next_page')), funcs(page1), 'the list wraps');
  await f.row('next_page');
  await f.row('plant_crop_3');
  await f.clock.advance(3200);
  assert.equal(f.server.ledger.planted, 1);
  assert.equal(f.ws.game.player.energy, 175);
  assert.equal(f.ws.npcs.get(1228).name, 'Bí Ngô (đang lớn)');
  assert.deepEqual(funcs(await f.click()), ['close'], 'a growing crop offers nothing');
  await f.clock.advance(4 * 60_000);
  assert.equal(f.ws.npcs.get(1228).name, 'Bí Ngô (đã chín)');
  assert.deepEqual(funcs(await f.click()), ['farm_harvest_now_1228', 'close']);
  await f.row('farm_harvest_now_1228');
  await f.clock.advance(3200);
  assert.equal(f.server.itemCount(f.ch, 3273), 1);
  assert.equal(f.ws.npcs.get(1228).name, 'Ô Đất Trống');
});

test('a crop lives on its channel only: another channel sees an empty plot', async () => {
  const f = await farm();
  await f.click(); await f.row('plant_short_term_1228'); await f.row('plant_crop_1');
  await f.clock.advance(3200);
  const line = f.server.lineOf(f.ch);
  assert.match(f.server.farmPlotName(line, 1228), /Lúa Mạch/);
  assert.equal(f.server.farmPlotName(line + 1, 1228), 'Ô Đất Trống');
});

test('refusals: energy short, crop above the skill, a row not offered, another player\'s plot, bag full at harvest', async () => {
  const cases = [
    ['energy', { lifeEnergy: 20 }, ['plant_short_term_1228', 'plant_crop_1']],
    ['skill', {}, ['plant_short_term_1228', 'next_page', 'plant_crop_4']],
    ['row', {}, ['plant_crop_1']],
    ['owner', { farmTakenPlots: '1228' }, []],
  ];
  for (const [why, params, rows] of cases) {
    const f = await farm(params);
    await f.click();
    for (const r of rows) await f.row(r);
    await f.clock.advance(3500);
    assert.equal(f.server.ledger.farmRefusals[why], 1, `${why}: ${JSON.stringify(f.server.ledger.farmRefusals)}`);
    assert.equal(f.server.ledger.planted, 0, why);
  }
  const f = await farm();
  await f.click(); await f.row('plant_short_term_1228'); await f.row('plant_crop_1');
  await f.clock.advance(3200 + 4 * 60_000);
  f.server.cfg.bagFull = 1;
  await f.click(); await f.row('farm_harvest_now_1228');
  await f.clock.advance(3500);
  assert.equal(f.server.ledger.farmRefusals.bag, 1);
  assert.match(f.ws.npcs.get(1228).name, /đã chín/, 'the ripe crop stays');
});
