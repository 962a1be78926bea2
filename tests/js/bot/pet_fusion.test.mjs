import test from 'node:test';
import assert from 'node:assert/strict';
import { botInWorld, runStep } from './practice_fixture.mjs';
import { petQualityTier, fusionOpenBatchTarget } from '../../../assets/bot/modes/bosses_pets/pet_fusion_data.js';

const BASE = {
  running: true, runMode: 'pet_fusion_only', goldPassword: '1234', autoSpendGold: true,
  fusionPetName: 'Sói Con', fusionQualityTier: 1, fusionGoalCount: 1, fusionGoalMode: 'new', fusionSource: 'gold',
  fusionMaxGold: 500000, fusionBuyAhead: 20,
};
// The worker's done-test for the job (src/worker/run_modes.cpp): the statistics, never the phase.
const jobDone = (r) => { const f = r.stats?.petFusion; return !!f && (f.done === true || !!f.stopReason); };

// Steps the bot as the runner does (850 ms apart) until the job is done.
async function play(ctx, cfg, { maxSteps = 400 } = {}) {
  const steps = [];
  for (let i = 0; i < maxSteps; i++) {
    const r = await runStep(ctx, cfg);
    r.stats = { petFusion: ctx.bot.collectFusionStats() };
    steps.push(r);
    if (jobDone(r)) break;
    await ctx.clock.advance(850);
  }
  const last = steps.at(-1);
  return { steps, last, logs: steps.flatMap((s) => s.logs), done: jobDone(last), phases: steps.map((s) => s.foregroundPhase) };
}
const world = (params) => botInWorld({ scenario: 'quick', params: { petMaxNum: 30, petJoinRate: 100, ...params } });
const whites = (n, tid = 7201, flags = []) => Array.from({ length: n }, (_, i) => `${tid}:${(1.0 + i * 0.01).toFixed(2)}${flags[i] ? `:${flags[i]}` : ''}`).join(',');
const buyCommands = (led) => (led.fusionCommands.buySystemItemClient || 0) + (led.fusionCommands.buyAmountItemClient || 0);

test('tiers, the batch size and the protection of levelled pets', async () => {
  assert.deepEqual([1.1, 1.3, 1.5, 2, 2.2, 'x'].map(petQualityTier), [0, 1, 2, 3, 4, -1]);
  assert.equal(fusionOpenBatchTarget({}, {}, 4, { count: 0, max: 0 }), 25);
  assert.equal(fusionOpenBatchTarget({}, {}, 4, { count: 20, max: 30 }), 10, 'no more than the free pet slots');
  assert.equal(fusionOpenBatchTarget({ fusionOpenBatch: 3 }, {}, 4, { count: 0, max: 30 }), 3);
  const { bot } = await world({});
  const target = { tid: 7201, norm: 'soi con', god: false };
  const pet = (extra) => ({ id: 1, tid: 7201, growRate: 1.0, level: 1, exp: 0, state: 0, binded: 0, skills: [1], ...extra });
  const cases = [
    [{}, {}, true],
    [{ level: 40, exp: 0 }, {}, false],
    [{ level: 1, exp: 5 }, {}, false],
    [{ upgradeNum: 1 }, {}, false],
    [{ skills: [1, 2, 3, 4, 5] }, {}, false],
    [{ level: 40 }, { fusionAllowValuable: true }, true],
    [{ state: 1 }, { fusionAllowValuable: true }, false],
    [{ binded: 1 }, {}, false],
    [{ binded: 1 }, { fusionAllowBound: true }, true],
    [{ equ5: 9 }, {}, false],
    [{ soulInfo: { data: [{ sid: 1 }] } }, {}, false],
    [{ tid: 7203 }, {}, false],
  ];
  for (const [extra, cfg, want] of cases) assert.equal(bot.fusionEligible(null, pet(extra), target, cfg), want, JSON.stringify([extra, cfg]));
  // A divine target keeps its bound and levelled pets whatever the switches say.
  const god = { ...target, god: true };
  assert.equal(bot.fusionEligible(null, pet({ level: 40 }), god, { fusionAllowValuable: true }), false);
  assert.equal(bot.fusionEligible(null, pet({ binded: 1 }), god, { fusionAllowBound: true }), false);
});

