// Farming on the practice world, on virtual time: plant (with the crop on page 2), wait,
// come back to the plot and channel, harvest, plant again; the wait task's stop never ends
// the farm job; the caps that end endless dialogs.
import test from 'node:test';
import assert from 'node:assert/strict';
import { botInWorld, runStep } from './practice_fixture.mjs';
import { leftText, actionRows, isHarvestRow, rememberedPlot, waitTaskEnd } from '../../../assets/bot/modes/life_skills/plant.js';

const RUN = (extra = {}) => ({ running: true, runMode: 'plant_only', plantCrop: 'Bí Ngô', plantMode: 'short', plantWaitTask: 'stop', ...extra });
const ended = (p) => p.includes('⛔') || p.toLowerCase().includes('đã dừng');

async function run(ctx, cfg, until, maxSteps = 800) {
  const logs = [];
  let last = null;
  for (let i = 0; i < maxSteps; i++) {
    last = await runStep(ctx, cfg);
    logs.push(...last.logs);
    const p = last.foregroundPhase || last.phase || '';
    if (ended(p) || (until && until(p, logs))) break;
    await ctx.clock.advance(900);
  }
  return { logs, phase: last.foregroundPhase || last.phase };
}

test('plant "Bí Ngô" from page 2, wait on the spot, harvest the same plot, plant again', async () => {
  const ctx = await botInWorld({ params: { book: '1001' } });
  const { logs } = await run(ctx, RUN(), () => ctx.world.server.ledger.planted >= 2);
  const led = ctx.world.server.ledger;
  assert.ok(logs.some((l) => l === '🌱 [Trồng Trọt] Chưa thấy "Bí Ngô" ở trang này -> bấm "Trang sau" để tìm tiếp...'), logs.join('\n'));
  assert.ok(logs.some((l) => l.startsWith('⏰ 🌱 [Trồng Trọt] Đã ghi nhớ: "Bí Ngô" tại K')));
  assert.equal(led.harvested, 1, logs.join('\n'));
  assert.ok(led.planted >= 2, 'planted again after the harvest');
  assert.equal(ctx.world.server.itemCount(ctx.world.server.characters.get(ctx.ws().game.player.id), 3273), 1);
  assert.equal(led.goldSpent, 0);
  const mem = JSON.parse(ctx.win.localStorage.getItem(`veskPlantMemory:${ctx.ws().game.player.id}`));
  assert.equal(mem.cropName, 'Bí Ngô');
  assert.ok(mem.readyAt > ctx.clock.now());
});

test('a wait task that stops does not end the farm job: it waits on the spot until the crop is ripe', async () => {
  const ctx = await botInWorld({ params: { book: '1001', lifeEnergy: 30 } });
  // 30 energy: one planting (25) leaves 5, the fishing wait task runs dry at once: its end is
  // a finish of its own, and the farm job goes on.
  const { logs, phase } = await run(ctx, RUN({ plantWaitTask: 'fishing_only', plantCrop: 'Lúa Mạch' }), (p, l) => l.some((x) => x.includes('Chọn "Thu hoạch ngay"')));
  assert.ok(!ended(phase), phase);
  assert.ok(logs.some((l) => l.startsWith('💤 [Trồng Trọt] Việc chờ "Câu Cá" đã hết việc (')), logs.join('\n'));
  assert.ok(logs.some((l) => l.includes('Chọn "Thu hoạch ngay" để thu hoạch "Lúa Mạch"')));
});

test('planted on one channel, standing on another at ripening: the bot switches back before harvesting', async () => {
  const ctx = await botInWorld({ params: { book: '1001' } });
  await run(ctx, RUN({ plantCrop: 'Lúa Mạch' }), (p) => p.includes('Đang chờ "Lúa Mạch" chín'));
  const planted = ctx.ws().mapCtx.lineId;
  const flow = ctx.win.__mc.flow;
  flow.dropLine();
  await ctx.clock.advance(6000);
  flow.changeLine({ id: planted + 1 });
  await ctx.clock.advance(2000);
  assert.equal(ctx.ws().mapCtx.lineId, planted + 1);
  const { logs } = await run(ctx, RUN({ plantCrop: 'Lúa Mạch' }), () => ctx.world.server.ledger.harvested >= 1);
  assert.ok(logs.some((l) => l.startsWith(`🔀 [Trồng Trọt] Cây đã chín ở K${planted + 1} (đang ở K${planted + 2})`)), logs.join('\n'));
  assert.equal(ctx.ws().mapCtx.lineId, planted);
  assert.equal(ctx.world.server.ledger.harvested, 1);
});

test('energy below 25: the farm job stops before any plot is clicked', async () => {
  const low = await botInWorld({ params: { book: '1001', lifeEnergy: 20 } });
  const r = await run(low, RUN());
  assert.match(r.phase, /✅ Đã dừng vì đã xong: sức lực 20 không đủ trồng mới \(cần tối thiểu 25 sức lực\)\./);
  assert.equal(low.world.server.ledger.plotClicks, 0);
});

