import test from 'node:test';
import assert from 'node:assert/strict';
import { botInWorld, runStep, settle } from './practice_fixture.mjs';
import { createBot, installBot } from '../../../assets/bot/index.js';
import { createVirtualClock } from '../../../practice/clock.js';

const RUN = { running: true, runMode: 'bounty_only', autoReconnect: false };

test('busy gate: quiet skip, waiting line, watchdog unlock, and generations', async () => {
  const ctx = await botInWorld();
  const { bot, clock } = ctx;
  let release;
  bot.stepBounty = () => new Promise((resolve) => { release = resolve; });
  const first = bot.step(RUN);
  await clock.advance(100);
  assert.equal(bot.busy, true);
  assert.equal(bot.busyLabel, 'bounty_only');

  const cases = [
    { at: 5_000, logs: [] },
    { at: 12_000, logs: ['⏳ [Chẩn đoán] Bước auto đang chạy 12 giây (việc bounty_only), chưa xong nên bước này chờ.'] },
  ];
  const t0 = bot.busySince;
  for (const c of cases) {
    await clock.advance(t0 + c.at - clock.now());
    const r = await bot.step(RUN);
    assert.equal(r.skipped, true, `at ${c.at}`);
    assert.equal(r.busyForMs, c.at);
    assert.deepEqual(r.logs, c.logs);
    assert.equal('inWorld' in r, false);
    assert.equal(r.foregroundPhase, '');
  }

  await clock.advance(t0 + 46_000 - clock.now());
  const gen = bot.busyGeneration;
  // A changed job: its cfg line comes first, then the watchdog line.
  const w = await bot.step({ ...RUN, runMode: 'xcds_only' });
  assert.equal(w.skipped, true);
  assert.deepEqual(w.logs.slice(1), [
    '⚠️ [Chẩn đoán] Bước auto trước kẹt 46 giây chưa xong (việc bounty_only) -> watchdog mở khóa, bước sau chạy lại việc xcds_only.',
  ]);
  assert.equal(bot.busy, false);
  assert.equal(bot.busyGeneration, gen + 1);

  // The next step runs; while it holds the lock the stale step wakes up and must not free it.
  let releaseSecond;
  bot.stepBounty = () => new Promise((resolve) => { releaseSecond = resolve; });
  const second = bot.step(RUN);
  await clock.advance(50);
  assert.equal(bot.busy, true);
  release('old phase');
  await settle(clock, first);
  assert.equal(bot.busy, true, 'the stale step freed the newer lock');
  releaseSecond('new phase');
  const r2 = await settle(clock, second);
  assert.equal(r2.inWorld, true);
  assert.equal(r2.phase, 'new phase');
  assert.equal(bot.busy, false);
});

test('in-world phases: paused, no run mode, unknown run mode reaches the bounty entry', async () => {
  const ctx = await botInWorld();
  const seen = [];
  ctx.bot.stepBounty = async (ws, cfg) => { seen.push(cfg.runMode); return 'bounty phase'; };
  const cases = [
    { cfg: { running: false, runMode: 'bounty_only' }, phase: 'Đang tạm dừng (Sẵn sàng)', activeTask: undefined, ran: [] },
    { cfg: { running: true, runMode: '' }, phase: 'Chưa chọn công việc — tick việc bên dưới rồi bấm Chạy hàng đợi', activeTask: 'none', ran: [] },
    { cfg: { running: true, runMode: 'no_such_job' }, phase: 'bounty phase', activeTask: 'bounty', ran: ['no_such_job'] },
    { cfg: { running: true, runMode: 'bounty_only' }, phase: 'bounty phase', activeTask: 'bounty', ran: ['bounty_only'] },
  ];
  for (const c of cases) {
    seen.length = 0;
    const r = await runStep(ctx, c.cfg);
    assert.equal(r.inWorld, true, c.cfg.runMode);
    assert.equal(r.phase, c.phase);
    assert.equal(r.foregroundPhase, c.phase);
    assert.equal(r.activeTask, c.activeTask);
    assert.deepEqual(seen, c.ran);
    assert.equal(r.stats.playerName, 'Demo');
    for (const k of ['parallelSoul', 'soulPhase', 'soulStopped', 'soulRuns', 'soulSpentGold', 'sharedGoldSpent']) assert.ok(k in r, k);
  }
});

