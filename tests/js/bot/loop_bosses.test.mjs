// Loop and quest bosses, bot and practice world on virtual time: the Trừ Ma air boss found in
// flight (on another channel when absent here), the Ma Thần fought only on its child's channel
// (also after a page reload), the item boss, the air boss of map 88, and the stops that end a
// boss the character cannot beat or find.
import test from 'node:test';
import assert from 'node:assert/strict';
import { botInWorld, runStep } from './practice_fixture.mjs';
import { createBot } from '../../../assets/bot/index.js';

const loopDone = (p) => p.includes('⛔') || p.toLowerCase().includes('đã xong vòng');
const lineDone = (p) => {
  const l = String(p).toLowerCase();
  return l.includes('⛔') || (l.includes('tạm bị chặn') && l.includes('đã dừng')) || (l.includes('không còn nhiệm vụ') && l.includes('dừng chế độ'));
};
const RUN = (runMode) => ({
  running: true, runMode, autoReconnect: true, goldPassword: '1234',
  questAllowItemSubmit: true, questAllowPet: true, questAllowValuableSubmit: false, questAwardChoice: 'first',
});

async function run(ctx, runMode, { until = loopDone, onStep = null, maxSteps = 4000 } = {}) {
  const logs = [];
  let last = null;
  for (let i = 0; i < maxSteps; i++) {
    last = await runStep(ctx, RUN(runMode));
    logs.push(...last.logs);
    if (until(last.foregroundPhase || last.phase)) break;
    if (onStep) await onStep(last, i);
    await ctx.clock.advance(850);
  }
  return { logs, phase: last.foregroundPhase || last.phase, stats: last.stats };
}
const loopWorld = (params = {}) => botInWorld({ params: { book: '1001', charLevel: 55, encounterRate: 1, loopNum: 3, ...params } });
const led = (ctx) => ctx.world.server.ledger;
const lineOf = (ctx) => ctx.ws().mapCtx.lineId;

test('Trừ Ma air boss: found in flight on map 27 and beaten with clickBoss; absent here, it is found on the next channel', async () => {
  const cases = [
    [{}, 0, 0],
    [{ loopBossAbsent: '0:2168' }, 1, 1],
    // Camped by another fighter here: waited on for two minutes, then looked for elsewhere.
    [{ loopBossCamped: '0:2168' }, 1, 1],
  ];
  for (const [params, switches, finalLine] of cases) {
    const ctx = await loopWorld(params);
    const { logs, phase, stats } = await run(ctx, 'tru_ma_only');
    const l = led(ctx);
    assert.match(phase, /Đã hoàn thành vòng hôm nay 3\/3/, JSON.stringify(params));
    assert.equal(stats.otherQuests.truMa.finished, true);
    assert.deepEqual([l.loopBossWins, l.loopBossLosses, l.loopBossClicks.clickBoss], [1, 0, 1], JSON.stringify(params));
    assert.equal(l.lineChanges, switches, JSON.stringify(params));
    assert.equal(lineOf(ctx), finalLine);
    assert.ok(!ctx.bot.merchantState.switching, 'the switch record ends on arrival');
    assert.ok(logs.some((x) => x.startsWith('👆 [Trừ Ma 3/3] Click boss Viễn Cổ Cự Ma bằng clickBoss') && x.includes('đang bay=có')));
    if (switches) assert.ok(logs.some((x) => x.startsWith('🔀 [Trừ Ma 3/3] Quét hết map chưa thấy boss Viễn Cổ Cự Ma -> chuyển sang kênh thường')));
  }
});

test('Trừ Ma air boss stops: beaten three times, or absent on every channel; nothing is left looping', async () => {
  const cases = [
    [{ loopBossStrong: 1 }, /^⛔ \[Trừ Ma 3\/3\] Đã đánh boss Viễn Cổ Cự Ma 3 trận mà tiến độ vẫn 0\/1/, (l) => assert.equal(l.loopBossLosses, 3)],
    [{ loopBossAbsent: '0:2168,1:2168,2:2168,3:2168' }, /^⛔ \[Trừ Ma 3\/3\] Đã bay quét hết \[Trầm Thụy Lâm\] \(20 điểm\) vẫn không thấy NPC boss Viễn Cổ Cự Ma/,
      (l) => { assert.equal(l.lineChanges, 1, 'the one other ordinary channel tried once (guild and auction channels left out)'); assert.equal(l.loopBossBattles, 0); }],
  ];
  for (const [params, want, check] of cases) {
    const ctx = await loopWorld(params);
    const { phase } = await run(ctx, 'tru_ma_only');
    assert.match(phase, want);
    check(led(ctx));
    assert.equal(led(ctx).loopChildrenDone[16], 2, 'the boss child was not turned in');
  }
});

test('a dropped socket during the air boss search is survived and the boss is still beaten', async () => {
  const ctx = await loopWorld();
  let dropped = false;
  const { phase } = await run(ctx, 'tru_ma_only', {
    onStep: () => { if (!dropped && ctx.ws()?.templateId === 27) { dropped = true; ctx.world.faults.dropSocket(ctx.win); } },
  });
  assert.ok(dropped);
  assert.match(phase, /Đã hoàn thành vòng hôm nay 3\/3/);
  assert.ok(led(ctx).disconnects >= 1);
  assert.equal(led(ctx).loopBossWins, 1);
});