test('six greens, target blue: the four lowest feed the highest, the sixth waits, the goal ends the job', async () => {
  const ctx = await world({ pets: '7201:1.20,7201:1.15,7201:1.29,7201:1.12,7201:1.25,7201:1.18' });
  await ctx.clock.advance(1000);
  const before = ctx.ws().game.pets.list();
  const { last, done, logs } = await play(ctx, { ...BASE, fusionQualityTier: 2 });
  assert.ok(done, last.foregroundPhase);
  assert.equal(last.stats.petFusion.done, true);
  assert.match(last.foregroundPhase, /^\[Dung Hợp Pet\] Đã đạt mục tiêu 1\/1 Sói Con Lam$/);
  const led = ctx.world.server.ledger;
  const byGrow = [...before].sort((a, b) => a.growRate - b.growRate);
  assert.deepEqual([...led.destroyedPetIds].sort(), byGrow.slice(0, 4).map((p) => p.id).sort());
  assert.equal(led.fusionCommands.petJoin, 1);
  const left = ctx.ws().game.pets.list();
  assert.equal(left.length, 2);
  assert.equal(petQualityTier(left.find((p) => p.id === byGrow[5].id).growRate), 2, 'the highest was the main pet');
  assert.equal(buyCommands(led), 0);
  assert.ok(logs.some((l) => l.startsWith('🎉 [Dung Hợp Pet] Đã hoàn thành mới đủ 1 con Sói Con phẩm chất Lam trở lên trong phiên này (pet có sẵn 0 con không tính).')));
  // The worker's queue advance resets the mode for the next entry.
  ctx.bot.resetPetFusionFlag();
  assert.deepEqual([ctx.bot.fusionState.done, ctx.bot.fusionState.stopReason], [false, '']);
});

test('no pets: bags bought within the gold limit, opened, fused; the run stops at the budget and gold agrees', async () => {
  const ctx = await world({ gold: 50000 });
  const { last, done, phases } = await play(ctx, { ...BASE, fusionGoalCount: 2, fusionMaxGold: 10000 });
  assert.ok(done, last.foregroundPhase);
  const st = last.stats.petFusion;
  assert.match(st.stopReason, /^đã chạm giới hạn chi 10000 vàng/);
  assert.equal(last.foregroundPhase, `[Dung Hợp Pet] Đã dừng: ${st.stopReason}`);
  const led = ctx.world.server.ledger;
  assert.equal(led.fusionCommands.buySystemItemClient, 1, 'one purchase of five bags');
  assert.deepEqual([led.petBagsBought, led.petBagsOpened, led.fusions], [5, 5, 1]);
  assert.deepEqual([st.bought, st.opened, st.fused, st.spentGold], [5, 5, 1, 5 * 1788]);
  assert.equal(led.petBagGold, st.spentGold);
  assert.equal(ctx.ws().game.player.gold + ctx.ws().game.player.goldBind, 50000 - 5 * 1788);
  assert.ok(phases.every((p) => p.startsWith('[Dung Hợp Pet] ')), 'every step answers a phase of its own');
  // Bought the client's way: the row selected on the gold shop's pet tab, the panel closed after.
  const panel = Object.values(ctx.ws().vm.uis).find((p) => p.name === 'PANEL_SYSTEM_SHOP');
  assert.deepEqual([panel.tab, panel.rows[panel.touch.selected].id, panel.visible], ['Pet', 6701, false]);
});

test('a bag push 20 s late: exactly one purchase, counted when the bag lands', async () => {
  const ctx = await world({ pets: whites(4), petBagLateMs: 20000 });
  const { last, done, phases } = await play(ctx, { ...BASE, fusionBuyAhead: 1 });
  assert.ok(done, last.foregroundPhase);
  assert.equal(last.stats.petFusion.done, true, last.stats.petFusion.stopReason);
  const led = ctx.world.server.ledger;
  assert.equal(led.fusionCommands.buySystemItemClient, 1);
  assert.equal(last.stats.petFusion.bought, 1);
  assert.ok(phases.some((p) => p.includes('chờ túi về') || p.includes('chưa thấy túi')), 'the wait was shown');
});

test('protected pets and a held random bag are never consumed or opened', async () => {
  const flags = ['d', 'b', 'e', 's', 'l', 'k', 'o'];
  const ctx = await world({ pets: `${whites(7, 7201, flags)},${whites(4)}`, petBags: '7303:2' });
  await ctx.clock.advance(1000);
  const guarded = ctx.ws().game.pets.list().slice(0, 7).map((p) => p.id);
  const { last, done } = await play(ctx, { ...BASE, fusionBuyAhead: 1 });
  assert.ok(done, last.foregroundPhase);
  assert.equal(last.stats.petFusion.done, true, last.stats.petFusion.stopReason);
  const led = ctx.world.server.ledger;
  assert.ok(guarded.every((id) => !led.destroyedPetIds.includes(id)));
  assert.equal(ctx.ws().game.itemNum(29, 7303), 2, 'the random bag stays');
  assert.equal(led.fusionCommands.useItem, 1, 'only the bought bag was opened');
});

