// Field bosses on the practice world, on virtual time: whole runs from the first step to the
// worker's done-test, checked against the world's ledger.
import test from 'node:test';
import assert from 'node:assert/strict';
import { botInWorld, runStep } from './practice_fixture.mjs';
import { chooseBossChallengeRow } from '../../../assets/bot/services/boss_dialog.js';

const RUN = (extra = {}) => ({
  running: true, runMode: 'field_boss_only', autoReconnect: true, goldPassword: '1234',
  bossLevelFilter: true, bossLevelDelta: 10, bossUseRadar: true, bossSwitchChannel: true, bossRecheckMinutes: 0, bossWaitTask: 'stop', ...extra,
});
// The worker's done-test for field_boss_only.
const bossDone = (phase) => String(phase).includes('⛔') || String(phase).toLowerCase().includes('đã dừng') || String(phase).toLowerCase().includes('đã xong');

async function run(ctx, cfg, { maxSteps = 3000, until = bossDone } = {}) {
  const phases = [];
  const logs = [];
  for (let i = 0; i < maxSteps; i++) {
    const r = await runStep(ctx, cfg);
    phases.push(r.phase);
    logs.push(...r.logs);
    if (until(r.phase, r)) return { phases, logs, last: r };
    await ctx.clock.advance(850);
  }
  return { phases, logs, last: null };
}

test('the challenge chooser: a challenge row wins, a retreat row never runs, "danh" only as a word', () => {
  const cases = [
    [['Xem danh sách', 'Khiêu chiến'], 'Khiêu chiến'],
    [['Đổi danh vọng', 'Rời khỏi'], null],
    [['Rời khỏi'], null],
    [['Ta sẽ hạ ngươi', 'Rời khỏi'], 'Ta sẽ hạ ngươi'],
    [['Danh hiệu', 'Đánh'], 'Đánh'],
    [['Chuẩn bị thêm', 'Tấn công'], 'Tấn công'],
    [['Hỏi thăm', 'Mua đồ'], null],
  ];
  for (const [labels, want] of cases) {
    const got = chooseBossChallengeRow(labels.map((label, i) => ({ label, func: `f${i}` })));
    assert.equal(got ? got.label : null, want, labels.join(' | '));
  }
});

test('bosses of the band on every channel: radar, teleport, click, challenge, kill; absent ones skipped per channel; the job ends', async () => {
  // Level 35 ± 10: bosses 30, 38, 42 and 44; 90 is out of the band. 3102 is away on channel 0,
  // and the level-44 boss is too strong for a level-35 character: two lost fights per channel.
  const ctx = await botInWorld({ params: { charLevel: 0, lines: 2, guildLine: -1, auctionLine: -1, bossAbsent: '0:3102', encounterRate: 0, radars: '1397:40' } });
  const { phases, logs, last } = await run(ctx, RUN());
  assert.ok(last, `never ended; last: ${phases.slice(-4).join(' | ')}`);
  // Every channel swept with no recheck is the job done, not a stop.
  assert.match(last.phase, /✅ Đã xong: đã quét hết Boss Dã Ngoại ở tất cả các kênh \(tổng hạ 5 boss\)/);
  assert.ok(!last.phase.includes('⛔'), last.phase);
  assert.equal(last.outcome?.outcome, 'done');
  const led = ctx.world.server.ledger;
  assert.equal(led.bossWins, 5, '3 bosses on channel 1, 2 on channel 0');
  assert.equal(led.bossLosses, 4, 'two lost fights on each channel, then the boss is left');
  assert.ok(logs.some((l) => l.includes('chưa hạ được Cự Thạch Vương (lv44) (thua/trận khác) (lần 2/2)')));
  assert.equal(led.bossRetreats, 0, 'no retreat row was ever run');
  assert.equal(ctx.bot.fieldBossState.kills, led.bossWins, 'kills agree with the world');
  assert.ok(logs.some((l) => l.includes('Rada báo Độc Nhện Hậu (lv38) không có / chưa hồi ở Vibe 1')));
  assert.ok(!phases.some((p) => p.includes('Viễn Cổ Long Vương')), 'the boss outside the band is never hunted');
  // Commands per kill beside the minimum of one radar, one teleport and one click.
  const perKill = (led.bossRadars + led.teleports + led.bossClicks) / led.bossWins;
  assert.ok(perKill <= 3 * 1.6, `commands per kill ${perKill}`);
});

