import test from 'node:test';
import assert from 'node:assert/strict';
import { createVirtualClock } from '../../../practice/clock.js';
import { installRunner } from '../../../assets/page/install.js';
import { createFakeWindow, installFakeBindings, placeholderBot } from './fake_window.mjs';

const RESETS = [
  'resetXcdsFlag', 'resetOtherQuestFlag', 'resetMerchantFlag', 'resetPetFusionFlag', 'resetMystreFlag',
  'resetStarFlag', 'resetStarWarFlag', 'resetHmtFlag', 'resetFieldBossFlag', 'resetTrainMapFlag',
  'resetVipShopFlag', 'resetLifeFlag',
];

// A bot that records every method the runner calls on it, in order.
function recordingBot(clock, seen, extra = {}) {
  const bot = placeholderBot(clock);
  for (const name of [...RESETS, 'resetSoulFlag', 'resetForAccountSwitch']) bot[name] = () => seen.push(name);
  const step = bot.step;
  bot.step = (cfg) => { seen.push('step'); return step(cfg); };
  return Object.assign(bot, extra);
}

function setup(actions, extra = {}, mouse = undefined) {
  const clock = createVirtualClock(5_000_000);
  const win = createFakeWindow();
  const worker = installFakeBindings(win, clock, {
    task: { cfg: { running: true }, autoclickRunning: false, autoclickPoints: null, autoclickRepeat: 0, actions },
  });
  const seen = [];
  const closes = [];
  const closer = (name) => () => closes.push(name);
  win.__mc = { flow: { world: { close: closer('world') }, session: { close: closer('session'), ws: { close: closer('ws') }, net: { close: closer('net') } } } };
  win.__bountyBot = recordingBot(clock, seen, extra);
  if (mouse) win.__veskMouse = mouse;
  win.localStorage.setItem('k', 'v');
  win.sessionStorage.setItem('k', 'v');
  installRunner(win, { clock });
  return { clock, win, worker, seen, closes };
}

test('pending actions are delivered in order, once, before the step', async (t) => {
  const cases = [
    { name: 'reset_all_flags resets every mode in order', actions: ['reset_all_flags'], want: [...RESETS, 'step'] },
    { name: 'words run in the order queued', actions: ['reset_soul', 'reset_all_flags', 'reset_soul'], want: ['resetSoulFlag', ...RESETS, 'resetSoulFlag', 'step'] },
    { name: 'unknown words are skipped', actions: ['no_such_word', 'reset_soul'], want: ['resetSoulFlag', 'step'] },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const { clock, seen } = setup(c.actions);
      await clock.advance(300 + 1_000);
      assert.deepEqual(seen, [...c.want, 'step']);
    });
  }
});

test('switch_account_reload closes the session, drops later words, and steps no bot until the reload', async () => {
  const { clock, win, seen, closes } = setup(['switch_account_reload', 'reset_all_flags']);
  await clock.advance(300 + 3_900);
  assert.deepEqual(closes, ['world', 'session', 'ws', 'net']);
  assert.deepEqual(seen, ['resetForAccountSwitch'], 'no reset and no step after the switch word');
  assert.equal(win.localStorage.data.size + win.sessionStorage.data.size, 0);
  assert.equal(win.reloads, 0);
  assert.equal(win.document.getElementById('__vesk_vip_toast').textContent, '🔄 Đã ngắt phiên cũ, chờ 4s để server nhả IP rồi đăng nhập nick tiếp...');
  await clock.advance(200);
  assert.equal(win.reloads, 1);
  await clock.advance(5_000);
  assert.deepEqual(seen, ['resetForAccountSwitch'], 'still no step while the page reloads');
});

test('reset_all_flags frees only a lock that outlived the step limit', async (t) => {
  for (const c of [{ name: 'step running 8 s keeps its lock', age: 8_000, busy: true }, { name: 'step stuck 30 s is freed', age: 30_000, busy: false }]) {
    await t.test(c.name, async () => {
      const { clock, win } = setup(['reset_all_flags']);
      const bot = win.__bountyBot;
      bot.busy = true;
      bot.busySince = clock.now() - c.age + 300;
      await clock.advance(300);
      assert.equal(bot.busy, c.busy);
    });
  }
});

test('capture_mouse_now stores the known position, or asks for a mouse move', async (t) => {
  await t.test('known position', async () => {
    const { clock, win, worker } = setup(['capture_mouse_now'], {}, { x: 250, y: 100, w: 1000, h: 500, xPct: 25, yPct: 20, t: 1 });
    await clock.advance(300);
    assert.deepEqual(worker.captures, [[25, 20]]);
    assert.equal(win.document.getElementById('__vesk_vip_toast').textContent, '🖱 Đã lưu điểm chuột (25.0%, 20.0%)');
  });
  await t.test('no position yet', async () => {
    const { clock, worker } = setup(['capture_mouse_now']);
    await clock.advance(300);
    assert.deepEqual(worker.captures, []);
    assert.deepEqual(worker.logs, ['🖱 [Auto Click] Hãy di chuột vào bên trong cửa sổ game rồi bấm F2.']);
  });
});

test('exports are saved when they succeed and their log lines sent when they do not', async (t) => {
  const cases = [
    { name: 'item export saved', word: 'export_items', method: 'exportItemTemplates', answer: { ok: true, items: [1] }, saves: [{ kind: 'item_templates', content: '{"ok":true,"items":[1]}' }], logs: [] },
    { name: 'game-data export saved', word: 'export_gamedata', method: 'exportAllGameData', answer: { ok: true }, saves: [{ kind: 'all_gamedata', content: '{"ok":true}' }], logs: [] },
    { name: 'failed export logs its lines', word: 'export_items', method: 'exportItemTemplates', answer: { ok: false, logs: ['a', 'b'] }, saves: [], logs: ['a', 'b'] },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const { clock, worker } = setup([c.word], { [c.method]: async () => c.answer });
      await clock.advance(300);
      assert.deepEqual(worker.saves, c.saves);
      assert.deepEqual(worker.logs, c.logs);
    });
  }
});
