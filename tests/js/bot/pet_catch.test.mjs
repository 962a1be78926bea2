// Quest pet catching on the practice world, on virtual time: whole main-line runs checked
// against the world's ledger, and the battle reader's side rule.
import test from 'node:test';
import assert from 'node:assert/strict';
import { botInWorld, runStep } from './practice_fixture.mjs';
import { isBattleLeftSide } from '../../../assets/bot/modes/pet_catch.js';

const RUN = (extra = {}) => ({
  running: true, runMode: 'main_only', autoReconnect: true, goldPassword: '1234',
  questAllowItemSubmit: true, questAllowPet: true, questAllowValuableSubmit: false, questAwardChoice: 'first', ...extra,
});
const lineDone = (phase) => {
  const l = String(phase).toLowerCase();
  return (l.includes('tạm bị chặn') && l.includes('đã dừng')) || (l.includes('không còn nhiệm vụ') && l.includes('dừng chế độ'));
};

async function runLine(ctx, cfg, { maxSteps = 4000, until = lineDone, each = null } = {}) {
  const phases = [];
  const logs = [];
  for (let i = 0; i < maxSteps; i++) {
    const r = await runStep(ctx, cfg);
    phases.push(r.phase);
    logs.push(...r.logs);
    if (each) each(ctx, r);
    if (until(r.phase, r)) return { phases, logs, last: r };
    await ctx.clock.advance(850);
  }
  return { phases, logs, last: null };
}

// Catch orders the world saw, by target level, from the ledger's refusals.
const params = (extra = {}) => ({ charLevel: 0, book: '2010', encounterRate: 1, petShare: 0.6, petCatchRate: 0.5, petTurnMs: 1500, ...extra });

test('battle sides: the guest side sees the field flipped', () => {
  const cases = [
    [3, false, true], [13, false, false], [3, true, false], [13, true, true], [9, false, true], [10, false, false],
    [-1, false, false], [20, false, false], [1.5, false, false],
  ];
  for (const [slot, guest, left] of cases) assert.equal(isBattleLeftSide(slot, guest), left, `slot ${slot} guest ${guest}`);
});

for (const guestSide of [0, 1]) {
  test(`a main pet quest: catches two pets with the companion defending, restores auto, turns in (guest side ${guestSide})`, async () => {
    const ctx = await botInWorld({ params: params({ guestSide }) });
    const autoOffInCatch = [];
    const { phases, logs, last } = await runLine(ctx, RUN(), {
      each: (c, r) => { if (r.phase.includes('🎯 Nhân vật bắt')) autoOffInCatch.push(c.ws().game.auto.auto); },
    });
    assert.ok(last, `never ended; last: ${phases.slice(-4).join(' | ')}`);
    const led = ctx.world.server.ledger;
    assert.equal(led.turnInsById[2010], 1, 'the pet quest was turned in');
    assert.equal(led.petsCaught, 2);
    assert.equal(led.petsHandedIn, 2);
    assert.ok(led.catchOrders >= 2, 'catch orders sent');
    assert.equal(led.catchRefusals, 0, 'no catch order at a unit that is not the wild pet');
    assert.equal(led.defendOrders, led.catchOrders, 'the companion defends each catch turn');
    assert.ok(autoOffInCatch.length && autoOffInCatch.every((a) => a === false), 'auto-combat off while catching');
    assert.ok(logs.some((l) => l.startsWith('🎉 [Bắt Pet] Đã đủ pet Thỏ Ngọc (2/2)')));
    assert.equal(logs.filter((l) => l.startsWith('✅ [Bắt Pet] Bắt thành công Thỏ Ngọc')).length, 2);
    // Battles without the pet on the map are each counted once.
    const noPet = logs.filter((l) => l.startsWith('⚔️ [Bắt Pet] Trận này không có Thỏ Ngọc')).length;
    assert.ok(noPet <= led.battles - led.petBattles, `${noPet} counted, ${led.battles - led.petBattles} battles without a pet`);
    // Auto-combat comes back on with the catch done; the turn-in's own rule may then turn it off.
    const done = logs.findIndex((l) => l.startsWith('🎉 [Bắt Pet]'));
    assert.equal(logs[done + 1], '⚔️ Đã tự động BẬT Auto chiến đấu.', 'auto-combat restored after the catch');
  });
}

test('a full pet bag stops before any catch order, with auto-combat back on', async () => {
  const ctx = await botInWorld({ params: params() });
  const server = ctx.world.server;
  const ch = [...server.characters.values()].find((c) => c.conn);
  for (let i = 0; i < 5; i++) ch.pets = [...(ch.pets || []), { id: 900 + i, tid: 101, petName: '', growRate: 10, level: 5 }];
  // The client reads the bag on a fresh screen; push the rows the way the game does.
  for (const p of ch.pets) ch.conn.push('petAdd', [p]);
  await ctx.clock.advance(500);
  const { last } = await runLine(ctx, RUN(), { until: (p) => p.includes('Túi pet đã đầy') });
  assert.ok(last, 'stopped on the full bag');
  assert.match(last.phase, /Túi pet đã đầy \(5\/5\)/);
  assert.equal(server.ledger.catchOrders, 0);
  assert.equal(ctx.ws().game.auto.auto, true);
});

test('a wanted pet above the level gap is never ordered caught; the stop names the level', async () => {
  const ctx = await botInWorld({ params: params({ book: '2011', petShare: 1 }) });
  const { logs, last } = await runLine(ctx, RUN(), { maxSteps: 6000, until: (p) => p.includes('trận liên tiếp') && p.includes('Dừng') });
  assert.ok(last, 'stopped after the battle limit');
  assert.match(last.phase, /Đã 30 trận liên tiếp tại \[Hắc Phong Lĩnh\] không gặp Hỏa Long Con/);
  assert.match(last.phase, /cấp pet cao hơn/);
  assert.equal(ctx.world.server.ledger.catchOrders, 0);
  assert.ok(logs.some((l) => l.includes('Gặp Hỏa Long Con lv60 nhưng nhân vật lv35')));
  assert.equal(ctx.ws().game.auto.auto, true);
});

test('a pet with no wild map sets its quest aside; the line ends blocked', async () => {
  const ctx = await botInWorld({ params: params({ book: '2012' }) });
  const { logs, last } = await runLine(ctx, RUN(), { maxSteps: 400 });
  assert.ok(last, 'the line ended');
  assert.ok(logs.some((l) => l.startsWith('⏭️ [Bắt Pet] [Nhiệm Vụ Chính] Pet Phượng Hoàng Dung Hợp (#403)')));
  assert.equal(ctx.world.server.ledger.catchOrders, 0);
});

test('pets disabled: the pet quest stops with the setting named', async () => {
  const ctx = await botInWorld({ params: params() });
  const { last } = await runLine(ctx, RUN({ questAllowPet: false }), { maxSteps: 400, until: (p) => p.includes('Bắt Pet') || lineDone(p) });
  assert.ok(last);
  assert.match(last.phase, /cấu hình đang tắt auto bắt pet/);
});