test('every job answers a clear phase of its task and never breaks the step', async () => {
  const ctx = await botInWorld();
  const cases = [
    ['star_palace_only', 'star_palace'], ['star_war_only', 'star_war'], ['hmt_tower_only', 'hmt_tower'],
    ['field_boss_only', 'field_boss'], ['train_map_only', 'train_map'], ['vip_shop_only', 'vip_shop'],
    ['fishing_only', 'fishing'], ['herb_only', 'herb'], ['plant_only', 'plant'], ['mystre_craft_only', 'mystre_craft'],
    ['soul_vip_only', 'soul_vip'], ['pet_fusion_only', 'pet_fusion'], ['xcds_only', 'xcds'], ['combo', 'bounty'],
    ['main_only', 'main_only'], ['side_only', 'side_only'], ['tru_ma_only', 'tru_ma_only'], ['than_tu_only', 'than_tu_only'],
    ['main_and_side', 'main_and_side'], ['merchant_only', 'merchant'], ['bounty_only', 'bounty'],
  ];
  for (const [runMode, activeTask] of cases) {
    const r = await runStep(ctx, { running: true, runMode, merchantWaitTask: 'stop' });
    assert.equal(r.inWorld, true, runMode);
    assert.equal(r.activeTask, activeTask, runMode);
    assert.ok(r.phase, runMode);
    assert.ok(!r.phase.startsWith('Lỗi'), `${runMode}: ${r.phase}`);
  }
});

test('the same error is logged once, then again after 15 s with its repeat count', async () => {
  const ctx = await botInWorld();
  const { bot, clock } = ctx;
  bot.stepBounty = () => { throw new TypeError('boom'); };
  const lines = [];
  for (let i = 0; i < 4; i++) {
    const r = await runStep(ctx, RUN);
    assert.equal(r.inWorld, false);
    assert.equal(r.phase, 'Lỗi thực thi JS: TypeError: boom');
    lines.push(...r.logs.filter((l) => l.startsWith('❌')));
    await clock.advance(4_000);
  }
  assert.equal(lines.length, 1);
  assert.match(lines[0], /^❌ \[Chẩn đoán\] Lỗi JS Hook khi chạy việc bounty_only: TypeError: boom \| at /);
  await clock.advance(2_000);
  const again = await runStep(ctx, RUN);
  const line = again.logs.find((l) => l.startsWith('❌'));
  assert.ok(line && line.endsWith(' (lỗi này đã lặp 4 lần)'), line);
  assert.equal(bot.busy, false);
  // A different error is logged at once.
  bot.stepBounty = () => { throw new RangeError('other'); };
  const other = await runStep(ctx, RUN);
  assert.ok(other.logs.some((l) => l.includes('RangeError: other') && !l.includes('lặp')));
});