test('each refusal ends the job with its reason and sends nothing it should not', async (t) => {
  const cases = [
    { name: 'no target', cfg: { fusionPetName: '' }, stop: /^chưa nhập tên pet mục tiêu/ },
    { name: 'divine kind for a normal pet', cfg: { fusionPetKind: 'god' }, stop: /không phải thần thú/ },
    { name: 'normal kind for a divine pet', cfg: { fusionPetKind: 'normal', fusionPetName: 'Kim Hổ' }, stop: /là thần thú/ },
    { name: 'gold spending off', cfg: { autoSpendGold: false }, stop: /Tự động tiêu vàng đang tắt/ },
    { name: 'buying off', cfg: { fusionAutoBuy: false }, stop: /tự mua túi đang tắt/ },
    { name: 'gold short', params: { gold: 1000 }, cfg: {}, stop: /^không đủ vàng mua túi/ },
    { name: 'pet bag full', params: { pets: whites(3), petMaxNum: 3 }, cfg: {}, stop: /^túi pet đầy/ },
    { name: 'opening off', params: { petBags: '7301:1' }, cfg: { fusionAutoOpen: false }, stop: /tự mở túi đang tắt/ },
    { name: 'divine gold limit', cfg: { fusionPetName: 'Kim Hổ', fusionGodMaxGold: 1000 }, stop: /giới hạn chi 1000 vàng/ },
    { name: 'gold locked, no password', cfg: { goldPassword: '' }, stop: /^vàng đang khóa và chưa mở khóa được/ },
    { name: 'no bag source', cfg: { fusionPetName: 'Rùa Đá' }, stop: /không tìm thấy nguồn mua túi pet Rùa Đá/ },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const ctx = await world(c.params || {});
      const { last, done } = await play(ctx, { ...BASE, ...c.cfg }, { maxSteps: 60 });
      assert.ok(done, last.foregroundPhase);
      assert.match(last.stats.petFusion.stopReason, c.stop);
      assert.equal(last.foregroundPhase, `[Dung Hợp Pet] Đã dừng: ${last.stats.petFusion.stopReason}`);
      const led = ctx.world.server.ledger;
      assert.equal(buyCommands(led) + led.petsDestroyed, 0);
      assert.ok(last.logs.concat(...[]).length >= 0);
    });
  }
});

test('Jery: the walk arrives before the purchase, silver pays, the run reaches its goal', async () => {
  const ctx = await world({ money: 12000 });
  const { last, done, phases } = await play(ctx, { ...BASE, fusionPetName: 'Rùa Đá', fusionSource: 'jery' }, { maxSteps: 300 });
  assert.ok(done, last.foregroundPhase);
  assert.equal(last.stats.petFusion.done, true, last.stats.petFusion.stopReason);
  const led = ctx.world.server.ledger;
  assert.equal(led.fusionCommands.buyAmountItemClient, 1);
  assert.equal(led.petBuyRefusals, 0, 'no purchase was sent before the walk arrived');
  // Silver for six, bags of 20 allowed: only the five whites the goal needs are bought.
  assert.equal(led.petBagSilver, 5 * 2000);
  assert.equal(last.stats.petFusion.spentSilver, led.petBagSilver);
  assert.ok(phases.some((p) => /^\[Dung Hợp Pet\] .*(Jery|Đông Huyền)/.test(p)), 'the walk was shown');
});

test('a store that is not loaded is waited for, then named; an empty store goes on to buy', async () => {
  const ctx = await world({});
  const game = ctx.ws().game;
  const pets = game.pets;
  game.pets = undefined;
  const first = await runStep(ctx, BASE);
  assert.equal(first.foregroundPhase, '[Dung Hợp Pet] Chờ tải danh sách pet…');
  game.pets = pets;
  const { last, done } = await play(ctx, { ...BASE, fusionBuyAhead: 5 });
  assert.ok(done);
  assert.equal(last.stats.petFusion.done, true, last.stats.petFusion.stopReason);
  ctx.bot.resetPetFusionFlag();
  game.pets = undefined;
  const waited = await play(ctx, BASE, { maxSteps: 40 });
  assert.match(waited.last.stats.petFusion.stopReason, /^không đọc được danh sách pet/);
});

