// Quest pet catching on the practice world, on virtual time: whole main-line runs checked
// against the world's ledger, and the battle reader's side rule.
import test from 'node:test';
import assert from 'node:assert/strict';
import { botInWorld, runStep } from './practice_fixture.mjs';
import { isBattleLeftSide, PET_NO_TARGET_LOG_GAP_MS } from '../../../assets/bot/modes/quests/pet_catch.js';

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
    const led = ctx.world.server.ledger;
    // Each switch of auto-combat on, with how far the quest was when it came.
    const auto = ctx.ws().game.auto;
    const startAuto = auto.startAuto;
    const autoOnAt = [];
    auto.startAuto = (...a) => { autoOnAt.push({ caught: led.petsCaught, turnedIn: led.turnInsById[2010] || 0 }); return startAuto.apply(auto, a); };
    const autoOffInCatch = [];
    const { phases, logs, last } = await runLine(ctx, RUN(), {
      each: (c, r) => { if (r.phase.includes('🎯 Nhân vật bắt')) autoOffInCatch.push(c.ws().game.auto.auto); },
    });
    assert.ok(last, `never ended; last: ${phases.slice(-4).join(' | ')}`);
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
    // Auto-combat comes back on with the catch done, before the turn-in (whose own rule may then
    // turn it off); the 🎉 line tells it, with no second line.
    assert.ok(autoOnAt.some((a) => a.caught === 2 && a.turnedIn === 0), `auto-combat restored after the catch: ${JSON.stringify(autoOnAt)}`);
    const done = logs.findIndex((l) => l.startsWith('🎉 [Bắt Pet]'));
    assert.notEqual(logs[done + 1], '⚔️ Đã tự động BẬT Auto chiến đấu.');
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

test('a wanted pet above the level gap is never ordered caught; the set-aside names the level', async () => {
  // Hỏa Long Con is lv 30-38: out of reach of a lv 20 character.
  const ctx = await botInWorld({ params: params({ book: '2011', petShare: 1, charLevel: 20 }) });
  const { logs, last } = await runLine(ctx, RUN(), { maxSteps: 6000 });
  assert.ok(last, 'the line ended after the battle limit');
  const aside = logs.filter((l) => l.startsWith('⏭️ [Bắt Pet] [Nhiệm Vụ Chính] Đã 30 trận liên tiếp tại [Hắc Phong Lĩnh] không gặp Hỏa Long Con'));
  assert.equal(aside.length, 1, 'the quest is set aside once');
  assert.match(aside[0], /cấp pet cao hơn/);
  assert.match(last.phase, /tạm bị chặn/);
  assert.equal(ctx.world.server.ledger.catchOrders, 0);
  assert.ok(logs.some((l) => /Gặp Hỏa Long Con lv3\d nhưng nhân vật lv20/.test(l)));
  assert.equal(ctx.ws().game.auto.auto, true);
});

test('a pet with no wild map sets its quest aside; the line ends blocked', async () => {
  const ctx = await botInWorld({ params: params({ book: '2012' }) });
  const { logs, last } = await runLine(ctx, RUN(), { maxSteps: 400 });
  assert.ok(last, 'the line ended');
  assert.ok(logs.some((l) => l.startsWith('⏭️ [Bắt Pet] [Nhiệm Vụ Chính] Pet Phượng Hoàng Dung Hợp (#403)')));
  assert.equal(ctx.world.server.ledger.catchOrders, 0);
});

test('pets disabled: the pet quest waits aside with the setting named, the line goes on and ends', async () => {
  const ctx = await botInWorld({ params: params({ book: '2010,2013' }) });
  const { logs, last } = await runLine(ctx, RUN({ questAllowPet: false }), { maxSteps: 2000 });
  assert.ok(last, 'the line ended');
  const aside = logs.filter((l) => l.startsWith('⏭️ [Bắt Pet] [Nhiệm Vụ Chính] Nhiệm vụ "Thỏ Ngọc Cho Trưởng Lão" cần pet Thỏ Ngọc'));
  assert.equal(aside.length, 1);
  assert.match(aside[0], /cấu hình đang tắt auto bắt pet/);
  const led = ctx.world.server.ledger;
  assert.equal(led.turnInsById[2013], 1, 'the next main quest was worked');
  assert.ok(!led.turnInsById[2010]);
  assert.equal(led.catchOrders, 0);
});

test('no wild pet in 30 battles: the quest is set aside once, the next main quest is worked, no more pet battles', async () => {
  const ctx = await botInWorld({ params: params({ book: '2010,2013', petShare: 0 }) });
  const battleLineAt = [];
  const { phases, logs, last } = await runLine(ctx, RUN(), {
    maxSteps: 6000,
    each: (c, r) => { for (const l of r.logs) if (l.startsWith('⚔️ [Bắt Pet] Trận này không có Thỏ Ngọc')) battleLineAt.push([c.clock.now(), l]); },
  });
  assert.ok(last, `never ended; last: ${phases.slice(-3).join(' | ')}`);
  const at = logs.findIndex((l) => l.startsWith('⏭️ [Bắt Pet] [Nhiệm Vụ Chính] Đã 30 trận liên tiếp tại [Rừng Trúc] không gặp Thỏ Ngọc (#401)'));
  assert.ok(at >= 0, 'the set-aside line');
  assert.equal(logs.filter((l) => /^(⛔|⏭️) \[Bắt Pet\]/.test(l)).length, 1, 'one stop or set-aside line for the whole run');
  assert.ok(!logs.slice(at + 1).some((l) => l.startsWith('⚔️ [Bắt Pet] Trận này không có Thỏ Ngọc')), 'no pet battle after the set-aside');
  // Thirty battles without the pet: the first is told with its enemies, later ones at most every
  // five minutes with the count so far, never once per battle.
  assert.ok(battleLineAt.length >= 1 && battleLineAt.length < 30, `${battleLineAt.length} battle lines`);
  assert.doesNotMatch(battleLineAt[0][1], /trận liên tiếp chưa gặp/);
  for (let i = 1; i < battleLineAt.length; i++) {
    assert.ok(battleLineAt[i][0] - battleLineAt[i - 1][0] >= PET_NO_TARGET_LOG_GAP_MS, 'five minutes apart');
    assert.match(battleLineAt[i][1], /\((\d+) trận liên tiếp chưa gặp\)$/);
  }
  const led = ctx.world.server.ledger;
  assert.equal(led.turnInsById[2013], 1, 'the next main quest was worked');
  assert.match(last.phase, /tạm bị chặn/);
  // The switch back to patrolling is told once per search; the battle line alone tells auto-combat going on.
  assert.equal(logs.filter((l) => l.startsWith('🛑 [Bắt Pet] TẮT Auto tự đánh để tìm Thỏ Ngọc')).length, 1);
  const battleLines = logs.map((l, i) => [l, logs[i + 1]]).filter(([l]) => l.startsWith('⚔️ [Bắt Pet] Trận này không có'));
  assert.ok(battleLines.every(([, next]) => next !== '⚔️ Đã tự động BẬT Auto chiến đấu.'), 'no second auto-combat line after a battle line');
});