test('cfg key is logged once per change and the soul suffix joins the phase', async () => {
  const ctx = await botInWorld();
  const { bot } = ctx;
  bot.stepBounty = async () => 'hunting';
  const cfgLine = (r) => r.logs.filter((l) => l.startsWith('🧭 [Chẩn đoán] Bot JS v211 nhận cfg'));
  const a = await runStep(ctx, RUN);
  assert.deepEqual(cfgLine(a), ['🧭 [Chẩn đoán] Bot JS v211 nhận cfg: running=true, runMode=bounty_only, parallelSoul=false -> bắt đầu bước việc này ngay.']);
  assert.equal(cfgLine(await runStep(ctx, RUN)).length, 0);
  await runStep(ctx, { ...RUN, running: false });
  assert.equal(cfgLine(await runStep(ctx, RUN)).length, 1, 'a stop clears the key');

  // The frame's joining alone: the loop's own control is held still.
  bot.updateParallelSoulControl = () => {};
  bot.parallelSoulState.active = true;
  const s1 = await runStep(ctx, RUN);
  assert.equal(s1.phase, 'hunting ∥ [Xủ Quẻ VIP] nền đang chạy song song');
  assert.equal(s1.foregroundPhase, 'hunting');
  bot.parallelSoulState.phase = '[Xủ Quẻ VIP] Lượt 3';
  bot.parallelSoulState.logs.push('soul line');
  const s2 = await runStep(ctx, RUN);
  assert.equal(s2.phase, 'hunting ∥ [Xủ Quẻ VIP] Lượt 3');
  assert.equal(s2.logs.at(-1), 'soul line');
  assert.equal(bot.parallelSoulState.logs.length, 0);

  bot.updateParallelSoulControl = () => { throw new Error('soul down'); };
  const s3 = await runStep(ctx, RUN);
  assert.equal(s3.logs[0], '❌ [Chẩn đoán] Lỗi điều khiển Xủ Quẻ nền: soul down | runMode=bounty_only');
});

test('a long mode step stops at its time budget and goes on at the next step', async () => {
  const ctx = await botInWorld();
  const { bot, clock } = ctx;
  // Twenty turn-ins with 2 s pacing would take 40 s, beyond the runner's 25 s limit.
  let turnedIn = 0;
  bot.stepBounty = async () => {
    while (turnedIn < 20) {
      turnedIn++;
      if (!(await bot.stepPace(2_000))) return `paused after ${turnedIn}`;
    }
    return 'all turned in';
  };
  const t0 = clock.now();
  const r = await runStep(ctx, RUN);
  assert.ok(clock.now() - t0 <= 15_500, `step took ${clock.now() - t0} ms`);
  assert.match(r.phase, /^paused after \d+$/);
  assert.ok(turnedIn < 20);
  const r2 = await runStep(ctx, RUN);
  assert.ok(r2.phase === 'all turned in' || /^paused after/.test(r2.phase));
  const r3 = await runStep(ctx, RUN);
  assert.equal(r3.phase, 'all turned in');
});

test('combo runs the match board until it is done, then one hand-over line and the bounty board', async () => {
  const ctx = await botInWorld();
  const { bot } = ctx;
  let doneAll = false;
  bot.stepXcds = async () => ({ doneAll, phase: 'xcds playing' });
  bot.stepBounty = async () => 'bounty hunting';
  const a = await runStep(ctx, { running: true, runMode: 'combo' });
  assert.deepEqual([a.activeTask, a.phase], ['xcds', 'xcds playing']);
  doneAll = true;
  const b = await runStep(ctx, { running: true, runMode: 'combo' });
  assert.deepEqual([b.activeTask, b.phase], ['bounty', 'bounty hunting']);
  assert.ok(b.logs.includes('🚀 [Kết hợp] Đại Tiêu Trừ hôm nay đã xong -> Tự động chuyển sang làm Nhiệm Vụ Treo Thưởng!'));
  bot.xcdsState.finishedAllToday = true;
  const c = await runStep(ctx, { running: true, runMode: 'combo' });
  assert.equal(c.phase, 'bounty hunting');
  assert.ok(!c.logs.some((l) => l.startsWith('🚀')));
});