test('dropped connections mid-run: the run recovers and nothing is bought twice', async () => {
  const ctx = await world({ faults: 'drop', dropAfterMs: 8000 });
  const { last, done } = await play(ctx, { ...BASE, fusionBuyAhead: 5, autoReconnect: true }, { maxSteps: 600 });
  assert.ok(done, last.foregroundPhase);
  assert.equal(last.stats.petFusion.done, true, last.stats.petFusion.stopReason);
  const led = ctx.world.server.ledger;
  assert.ok(led.disconnects >= 1);
  assert.equal(led.petBagsBought, 5);
  assert.equal(last.stats.petFusion.bought, led.petBagsBought);
  assert.equal(last.stats.petFusion.spentGold, led.petBagGold);
});

test('a divine target: recognised with the game rate, its levelled pet kept even with valuable pets allowed, its own gold limit', async () => {
  const ctx = await world({ pets: `${whites(4, 7202)},7202:1.05:l`, gold: 30000 });
  await ctx.clock.advance(1000);
  const levelled = ctx.ws().game.pets.list().at(-1).id;
  const { last, done, logs } = await play(ctx, { ...BASE, fusionPetName: 'Kim Hổ', fusionAllowValuable: true, fusionGodMaxGold: 20000 });
  assert.ok(done, last.foregroundPhase);
  assert.equal(last.stats.petFusion.done, true, last.stats.petFusion.stopReason);
  assert.ok(logs.some((l) => l.startsWith('🐉 [Dung Hợp Pet] Nhận diện mục tiêu là PET THẦN THÚ: Kim Hổ (creature classIds=10).') && l.includes('game.petRate=30)')));
  const led = ctx.world.server.ledger;
  assert.ok(!led.destroyedPetIds.includes(levelled));
  assert.equal(led.petBagGold, 18888);
});

test('the purchase answer: resent only on the client gate, an unanswered one is verified, never resent', async (t) => {
  for (const mode of ['gate', 'silent']) {
    await t.test(mode, async () => {
      const ctx = await world({ pets: whites(4) });
      const net = ctx.ws().game.net;
      const original = net.call.bind(net);
      let tries = 0;
      net.call = (name, args) => {
        if (name !== 'buySystemItemClient') return original(name, args);
        tries += 1;
        if (mode === 'gate' && tries === 1) return Promise.resolve({ f: false, code: 'gate' });
        const sent = original(name, args);
        // The answer is lost on the way back; the purchase itself went through.
        return mode === 'silent' ? new Promise(() => {}) : sent;
      };
      const { last, done } = await play(ctx, { ...BASE, fusionBuyAhead: 1 });
      assert.ok(done, last.foregroundPhase);
      assert.equal(last.stats.petFusion.done, true, last.stats.petFusion.stopReason);
      assert.equal(tries, mode === 'gate' ? 2 : 1);
      assert.equal(ctx.world.server.ledger.fusionCommands.buySystemItemClient, 1);
      assert.equal(last.stats.petFusion.bought, 1);
      assert.equal(last.stats.petFusion.spentGold, 1788);
    });
  }
});

test('a choice bag: the target is picked in its panel; named for a pet it lacks, nothing is taken', async (t) => {
  await t.test('offers the target', async () => {
    const ctx = await world({ pets: whites(4, 7203), petBags: '7305:1' });
    const { last, done } = await play(ctx, { ...BASE, fusionPetName: 'Rùa Đá', fusionAutoBuy: false });
    assert.ok(done, last.foregroundPhase);
    assert.equal(last.stats.petFusion.done, true, last.stats.petFusion.stopReason);
    const led = ctx.world.server.ledger;
    assert.deepEqual([led.fusionCommands.petChoose, led.petBagsOpened, led.fusions], [1, 1, 1]);
  });
  await t.test('named for a pet it lacks', async () => {
    const ctx = await world({ petBags: '7305:1' });
    const { last, done } = await play(ctx, { ...BASE, fusionPetName: 'Kim Hổ', fusionBagItemId: 7305 });
    assert.ok(done, last.foregroundPhase);
    assert.match(last.stats.petFusion.stopReason, /^túi chọn Túi Chọn Pet không có Kim Hổ/);
    assert.equal(ctx.ws().game.itemNum(29, 7305), 1);
    assert.equal(ctx.world.server.ledger.petBagsOpened, 0);
  });
});