// Moves the character to another channel between two steps, as a user or a lost line would.
async function moveLine(ctx, lineId) {
  const host = ctx.ws().game.lineHost;
  Promise.resolve(host.drop()).catch(() => {});
  await ctx.clock.advance(5500);
  host.change({ id: lineId }).catch(() => {});
  const ok = await ctx.clock.runUntil(() => ctx.win.__mc.flow.inWorld === true && ctx.ws().mapCtx.lineId === lineId, { maxMs: 60_000 });
  assert.ok(ok, 'moved to the other channel');
}

test('Thần Tu boss: moved off its channel (and after a page reload) the bot returns once and fights there only', async () => {
  for (const reload of [false, true]) {
    const ctx = await loopWorld();
    let moved = false;
    const { logs, phase } = await run(ctx, 'than_tu_only', {
      onStep: async () => {
        if (moved || !String(ctx.bot.otherQuestState.thanTuLineKey || '').endsWith(':7661')) return;
        moved = true;
        await moveLine(ctx, 2);
        if (reload) ctx.bot = createBot(ctx.win, { clock: ctx.clock });
      },
    });
    const l = led(ctx);
    assert.ok(moved, `reload ${reload}`);
    assert.match(phase, /Đã xong vòng Thần Tu, chờ 10 phút mới nhận lại 3\/3/, `reload ${reload}`);
    assert.equal(l.lineChanges, 2, `reload ${reload}: the move and one return`);
    assert.equal(lineOf(ctx), 0);
    assert.equal(l.loopBossClickRefusals, 0, `reload ${reload}: never clicked on another channel`);
    assert.equal(l.loopBossWins, 1);
    assert.equal(logs.filter((x) => /^🔀 \[Thần Tu 3\/3\] Đang ở .* nhưng boss Thần Tu chỉ có ở kênh nhận nhiệm vụ/.test(x)).length, 1, `reload ${reload}`);
    if (reload) assert.ok(logs.some((x) => x.includes('(kênh đã lưu từ lúc nhận nhiệm vụ)')));
  }
});

test('Thần Tu channel memory: storing a child\'s channel drops this player\'s keys of older takes and other players\' past days', async () => {
  const ctx = await loopWorld();
  const me = ctx.ws().game.player.id;
  const store = ctx.win.localStorage;
  const text = (ms) => new Date(ms).toISOString().replace('T', ' ').slice(0, 19);
  const today = text(ctx.clock.now());
  const keep = [`veskThanTuLine:${me + 1}:${today}:0:7661`, 'veskPlantMemory:1', 'otherKey'];
  const drop = [`veskThanTuLine:${me}:${text(ctx.clock.now() - 3600_000)}:0:7661`, `veskThanTuLine:${me + 1}:${text(ctx.clock.now() - 2 * 86_400_000)}:4:7662`];
  for (const k of [...keep, ...drop]) store.setItem(k, '1');
  const { phase } = await run(ctx, 'than_tu_only');
  assert.match(phase, /Đã xong vòng Thần Tu/);
  const keys = Array.from({ length: store.length }, (_, i) => store.key(i));
  for (const k of keep) assert.ok(keys.includes(k), k);
  for (const k of drop) assert.ok(!keys.includes(k), k);
  const mine = keys.filter((k) => k.startsWith(`veskThanTuLine:${me}:`));
  assert.ok(mine.length >= 1 && mine.length <= 3, mine.join(', '));
  assert.equal(new Set(mine.map((k) => k.split(':').slice(2, -2).join(':'))).size, 1, 'only the current take remains');
});

test('item boss: the side quest\'s item comes from its boss NPC; a boss that never drops it stops after five fights', async () => {
  const cases = [
    [{}, (p) => lineDone(p), (l, logs) => {
      assert.equal(l.turnInsById[4013], 1);
      assert.equal(l.itemBossBattles, 1);
      assert.ok(logs.some((x) => x.startsWith('👹 [') && x.includes('Vật phẩm Ngọc Yêu Vương (0/1) của nhiệm vụ "Ngọc Của Yêu Vương" lấy từ NPC boss Yêu Vương Giữ Ngọc (NID 576, nguồn: bảng NPC runtime type 20/subType=4013)')));
    }],
    [{ itemBossDropRate: 0 }, (p) => /vẫn 0\/1\. Dừng chẩn đoán/.test(p), (l) => {
      assert.equal(l.itemBossBattles, 5);
      assert.ok(!l.turnInsById[4013]);
    }],
  ];
  for (const [params, until, check] of cases) {
    const ctx = await botInWorld({ params: { charLevel: 0, book: '4013', encounterRate: 1, ...params } });
    const { logs, phase } = await run(ctx, 'side_only', { until });
    assert.ok(until(phase), phase);
    check(led(ctx), logs);
    assert.equal(led(ctx).farmBattles || 0, 0);
  }
});

test('the boss of the flying-boss map 88 is fought in the air', async () => {
  const ctx = await botInWorld({ params: { charLevel: 0, book: '4014', encounterRate: 1 } });
  const { logs, phase } = await run(ctx, 'side_only', { until: lineDone });
  assert.ok(lineDone(phase), phase);
  assert.equal(led(ctx).turnInsById[4014], 1);
  assert.equal(led(ctx).loopBossWins, 1);
  assert.ok(logs.some((x) => x.includes('Click boss Thiên Không Ma Tướng bằng clickBoss')));
});