test('main_and_side falls through to side quests in the same call and retries main after 45 s', async () => {
  const ctx = await botInWorld();
  const { bot, clock } = ctx;
  const calls = [];
  bot.otherQuestMainWorkKey = () => '';
  bot.stepQuestType = async (ws, cfg, logs, types, label) => {
    calls.push(label);
    return label === 'Nhiệm Vụ Chính' ? { stopped: true, phase: 'main waits for level' } : { stopped: false, phase: 'side working' };
  };
  const a = await runStep(ctx, { running: true, runMode: 'main_and_side' });
  assert.deepEqual(calls, ['Nhiệm Vụ Chính', 'Nhiệm Vụ Phụ']);
  assert.equal(a.phase, 'side working');
  assert.ok(a.logs.some((l) => l.startsWith('🌿 [Chính & Phụ]')));
  calls.length = 0;
  await runStep(ctx, { running: true, runMode: 'main_and_side' });
  assert.deepEqual(calls, ['Nhiệm Vụ Phụ'], 'inside the side window only side runs');
  calls.length = 0;
  await clock.advance(46_000);
  await runStep(ctx, { running: true, runMode: 'main_and_side' });
  assert.equal(calls[0], 'Nhiệm Vụ Chính');
  calls.length = 0;
  bot.otherQuestMainWorkKey = () => '[["2004:0:0"],[],[]]';
  await runStep(ctx, { running: true, runMode: 'main_and_side' });
  assert.deepEqual(calls, ['Nhiệm Vụ Chính', 'Nhiệm Vụ Phụ'], 'new main work is tried inside the window');
});

// Both lines stop on every try, the way the real lines do: a recorded stop is answered again
// without new work, and each stop key is logged once.
function stoppingLines(bot, calls) {
  bot.stepQuestType = async (ws, cfg, logs, types, label) => {
    calls.push({ label, at: bot.clock.now() });
    const s = bot.otherQuestState;
    if (s.stoppedKey && s.stopLabel === label) return { stopped: true, doneAll: true, phase: `⛔ ${s.stopReason}` };
    return label === 'Nhiệm Vụ Chính'
      ? bot.otherQuestStop('skip-map:1298:20', '[Nhiệm Vụ Chính] Bỏ qua nhiệm vụ "Nước Mắt Hồi Ức": đích ở [Rừng Trúc] không dịch chuyển tới được.', logs, label)
      : bot.otherQuestStop('valuable:4009', '[Nhiệm Vụ Phụ] Game cảnh báo đồ quý ở nhiệm vụ "Dâng Bảo Kiếm".', logs, label);
  };
}

test('main_and_side: a main line that keeps stopping while "main work" stays present is not retried every step', async () => {
  const cases = [
    { name: 'main work never changes', changeAt: -1 },
    { name: 'main work changes after 10 s', changeAt: 10_000 },
  ];
  for (const c of cases) {
    const ctx = await botInWorld();
    const { bot, clock } = ctx;
    const t0 = clock.now();
    // The predicate's view: a held main quest is there all along.
    bot.otherQuestMainWorkKey = () => (c.changeAt >= 0 && clock.now() - t0 >= c.changeAt ? '[["2003:0:0"],[2004],[]]' : '[["2003:0:0"],[],[]]');
    const calls = [];
    stoppingLines(bot, calls);
    const switches = [];
    const sidePhases = [];
    let changedStep = -1;
    for (let i = 0; clock.now() - t0 < 120_000; i++) {
      const before = calls.length;
      const r = await runStep(ctx, { running: true, runMode: 'main_and_side' });
      switches.push(...r.logs.filter((l) => l.startsWith('🌿 [Chính & Phụ]')));
      sidePhases.push(r.phase);
      if (changedStep < 0 && c.changeAt >= 0 && clock.now() - t0 >= c.changeAt) {
        changedStep = i;
        assert.equal(calls[before].label, 'Nhiệm Vụ Chính', `${c.name}: main runs at the first step after its work changed`);
      }
      await clock.advance(850);
    }
    assert.ok(switches.length >= 1 && switches.length <= 3, `${c.name}: ${switches.length} switch lines`);
    assert.deepEqual([...new Set(sidePhases)], ['⛔ [Nhiệm Vụ Phụ] Game cảnh báo đồ quý ở nhiệm vụ "Dâng Bảo Kiếm".'], `${c.name}: the side stop stays the phase`);
    const mains = calls.filter((x) => x.label === 'Nhiệm Vụ Chính').map((x) => x.at - t0);
    // Main is tried at the start, once per passed 45 s window, and once when its work changed.
    assert.ok(mains.length <= 3 + (c.changeAt >= 0 ? 1 : 0), `${c.name}: main tried at ${mains.join(', ')}`);
    let windowFrom = mains[0];
    for (const at of mains.slice(1)) {
      const changeRetry = c.changeAt >= 0 && at >= c.changeAt && at < c.changeAt + 850;
      if (changeRetry) continue;
      assert.ok(at - windowFrom >= 45_000, `${c.name}: main retried inside a window without new work: ${mains.join(', ')}`);
      windowFrom = at;
    }
  }
});

