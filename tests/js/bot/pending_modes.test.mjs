import test from 'node:test';
import assert from 'node:assert/strict';
import { botInWorld, runStep } from './practice_fixture.mjs';
import { isUnavailablePhase, pendingPhase } from '../../../assets/bot/modes/pending.js';

// The worker's job catalogue: the 21 ids a queue or a run mode may hold.
const JOB_IDS = [
  'main_and_side', 'main_only', 'side_only', 'bounty_only', 'tru_ma_only', 'than_tu_only', 'combo', 'xcds_only',
  'merchant_only', 'pet_fusion_only', 'star_palace_only', 'star_war_only', 'vip_shop_only', 'hmt_tower_only',
  'train_map_only', 'field_boss_only', 'mystre_craft_only', 'fishing_only', 'herb_only', 'plant_only', 'soul_vip_only',
];
// The jobs this bot runs for real; every other job id must answer its stand-in phase.
const BUILT = new Set(['bounty_only']);
// Modes built in their own files answer their own phases (tests/js/bot/xcds_event.test.mjs,
// star_war, hmt_tower, star_palace, mystre_craft and soul tests, tests/js/merchant/).
const BOARD = new Set(['combo', 'xcds_only', 'star_war_only', 'merchant_only', 'vip_shop_only', 'hmt_tower_only', 'star_palace_only', 'field_boss_only',
  'mystre_craft_only', 'soul_vip_only']);
// The quest lines run their own modes and answer a phase of their own.
const QUEST_LINES = new Set(['main_and_side', 'main_only', 'side_only', 'train_map_only']);
// Jobs built with their own phases: they answer in their own tag, never the stand-in words.
const OWN_TAG = { merchant_only: '[Thương Nhân]', pet_fusion_only: '[Dung Hợp Pet]', vip_shop_only: '[Shop VIP]', fishing_only: '🎣 [Câu Cá]', herb_only: '🌿 [Hái Thuốc]', plant_only: '🌱 [Trồng Trọt]',
  // The loop jobs answer their own stops; this quick character is below the loops' level.
  tru_ma_only: '⛔ [Trừ Ma]', than_tu_only: '⛔ [Thần Tu]',
};

test('a stand-in phase says the job is not available, never that it finished', () => {
  const phase = pendingPhase('Dung Hợp Pet');
  assert.ok(phase.startsWith('⛔ [Dung Hợp Pet]'));
  assert.ok(isUnavailablePhase(phase));
  assert.ok(!phase.includes('✅') && !phase.includes('Hoàn tất'));
  assert.ok(!phase.toLowerCase().includes('đã xong vòng'));
  assert.ok(!isUnavailablePhase('⛔ [Thương Nhân] Đã dừng: hết vàng'));
});

// The worker's done-test reads the stand-in words for every job (tests/cpp/worker/run_modes_test.cpp).
test('every job id either runs or answers its stand-in phase', async () => {
  assert.equal(new Set(JOB_IDS).size, 21);
  // The quick character's own level, below the loops': they answer their level stop.
  const ctx = await botInWorld({ params: { charLevel: 0 } });
  ctx.bot.stepBounty = async () => 'bounty hunting';
  for (const id of JOB_IDS) {
    const r = await runStep(ctx, { running: true, runMode: id, merchantWaitTask: 'stop' });
    assert.equal(r.inWorld, true, id);
    if (!BOARD.has(id)) assert.ok(!r.logs.some((l) => l.includes('✅')), `${id}: ${r.logs.join('\n')}`);
    if (OWN_TAG[id]) {
      assert.ok(r.foregroundPhase.startsWith(OWN_TAG[id]) && !isUnavailablePhase(r.foregroundPhase), `${id}: ${r.foregroundPhase}`);
    } else if (QUEST_LINES.has(id)) {
      assert.ok(!isUnavailablePhase(r.foregroundPhase) && r.foregroundPhase, `${id}: ${r.foregroundPhase}`);
    } else if (BUILT.has(id)) {
      assert.deepEqual([r.activeTask, r.foregroundPhase], ['bounty', 'bounty hunting'], id);
    } else if (BOARD.has(id)) {
      assert.ok(!isUnavailablePhase(r.foregroundPhase), `${id}: ${r.foregroundPhase}`);
    } else {
      assert.ok(isUnavailablePhase(r.foregroundPhase), `${id}: ${r.foregroundPhase}`);
      assert.ok(r.foregroundPhase.startsWith('⛔ ['), id);
    }
  }
});

test('a queue [stand-in, bounty_only] reaches the bounty board once the worker moves on', async () => {
  const ctx = await botInWorld();
  const { bot } = ctx;
  let bountySteps = 0;
  bot.stepBounty = async () => { bountySteps += 1; return 'bounty hunting'; };
  // Any job still waiting for its mode answers the stand-in phase.
  bot.stepPetFusion = async () => pendingPhase('Dung Hợp Pet');
  const first = await runStep(ctx, { running: true, runMode: 'pet_fusion_only' });
  assert.ok(isUnavailablePhase(first.foregroundPhase));
  assert.equal(bountySteps, 0);
  // The worker's queue advance hands the page "reset_all_flags" and the next run mode.
  for (const name of ['resetXcdsFlag', 'resetPetFusionFlag', 'resetOtherQuestFlag']) bot[name]();
  const next = await runStep(ctx, { running: true, runMode: 'bounty_only' });
  assert.deepEqual([next.activeTask, next.phase, bountySteps], ['bounty', 'bounty hunting', 1]);
});
