// The dispatch registry against the job catalogue, and what a job the bot cannot run answers.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { botInWorld, runStep } from './practice_fixture.mjs';
import { createBot } from '../../../assets/bot/index.js';
import { createFrame } from '../../../assets/bot/frame.js';
import { isUnavailablePhase, unavailablePhase, UNAVAILABLE_MARK } from '../../../assets/bot/services/job_end.js';
import { UNAVAILABLE_MARK as WORKER_UNAVAILABLE_MARK } from '../soak/harness.mjs';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
// Read from the file itself, not through the bot's import of it.
const CATALOGUE = JSON.parse(fs.readFileSync(path.join(ROOT, 'assets/jobs.json'), 'utf8'));
const JOB_IDS = CATALOGUE.jobs.map((j) => j.id);
const TASK_OF = Object.fromEntries(CATALOGUE.jobs.map((j) => [j.id, j.activeTask]));

// Modes built in their own files answer their own phases (tests/js/bot/xcds_event.test.mjs,
// star_war, hmt_tower, star_palace, mystre_craft and soul tests, tests/js/merchant/).
const BOARD = new Set(['combo', 'xcds_only', 'star_war_only', 'merchant_only', 'vip_shop_only', 'hmt_tower_only', 'star_palace_only', 'field_boss_only',
  'mystre_craft_only', 'soul_vip_only']);
// The quest lines run their own modes and answer a phase of their own.
const QUEST_LINES = new Set(['main_and_side', 'main_only', 'side_only', 'train_map_only']);
// Jobs built with their own phases: they answer in their own tag, never the unavailable words.
const OWN_TAG = { merchant_only: '[Thương Nhân]', pet_fusion_only: '[Dung Hợp Pet]', vip_shop_only: '[Shop VIP]', fishing_only: '🎣 [Câu Cá]', herb_only: '🌿 [Hái Thuốc]', plant_only: '🌱 [Trồng Trọt]',
  // The loop jobs answer their own stops; this quick character is below the loops' level.
  tru_ma_only: '⛔ [Trừ Ma]', than_tu_only: '⛔ [Thần Tu]',
};

test('the registry and the job catalogue name the same jobs', () => {
  const registered = createBot({}).registeredJobs();
  assert.equal(new Set(registered).size, registered.length);
  assert.deepEqual([...registered].sort(), [...JOB_IDS].sort());
  for (const j of CATALOGUE.jobs) assert.ok(typeof j.activeTask === 'string' && j.activeTask, `${j.id} has no active task`);
});

test('a registration the catalogue does not back, or a second one, stops the assembly', () => {
  const cases = [
    { name: 'job missing from the catalogue', regs: [['no_such_job', {}]], error: /no_such_job is not in the job catalogue/ },
    { name: 'same job twice', regs: [['bounty_only', {}], ['bounty_only', {}]], error: /bounty_only is registered twice/ },
    { name: 'no step', regs: [['bounty_only', { step: null }]], error: /bounty_only has no step/ },
  ];
  for (const c of cases) {
    const bot = createFrame({});
    assert.throws(() => {
      for (const [id, entry] of c.regs) bot.registerTask(id, { step: async () => 'x', ...entry });
    }, c.error, c.name);
  }
});

test('a step is reported under the catalogue task unless it names its own', async () => {
  const bot = createFrame({});
  bot.registerTask('star_war_only', { step: async () => ({ activeTask: 'elsewhere', phase: 'p', outcome: { outcome: 'done', reason: '' } }) });
  bot.registerTask('field_boss_only', { stepNamesTask: true, step: async () => ({ activeTask: 'bounty', phase: 'q' }) });
  bot.registerTask('vip_shop_only', { stepNamesTask: true, step: async () => 'plain text' });
  const cases = [
    { runMode: 'star_war_only', want: { activeTask: 'star_war', phase: 'p', outcome: { outcome: 'done', reason: '' } } },
    { runMode: 'field_boss_only', want: { activeTask: 'bounty', phase: 'q' } },
    { runMode: 'vip_shop_only', want: { activeTask: 'vip_shop', phase: 'plain text' } },
  ];
  for (const c of cases) assert.deepEqual(await bot.runTaskMode(null, {}, [], c.runMode), c.want, c.runMode);
});

test('the unavailable phase says the job is not available, never that it finished, in the worker\'s words', async () => {
  assert.equal(UNAVAILABLE_MARK, WORKER_UNAVAILABLE_MARK);
  const phase = unavailablePhase('Dung Hợp Pet');
  assert.ok(phase.startsWith('⛔ [Dung Hợp Pet]'));
  assert.ok(isUnavailablePhase(phase));
  assert.ok(!phase.includes('✅') && !phase.includes('Hoàn tất'));
  assert.ok(!phase.toLowerCase().includes('đã xong vòng'));
  assert.ok(!isUnavailablePhase('⛔ [Thương Nhân] Đã dừng: hết vàng'));
  // A frame no mode was installed on has nothing to run, not even the bounty board.
  const r = await createFrame({}).runTaskMode(null, {}, [], 'pet_fusion_only');
  assert.equal(r.activeTask, TASK_OF.pet_fusion_only);
  assert.ok(isUnavailablePhase(r.phase), r.phase);
});

// The worker's done-test reads the unavailable words for every job (tests/cpp/worker/run_modes_test.cpp).
test('every catalogue job runs its own step and none answers the unavailable phase', async () => {
  // The quick character's own level, below the loops': they answer their level stop.
  const ctx = await botInWorld({ params: { charLevel: 0 } });
  ctx.bot.stepBounty = async () => 'bounty hunting';
  for (const id of JOB_IDS) {
    const r = await runStep(ctx, { running: true, runMode: id, merchantWaitTask: 'stop' });
    assert.equal(r.inWorld, true, id);
    assert.ok(r.foregroundPhase && !isUnavailablePhase(r.foregroundPhase), `${id}: ${r.foregroundPhase}`);
    if (!BOARD.has(id)) assert.ok(!r.logs.some((l) => l.includes('✅')), `${id}: ${r.logs.join('\n')}`);
    if (OWN_TAG[id]) {
      assert.ok(r.foregroundPhase.startsWith(OWN_TAG[id]), `${id}: ${r.foregroundPhase}`);
    } else if (id === 'bounty_only') {
      assert.deepEqual([r.activeTask, r.foregroundPhase], ['bounty', 'bounty hunting'], id);
    } else {
      assert.ok(QUEST_LINES.has(id) || BOARD.has(id), `${id}: no expectation written for this job`);
    }
  }
});

test('a queue [unavailable job, bounty_only] reaches the bounty board once the worker moves on', async () => {
  const ctx = await botInWorld();
  const { bot } = ctx;
  let bountySteps = 0;
  bot.stepBounty = async () => { bountySteps += 1; return 'bounty hunting'; };
  // An older bot's answer for a job it does not have.
  bot.stepPetFusion = async () => unavailablePhase('Dung Hợp Pet');
  const first = await runStep(ctx, { running: true, runMode: 'pet_fusion_only' });
  assert.ok(isUnavailablePhase(first.foregroundPhase));
  assert.equal(bountySteps, 0);
  // The worker's queue advance hands the page "reset_all_flags" and the next run mode.
  for (const name of ['resetXcdsFlag', 'resetPetFusionFlag', 'resetOtherQuestFlag']) bot[name]();
  const next = await runStep(ctx, { running: true, runMode: 'bounty_only' });
  assert.deepEqual([next.activeTask, next.phase, bountySteps], ['bounty', 'bounty hunting', 1]);
});