test('merchant wait task wraps the inner mode phase', async () => {
  const ctx = await botInWorld();
  const { bot, clock } = ctx;
  bot.stepBounty = async () => 'bounty hunting';
  Object.assign(bot.merchantState, { phase: 'waiting', nextRecheckAt: clock.now() + 125_000 });
  const a = await runStep(ctx, { running: true, runMode: 'merchant_only', merchantWaitTask: 'bounty_only' });
  assert.equal(a.activeTask, 'bounty');
  assert.equal(a.phase, '[Thương Nhân chờ hồi -> Treo Thưởng, kiểm tra lại thương nhân sau 3 phút] bounty hunting');
  const b = await runStep(ctx, { running: true, runMode: 'merchant_only', merchantWaitTask: 'stop' });
  assert.deepEqual([b.activeTask, b.phase], ['merchant', '[Thương Nhân] Chờ NPC hồi (Dừng chờ, kiểm tra lại thương nhân sau 3 phút)']);
  assert.equal(a.outcome, undefined, 'a wait tells no end');
  assert.equal(b.outcome, undefined, 'a wait tells no end');
  // A stop that could not go on carries the mark; one that finished what was asked does not.
  Object.assign(bot.merchantState, { stopped: true, finished: false, stopReason: 'hết vàng' });
  const c = await runStep(ctx, { running: true, runMode: 'merchant_only' });
  assert.equal(c.phase, '[Thương Nhân] ⛔ Đã dừng: hết vàng');
  assert.deepEqual(c.outcome, { outcome: 'stopped', reason: 'hết vàng' });
  Object.assign(bot.merchantState, { finished: true, stopReason: 'đã quét hết kênh, kiểm tra lại đang tắt' });
  const d = await runStep(ctx, { running: true, runMode: 'merchant_only' });
  assert.equal(d.phase, '[Thương Nhân] ✅ Đã xong: đã quét hết kênh, kiểm tra lại đang tắt');
  assert.deepEqual(d.outcome, { outcome: 'done', reason: 'đã quét hết kênh, kiểm tra lại đang tắt' });
});

test('a merchant recheck due in battle switches auto-combat on with the merchant\'s line only', async () => {
  const ctx = await botInWorld();
  const { bot, clock } = ctx;
  const ws = ctx.ws();
  Object.assign(bot.merchantState, { phase: 'waiting', nextRecheckAt: clock.now() - 1 });
  bot.merchantSafePoint = () => false;
  ws.inBattle = true;
  ws.game.auto.auto = false;
  const r = await runStep(ctx, { running: true, runMode: 'merchant_only', merchantWaitTask: 'stop' });
  assert.equal(ws.game.auto.auto, true, 'auto-combat is on');
  const combat = r.logs.filter((l) => l.startsWith('⚔️'));
  assert.deepEqual(combat, ['⚔️ [Thương Nhân] Tới giờ kiểm tra lại nhưng đang trong trận -> bật Auto đánh nốt trận rồi quét lại ngay.']);
  assert.ok(r.logs.includes('⏰ [Thương Nhân] Tới giờ kiểm tra lại nhưng đang trong trận, chờ xong ngay rồi quét lại.'), r.logs.join('\n'));
});

