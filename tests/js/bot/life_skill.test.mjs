// Fishing and herb picking on the practice world, on virtual time: the daily quest first, then
// gathering until energy, points or the bag end it; the ledger agrees with what the mode says.
import test from 'node:test';
import assert from 'node:assert/strict';
import { botInWorld, runStep, settle } from './practice_fixture.mjs';

const RUN = (runMode, extra = {}) => ({ running: true, runMode, fishLevel: 0, herbLevel: 0, lifeGatherLevel: 0, ...extra });
const done = (p) => p.includes('⛔') || p.toLowerCase().includes('đã dừng');

async function run(ctx, cfg, maxSteps = 600) {
  const logs = [];
  let last = null;
  for (let i = 0; i < maxSteps; i++) {
    last = await runStep(ctx, cfg);
    logs.push(...last.logs);
    if (done(last.foregroundPhase || last.phase || '')) break;
    await ctx.clock.advance(900);
  }
  return { logs, phase: last.foregroundPhase || last.phase, steps: logs.length };
}
const charOf = (ctx) => ctx.world.server.characters.get(ctx.ws().game.player.id);

test('fishing: rod worn, bait used, daily quest taken, fished and turned in, then free fishing at the skill level until energy runs out', async () => {
  const ctx = await botInWorld({ params: { book: '5014', lifeEnergy: 40, lifePointUses: 0 } });
  const { logs, phase } = await run(ctx, RUN('fishing_only'));
  const led = ctx.world.server.ledger;
  assert.match(phase, /^🎣 \[Câu Cá\] ✅ Đã dừng vì đã xong: hết sức lực \(0\), đã thu thập \d+ lượt trong phiên\.$/);
  assert.ok(logs.includes('🎣 [Câu Cá] Đã tự động đeo cần câu "Cần Câu Trúc" từ túi đồ!'), logs.join('\n'));
  assert.ok(logs.includes('🎣 [Câu Cá] Dùng mồi Bột Mì trong túi, hiệu lực mồi tính từ bây giờ.'));
  assert.equal(led.takesById[5014], 1);
  assert.equal(led.turnInsById[5014], 1);
  assert.ok(logs.some((l) => l.startsWith('🎣 [Câu Cá] Đã hết lượt nhiệm vụ hằng ngày, chuyển sang thu thập liên tục cấp 4 (kỹ năng Câu Cá cấp 4, cần đeo Cần Câu).')));
  // Every item came from an energy cost; every click that started gathered one item.
  assert.equal(led.gathered, 40 / 5);
  assert.equal(led.energySpent, 40);
  assert.equal(led.gatherStarts, led.gathered);
  assert.equal(led.gatherClicks, logs.filter((l) => l.includes('Click thu thập lượt')).length);
  assert.equal(led.goldSpent, 0);
  assert.equal(ctx.world.server.itemCount(charOf(ctx), 3244), led.gathered - 2, 'two fish handed in');
});

test('fishing without a rod in the bag stops after 5 clicks that gather nothing', async () => {
  const ctx = await botInWorld({ params: { book: '1001', lifeRod: 0 } });
  const { phase } = await run(ctx, RUN('fishing_only'));
  assert.match(phase, /⛔ Đã dừng: click 5 lần tại Đàn Cá Cấp 4 nhưng game không bắt đầu thu thập \(túi đầy \/ chưa đeo Cần Câu \/ kỹ năng chưa đủ\)/);
  assert.equal(ctx.world.server.ledger.gatherClicks, 5);
  assert.equal(ctx.world.server.ledger.gathered, 0);
});

test('a full bag stops herb picking within 5 clicks', async () => {
  const ctx = await botInWorld({ params: { book: '1001', bagFull: 1 } });
  const { phase } = await run(ctx, RUN('herb_only'));
  assert.match(phase, /^🌿 \[Hái Thuốc\] ⛔ Đã dừng: click 5 lần tại Dược Thảo Cấp 1/);
  assert.ok(ctx.world.server.ledger.gatherClicks <= 5);
});