test('a boss that beats the character is not counted as a kill, and is left after two lost fights', async () => {
  const ctx = await botInWorld({ params: { charLevel: 0, lines: 1, guildLine: -1, auctionLine: -1, encounterRate: 0 } });
  // A weak character: every boss of the band wins.
  const ch = [...ctx.world.server.characters.values()].find((c) => c.conn);
  ch.level = 20;
  ctx.ws().player.level = 35;
  const { last, logs } = await run(ctx, RUN({ bossSwitchChannel: false }));
  assert.ok(last);
  const led = ctx.world.server.ledger;
  assert.equal(ctx.bot.fieldBossState.kills, led.bossWins);
  assert.ok(led.bossLosses >= 2, 'lost fights happened');
  assert.ok(logs.some((l) => l.includes('chưa hạ được') && l.includes('(lần 2/2)')));
  assert.ok(!logs.some((l) => l.includes('Đã hạ xong Boss Dã Ngoại') && led.bossWins === 0));
});

test('a wait task that runs out of work never ends the field-boss job', async () => {
  const ctx = await botInWorld({ params: { charLevel: 0, lines: 1, guildLine: -1, auctionLine: -1, encounterRate: 0 } });
  const cfg = RUN({ bossSwitchChannel: false, bossRecheckMinutes: 1, bossWaitTask: 'herb_only' });
  const { phases, last } = await run(ctx, cfg, { maxSteps: 600, until: (p) => p.includes('Đến giờ') || p.includes('(vòng #1)') });
  assert.equal(last, null, 'the run went on through the wait');
  const waits = phases.filter((p) => p.includes('Chờ quét lại') || p.includes('Boss Map chờ quét lại'));
  assert.ok(waits.length > 5, 'the job waited');
  assert.ok(!phases.some(bossDone), `no phase ended the job: ${phases.find(bossDone)}`);
  assert.ok(phases.some((p) => p.includes('Đang dùng Rada') || p.includes('Bay quét')), 'a second sweep began after the wait');
});

test('a radar answer naming another boss is never taken for the target; a camped boss is left after its time', async () => {
  const ctx = await botInWorld({ params: { charLevel: 0, lines: 1, guildLine: -1, auctionLine: -1, encounterRate: 0, radars: '1397:40', bossCamped: '0:3101' } });
  const server = ctx.world.server;
  const real = server.handlers.get('useRadar');
  let lied = 0;
  // The first answer is a late one for some other boss, on a map no target stands on.
  server.on('useRadar', (c) => {
    if (lied++ === 0) { c.ch.conn.push('onNpcPos', [[{ name: 'Boss Khác', npcId: 9999, posMapId: 21, posX: 500, posY: 500 }]]); return { ok: true }; }
    return real.fn(c);
  });
  const { logs, last } = await run(ctx, RUN({ bossSwitchChannel: false, bossLevelDelta: 8 }), { maxSteps: 4000 });
  assert.ok(last, 'the hunt ended');
  assert.ok(!logs.some((l) => l.includes('Rada phát hiện') && l.includes('[Hắc Phong Lĩnh]')), 'the wrong entry was not used');
  assert.ok(logs.some((l) => l.includes('Rada báo Phong Điêu Vương (lv42) không có')), 'no answer for the target: skipped on this channel');
  assert.ok(logs.some((l) => l.includes('Hắc Lang Vương (lv30) bận quá lâu')), 'the camped boss was left');
  assert.equal(server.ledger.bossBattles, server.ledger.bossWins, 'no battle with the camped boss');
  assert.equal(ctx.bot.fieldBossState.kills, 1, 'the one boss left of the band');
});