test('out of the world: login screen answers the not-in-world phase with the probe', async () => {
  const ctx = await botInWorld({ account: 'nobody', inWorld: false });
  const r = await runStep(ctx, RUN);
  assert.equal(r.inWorld, false);
  assert.equal(r.phase, 'Chưa vào trong thế giới game');
  assert.equal(r.engineStatus, '');
  assert.equal(r.probe.botInjected, true);
  assert.equal(r.probe.botVersion, 211);
  assert.equal(r.probe.sourceServer, 'https://practice.vesk-vip.invalid');
  assert.equal(ctx.bot.parallelSoulState.paused, true);
});

test('installation: same version keeps the bot, an older one is replaced and its hooks act for the new one', async () => {
  const clock = createVirtualClock();
  const win = {};
  const first = installBot(win, { clock });
  assert.equal(installBot(win, { clock }), first);

  const ws = { alert: { info: (text) => { ws.shown.push(text); } }, shown: [] };
  const old = createBot(win, { clock });
  old.__v = 210;
  win.__bountyBot = old;
  old.ensureEventPopupHooks(ws);
  const fresh = installBot(win, { clock });
  assert.notEqual(fresh, old);
  assert.equal(fresh.__v, 211);
  fresh.ensureEventPopupHooks(ws);
  fresh.__goldCfg = { running: true };
  ws.alert.info('Tháp 20 tầng mở mỗi ngày, chơi đến tầng 20!', () => {});
  assert.deepEqual(ws.shown, []);
  assert.equal(fresh.eventPopupState.count, 1);
  assert.equal(old.eventPopupState.count, 0);
});

test('out-of-world paths: a dropped socket and a line switch in progress', async () => {
  const ctx = await botInWorld();
  const { bot, clock, world, win } = ctx;
  bot.stepBounty = async () => 'bounty';
  world.faults.dropSocket(win);
  await clock.advance(200);
  const r = await runStep(ctx, { ...RUN, autoReconnect: false });
  assert.equal(r.inWorld, false);
  assert.equal(r.phase, 'Đã ngắt kết nối (Auto Reconnect đang tắt)');
  assert.ok('engineStatus' in r && 'probe' in r);
  const rc = await runStep(ctx, { ...RUN, autoReconnect: true });
  assert.equal(rc.phase, bot.lastReconnectPhase);
  assert.ok(rc.phase);

  const away = await botInWorld({ account: 'nobody', inWorld: false });
  away.bot.merchantState.switching = { owner: 'tru_ma', deadline: away.clock.now() + 120_000 };
  away.bot.merchantProcessSwitchTimer = () => '[Trừ Ma] Chờ 3s để chuyển sang Kênh 2...';
  const s = await runStep(away, RUN);
  assert.deepEqual([s.inWorld, s.activeTask, s.phase], [false, 'tru_ma', '[Trừ Ma] Chờ 3s để chuyển sang Kênh 2...']);
  away.bot.merchantState.switching = { owner: 'merchant', deadline: away.clock.now() + 120_000 };
  away.bot.merchantProcessSwitchTimer = () => '';
  const m = await runStep(away, RUN);
  assert.deepEqual([m.activeTask, m.phase], ['merchant', 'Đang chuyển kênh...']);
  await away.clock.advance(121_000);
  const gone = await runStep(away, RUN);
  assert.equal(gone.phase, 'Chưa vào trong thế giới game', 'a switch past its deadline no longer holds the step');
});