test('herbs with no point alive anywhere: one pass over the candidate maps, then a stop (no endless teleports)', async () => {
  const ctx = await botInWorld({ params: { book: '1001', lifeHidePoints: '7201,7202' } });
  const { logs, phase } = await run(ctx, RUN('herb_only'));
  assert.match(phase, /⛔ Đã dừng: không thấy điểm thu thập cấp 1 trên 2 map đã thử/);
  const led = ctx.world.server.ledger;
  assert.ok(led.teleports <= 2, `teleports ${led.teleports}`);
  assert.equal(led.gatherClicks, 0);
  assert.ok(logs.some((l) => l.startsWith('🔀 🌿 [Hái Thuốc] Tuần tra [Ngoại Ô Đông Huyền] chưa thấy điểm cấp 1 -> tự chuyển sang [Thanh Khê Cốc]!')));
});

test('herbs: points that run dry are left for the next; with none left the mode stops 35 s after its last click', async () => {
  const ctx = await botInWorld({ params: { book: '1001', lifePointUses: 2, lifeRespawnMs: 3600000 } });
  const { phase } = await run(ctx, RUN('herb_only'), 900);
  const led = ctx.world.server.ledger;
  assert.match(phase, /(✅ Đã dừng vì đã xong: không còn điểm thu thập cấp 1 trên map \(hết bụi\/đàn hoặc đầy túi\), đã thu thập \d+ lượt\.|⛔ Đã dừng: không thấy điểm thu thập)/);
  assert.equal(led.gathered, 4, 'two points of level 1, two gathers each');
  assert.equal(led.teleports, 2, 'one hop to each map, none back to the map just left bare');
  assert.equal(led.goldSpent, 0);
});

test('the daily quest refused twice is set aside and free gathering goes on; with daily-only the mode stops', async () => {
  const ctx = await botInWorld({ params: { book: '5015', lifeEnergy: 10, lifePointUses: 0 } });
  const { logs, phase } = await run(ctx, RUN('fishing_only'));
  assert.ok(logs.some((l) => l.startsWith('⚠️ 🎣 [Câu Cá] Không')), logs.join('\n'));
  assert.match(phase, /hết sức lực/);
  assert.equal(ctx.world.server.ledger.bookTakeRefusals, 2);
  const only = await botInWorld({ params: { book: '5015' } });
  const r = await run(only, RUN('fishing_only', { fishDailyOnly: true }));
  assert.match(r.phase, /✅ Đã dừng vì đã xong: đã hết lượt nhiệm vụ hằng ngày hôm nay; chọn Chỉ làm nhiệm vụ hằng ngày nên dừng/);
});

test('a rod the character cannot wear: checked after the use, two tries, then left alone, never logged as worn', async () => {
  const ctx = await botInWorld({ params: { book: '1001', lifeRod: 0, lifeBaits: '1700:1', charLevel: 50 } });
  const logs = [];
  for (let i = 0; i < 6; i++) {
    await settle(ctx.clock, ctx.bot.ensureFishingRodEquipped(ctx.ws(), logs));
    await ctx.clock.advance(16_000);
  }
  const led = ctx.world.server.ledger;
  assert.equal(led.lifeCommands.useItem, 2, logs.join('\n'));
  assert.equal(led.rodsWorn, 0);
  assert.ok(!logs.some((l) => l.includes('Đã tự động đeo cần câu')), logs.join('\n'));
  assert.deepEqual(logs.filter((l) => l.includes('game chưa đeo')).map((l) => l.slice(-9)), ['(lần 1/2)', '(lần 2/2)']);
});

test('a daily quest refused again after its 10-minute skip is left until the next calendar day', async () => {
  const ctx = await botInWorld({ params: { book: '5015' } });
  const { bot } = ctx;
  const logs = [];
  const cfg = RUN('fishing_only');
  const refusals = () => ctx.world.server.ledger.bookTakeRefusals;
  const stepFor = async (ms) => {
    for (let t = 0; t < ms; t += 3000) {
      await settle(ctx.clock, bot.lifeDailyQuest(ctx.ws(), cfg, logs, bot.LIFE_DEFS.fishing));
      await ctx.clock.advance(3000);
    }
  };
  await stepFor(60_000);
  assert.equal(refusals(), 2, 'two tries, then the 10-minute skip');
  await stepFor(90 * 60_000);
  assert.equal(refusals(), 4, 'two more after the skip, then nothing more today');
  // The next calendar day it is offered again.
  const d = new Date(ctx.clock.now());
  await ctx.clock.advance(new Date(d.getFullYear(), d.getMonth(), d.getDate() + 1, 0, 5).getTime() - ctx.clock.now());
  await stepFor(60_000);
  assert.equal(refusals(), 6);
});