test('helpers: time left, exit rows', () => {
  assert.deepEqual([leftText(190_000), leftText(59_000), leftText(60_000)], ['3p10s', '59s', '1p00s']);
  const rows = [{ label: 'Rời khỏi', func: 'x1' }, { label: 'A', func: 'close' }, { label: 'Bí Ngô', func: 'plant_crop_3' }, { label: 'B', func: '' }];
  assert.deepEqual(actionRows(rows).map((r) => r.func), ['plant_crop_3']);
});

test('harvest rows: "hái" only as a word, never inside "khai", "chai" or "thai"', () => {
  const cases = [
    ['Hái', true], ['Hái ngay', true], ['[Hái] Bí Ngô', true], ['Thu hoạch', true], ['x', false, 'farm_harvest_now_1228'],
    ['Khai khẩn', false], ['Mua chai nước', false], ['Thai nghén', false], ['Khải hoàn', false],
  ];
  for (const [label, want, func = 'row'] of cases) assert.equal(isHarvestRow({ label, func }), func === 'row' ? want : true, label);
});

test('a remembered plot is the live plot of its id nearest to where it stood, within 100', () => {
  const mem = { plotNpcId: 1228, plotX: 1000, plotY: 500 };
  const plot = (nid, x, y) => ({ nid, x, y, instance: nid * 10 + x });
  const cases = [
    ['the neighbour with the same id is passed over', [plot(1228, 1090, 500), plot(1228, 1010, 505)], 1010],
    ['another id on the very spot is not the plot', [plot(1707, 1000, 500), plot(1228, 1060, 500)], 1060],
    ['too far from where it stood', [plot(1228, 1150, 500)], null],
    ['nothing alive', [], null],
  ];
  for (const [name, live, x] of cases) assert.equal(rememberedPlot(live, mem)?.x ?? null, x, name);
});

test('a wait task that runs out of work is its end: not stepped again in the wait, its end words not carried on', async () => {
  // No flags: the bounty board, the wait task, ends on its first step.
  const ctx = await botInWorld({ params: { book: '1001', flags: '1335:0' } });
  const bounty = ctx.bot.stepBounty;
  const calls = [];
  ctx.bot.stepBounty = async (...args) => { const p = await bounty(...args); calls.push(String(p?.phase ?? p)); return p; };
  const phases = [];
  const { logs } = await run(ctx, RUN({ plantCrop: 'Lúa Mạch', plantWaitTask: 'bounty_only' }), (p) => {
    phases.push(p);
    return ctx.world.server.ledger.harvested >= 1;
  });
  assert.equal(ctx.world.server.ledger.harvested, 1, phases.slice(-3).join(' | '));
  const ended = calls.findIndex((p) => p.includes('Hết Lệnh Kỳ làm mới'));
  assert.ok(ended >= 0, calls.join(' | '));
  assert.equal(calls.length, ended + 1, 'the board is not stepped again after its end');
  assert.equal(logs.filter((l) => l.startsWith('💤 [Trồng Trọt] Việc chờ "Treo Thưởng" đã hết việc (Hết Lệnh Kỳ làm mới!)')).length, 1);
  const waits = phases.filter((p) => p.includes('chín'));
  assert.ok(waits.length > 100, `a 4-minute wait (${waits.length} steps)`);
  assert.ok(waits.filter((p) => p.includes('Hết Lệnh Kỳ')).length <= 1, 'the end text is not the wait\'s phase');
});

test('wait-task ends: the stop of any task, the finish of the jobs that have one, never work in progress', () => {
  const cases = [
    ['bounty_only', 'Hết Lệnh Kỳ làm mới!', 'done'],
    ['bounty_only', 'Đã chạm trần làm mới bảng 1000 lần/ngày, chờ qua ngày', 'done'],
    ['bounty_only', 'Hết Lệnh Kỳ, đang làm nốt NV trong sổ...', ''],
    ['bounty_only', '🎯 Săn Sói Xám (0/1)', ''],
    ['fishing_only', '🎣 [Câu Cá] ⛔ Đã dừng: không dịch chuyển tới [Thanh Khê Cốc] được.', 'stopped'],
    ['fishing_only', '🎣 [Câu Cá] ✅ Đã dừng vì đã xong: hết sức lực (0), đã thu thập 3 lượt trong phiên.', 'done'],
    ['main_and_side', '[Nhiệm Vụ Phụ] Không còn nhiệm vụ phụ làm được -> dừng chế độ này.', 'done'],
    ['tru_ma_only', '[Trừ Ma] Đã xong vòng Trừ Ma', 'done'],
    ['herb_only', '🌿 [Hái Thuốc] Đang hái Dược Thảo Cấp 1...', ''],
  ];
  for (const [task, phase, want] of cases) assert.equal(waitTaskEnd(task, phase), want, `${task}: ${phase}`);
});