test('a step that got nowhere while the gold password is awaited shows that wait instead', async () => {
  const ctx = await botInWorld();
  const { bot } = ctx;
  const WAIT = '⛔ Đang chờ bạn: hết phù dịch chuyển mà vàng đang khóa — nhập "Mật khẩu mở khóa Vàng" trong hộp tài khoản (✎)';
  const BARE = WAIT.slice(2);
  let inner = '';
  bot.stepQuestType = async () => ({ stopped: inner.includes('⛔'), phase: inner });
  bot.stepLoopQuest = async () => ({ phase: inner });
  bot.stepBounty = async () => inner;
  const blockedAll = '⛔ [Nhiệm Vụ Chính] ⏳ Nhiệm vụ đang giữ tạm bị chặn/không tự làm được: "A" (tạm bị chặn farm); tab "có thể nhận" không có nhiệm vụ nhiệm vụ chính khác làm được nên đã dừng việc này';
  const cases = [
    { mode: 'main_only', phase: blockedAll, wait: WAIT, want: WAIT, why: 'a quest line stop waits for the player anyway' },
    { mode: 'main_only', phase: '[Nhiệm Vụ Chính] 🔍 Đang tuần tra gặp quái tại [Rừng Trúc]', wait: WAIT, want: null, why: 'work goes on' },
    { mode: 'main_only', phase: '⛔ [Nhiệm Vụ Chính] Không còn nhiệm vụ nhiệm vụ chính đang giữ ... Dừng chế độ riêng này', wait: WAIT, want: null, why: 'the line is over' },
    { mode: 'bounty_only', phase: '[Treo Thưởng] Bỏ qua [Rừng Trúc] vì dịch chuyển thất bại', wait: WAIT, want: WAIT, why: 'a skip' },
    { mode: 'tru_ma_only', phase: '[Trừ Ma 1/10] Bỏ qua [Rừng Trúc] vì dịch chuyển thất bại, chọn nhiệm vụ khác', wait: WAIT, want: BARE, why: 'no stop mark where a mark ends the job' },
    { mode: 'tru_ma_only', phase: '⛔ [Trừ Ma] Cấp 20 ngoài khoảng yêu cầu 50+ của vòng Trừ Ma.', wait: WAIT, want: null, why: 'its own stop keeps its reason' },
    { mode: 'tru_ma_only', phase: '⛔ [Trừ Ma] Đã hoàn thành vòng hôm nay 10/10', wait: WAIT, want: null, why: 'finished' },
    { mode: 'merchant_only', phase: '', wait: WAIT, want: null, why: 'a wrapping job' },
    { mode: 'bounty_only', phase: '[Treo Thưởng] Bỏ qua [Rừng Trúc] vì dịch chuyển thất bại', wait: '', want: null, why: 'no wait' },
    { mode: 'bounty_only', phase: '[Treo Thưởng] Bỏ qua [Rừng Trúc] vì dịch chuyển thất bại', wait: undefined, want: null, why: 'no wait service' },
  ];
  const service = bot.goldPasswordWaitPhase;
  for (const c of cases) {
    inner = c.phase;
    if (c.wait === undefined) delete bot.goldPasswordWaitPhase;
    else bot.goldPasswordWaitPhase = () => c.wait;
    Object.assign(bot.merchantState, { stopped: true, stopReason: 'hết vàng' });
    const r = await runStep(ctx, { running: true, runMode: c.mode });
    const own = c.mode === 'merchant_only' ? '[Thương Nhân] ⛔ Đã dừng: hết vàng' : c.phase;
    assert.equal(r.phase, c.want ?? own, `${c.mode}: ${c.why}`);
  }
  bot.goldPasswordWaitPhase = service;
});

test('the default first run without the gold password: the card names the password box', async () => {
  const ctx = await botInWorld({ params: { charms: 0, book: '2001', charLevel: 0, encounterRate: 1 } });
  const cfg = { running: true, runMode: 'main_only', goldPassword: '', autoSpendGold: true, questAllowItemSubmit: true };
  let last = null;
  for (let i = 0; i < 200 && !(last && last.phase.includes('Mật khẩu mở khóa Vàng')); i++) {
    last = await runStep(ctx, cfg);
    await ctx.clock.advance(850);
  }
  assert.ok(ctx.ws().game.locks.gold, 'the demo character keeps its gold locked');
  assert.match(last.phase, /^⛔ Đang chờ bạn: .*"Mật khẩu mở khóa Vàng"/u);
  assert.equal(ctx.world.server.ledger.goldSpent, 0);
});
