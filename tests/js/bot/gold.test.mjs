import test from 'node:test';
import assert from 'node:assert/strict';
import { botInWorld, runStep, settle } from './practice_fixture.mjs';
import { parseGoldAmount } from '../../../assets/bot/services/gold.js';

const CFG = { running: true, runMode: 'bounty_only', autoReconnect: false, goldPassword: '1234' };

test('gold amounts in box texts', () => {
  const cases = [
    ['Tiêu <font color="#ffd200">1.000 vàng</font> mua Phù', 1000],
    ['Dùng 2,500 gold?', 2500],
    ['Cần vàng: 300 để mở', 300],
    ['Dùng 1 Phù Dịch Chuyển để dịch chuyển tới [Rừng Trúc]?', 0],
  ];
  for (const [text, want] of cases) assert.equal(parseGoldAmount(text), want, text);
});

test('shared ledger: limit 300 with 200 reserved takes 100, refuses 1 more; a new token starts afresh', async () => {
  const { bot } = await botInWorld();
  const cfg = { ...CFG, sharedGoldLimit: 300, sharedGoldResetToken: 4 };
  const logs = [];
  assert.equal(bot.reserveSharedGold(cfg, 200, 'a', logs), true);
  assert.equal(bot.reserveSharedGold(cfg, 100, 'b', logs), true);
  assert.equal(bot.reserveSharedGold(cfg, 1, 'c', logs), false);
  assert.match(logs[0], /^⛔ \[Vàng chung\] Không gửi lệnh c tốn 1 vàng: sổ chung profile đã đặt chỗ\/chi 300\/300 vàng/);
  assert.equal(bot.reserveSharedGold({ ...cfg, sharedGoldResetToken: 5 }, 1, 'c', logs), true);
  assert.equal(bot.goldState.sharedSpent, 1);
});

test('a reloaded page takes back the ledger the worker kept; a later new token still starts afresh', async () => {
  const { bot } = await botInWorld();
  const cfg = { ...CFG, sharedGoldLimit: 300, sharedGoldResetToken: 4, sharedGoldSpentCarry: 250 };
  const logs = [];
  assert.equal(bot.reserveSharedGold(cfg, 100, 'a', logs), false, 'the 250 spent before the reload still count');
  assert.equal(bot.reserveSharedGold(cfg, 50, 'b', logs), true);
  assert.equal(bot.goldState.sharedSpent, 300);
  // The carry belongs to the page's first ledger only.
  assert.equal(bot.reserveSharedGold({ ...cfg, sharedGoldResetToken: 5 }, 1, 'c', logs), true);
  assert.equal(bot.goldState.sharedSpent, 1);
});

test('unlock: one call for two callers, two tries per password, a new password tries again', async () => {
  const ctx = await botInWorld();
  const { bot, clock } = ctx;
  const ws = ctx.ws();
  await runStep(ctx, CFG);
  assert.equal(ws.game.locks.gold, true, 'the demo account has a gold lock');
  const led = ctx.world.server.ledger;
  const wrong = { ...CFG, goldPassword: 'nope' };
  const logs = [];
  const [a, b] = await settle(clock, Promise.all([bot.ensureGoldUnlocked(ws, wrong, logs, 'x'), bot.ensureGoldUnlocked(ws, wrong, logs, 'x')]));
  assert.deepEqual([a, b], [false, false]);
  assert.equal(led.unlockAttempts, 1, 'one unlock for both callers');
  await clock.advance(3_100);
  await settle(clock, bot.ensureGoldUnlocked(ws, wrong, logs, 'x'));
  await clock.advance(3_100);
  assert.equal(await settle(clock, bot.ensureGoldUnlocked(ws, wrong, logs, 'x')), false);
  assert.equal(led.unlockAttempts, 2, 'no third try with the same password');
  assert.ok(logs.includes('⛔ [Vàng] Mở khóa vàng thất bại, kiểm tra lại mật khẩu đã nhập trên giao diện tool. Tool dừng thử để tránh spam thử mật khẩu.'));
  assert.equal(await settle(clock, bot.ensureGoldUnlocked(ws, CFG, logs, 'x')), true);
  assert.equal(led.unlockAttempts, 3);
  assert.equal(ws.game.locks.gold, false);
  for (const l of logs) assert.ok(!l.includes('1234') && !l.includes('nope'), l);
});

// Opens the practice world's gold spend: a teleport without charms that buys one with gold.
async function goldTeleport(cfg, { withContext, params = {} }) {
  const ctx = await botInWorld({ params: { charms: 0, ...params } });
  const { bot, clock } = ctx;
  const ws = ctx.ws();
  await runStep(ctx, cfg);
  const logs = [];
  if (withContext) {
    bot.teleportGate(ws, 20, logs);
    bot.silentTeleport(ws, 20, logs);
  } else {
    ws.links.transToMap(20);
  }
  await clock.advance(1_500);
  const r = await runStep(ctx, cfg);
  await clock.advance(2_000);
  return { ctx, ws, logs: [...logs, ...r.logs, ...bot.goldState.pendingLogs] };
}

test('gold is never spent unasked: spend boxes only inside the bot\'s own context, counted once in the ledger', async () => {
  const cases = [
    { name: 'the user\'s own teleport', cfg: CFG, withContext: false, spent: 0, ledger: 0, boxLeft: true },
    { name: 'the bot\'s teleport, gold spending off', cfg: { ...CFG, autoSpendGold: false }, withContext: true, spent: 0, ledger: 0, boxLeft: false },
    { name: 'the bot\'s teleport within the limit', cfg: { ...CFG, sharedGoldLimit: 5000 }, withContext: true, spent: 1000, ledger: 1000, boxLeft: false },
    { name: 'the bot\'s teleport over the limit', cfg: { ...CFG, sharedGoldLimit: 500 }, withContext: true, spent: 0, ledger: 0, boxLeft: true },
    { name: 'the bot\'s teleport, the gold prompt reworded', cfg: CFG, withContext: true, params: { goldPromptLabel: 'Nhập mã bảo vệ tài sản' }, spent: 1000, ledger: 1000, boxLeft: false },
  ];
  for (const c of cases) {
    const { ctx, ws, logs } = await goldTeleport(c.cfg, c);
    const led = ctx.world.server.ledger;
    assert.equal(led.goldSpent, c.spent, c.name);
    assert.equal(ctx.bot.goldState.sharedSpent, c.ledger, `${c.name}: ledger`);
    const open = ctx.win.__mc.screens.popups.filter((p) => ['confirm', 'password', 'goldPassword'].includes(p.name));
    assert.equal(open.length > 0, c.boxLeft, `${c.name}: ${open.map((p) => p.text).join(' | ')}`);
    if (c.name.includes('spending off')) {
      // The game offers the gold ways; the line says why they were not used.
      const line = logs.find((l) => l.startsWith('⛔ [Chuyển Map] Không chuyển được'));
      assert.ok(line, `${c.name}: ${logs.join('\n')}`);
      assert.match(line, /cấu hình Tự động tiêu vàng đang tắt/);
      assert.match(line, /Hãy mua Phù Dịch Chuyển/);
      assert.ok(!line.includes('links.transToMap'), line);
    }
    for (const l of logs) assert.ok(!l.includes('1234'), l);
  }
});

test('the gold password goes only into the gold prompt, never into another prompt during a spend', async () => {
  const ctx = await botInWorld();
  const { bot } = ctx;
  const ws = ctx.ws();
  await runStep(ctx, CFG);
  bot.setGoldSpendContext('thử', 20_000);
  const answers = [];
  // Known by its label, or by the gold lock's own prompt window when the label reads otherwise.
  ws.input.askPassword('Nhập mật khẩu tài khoản để xác nhận', (pw) => answers.push(['account', pw]));
  ws.input.askPassword('Nhập mật khẩu khóa vàng', (pw) => answers.push(['gold', pw]));
  const win = ws.input.askPassword('Nhập mã bảo vệ tài sản', (pw) => answers.push(['gold window', pw]), 'goldPassword');
  ws.input.askPassword('Nhập mã bảo vệ tài sản', (pw) => answers.push(['other window', pw]));
  assert.deepEqual(answers, [['gold', '1234'], ['gold window', '1234']]);
  assert.equal(win.name, 'goldPassword', 'the game still gets its window back');
  const open = ctx.win.__mc.screens.popups.filter((p) => p.name === 'password' || p.name === 'goldPassword');
  assert.deepEqual(open.map((p) => p.text), ['Nhập mật khẩu tài khoản để xác nhận', 'Nhập mã bảo vệ tài sản'], 'the other prompts stay for the user');
  // Outside a context the gold prompt is the user's too.
  await ctx.clock.advance(21_000);
  ws.input.askPassword('Nhập mật khẩu khóa vàng', (pw) => answers.push(['late', pw]));
  ws.input.askPassword('Nhập mã bảo vệ tài sản', (pw) => answers.push(['late window', pw]), 'goldPassword');
  assert.equal(answers.length, 2);
});

// The bot's own paid command under a spend context: the game's gold box, then its password
// prompt while the gold is locked.
async function promptedSpend(pw, { userTypes = '' } = {}) {
  const ctx = await botInWorld({ params: { charms: 0 } });
  const { bot, clock } = ctx;
  const ws = ctx.ws();
  const cfg = { running: true, autoSpendGold: true, goldPassword: pw, sharedGoldLimit: 5000 };
  bot.__goldCfg = cfg;
  bot.ensureGoldHooks(ws);
  const before = bot.getAvailableGold(ws).total;
  bot.setGoldSpendContext('dịch chuyển tới Rừng Trúc', 30_000);
  ws.links.transToMap(20);
  await clock.advance(1_000);
  const prompt = ctx.win.__mc.screens.popups.find((p) => p.name === 'goldPassword');
  if (userTypes && prompt) prompt.answer(userTypes);
  for (let t = 0; t < 60_000; t += 1_000) {
    bot.ensureGoldHooks(ws);
    await clock.advance(1_000);
  }
  return { ctx, ws, spent: before - bot.getAvailableGold(ws).total, logs: bot.goldState.pendingLogs };
}

test('the shared ledger is charged what the wallet lost: a refused gold prompt gives its reservation back', async () => {
  const cases = [
    { name: 'no password: the prompt is left to the user', pw: '', spent: 0, waits: true },
    { name: 'a wrong password', pw: 'nope', spent: 0, waits: false },
    { name: 'the password: the spend is confirmed', pw: '1234', spent: 1000, waits: false },
    { name: 'no password, then the user types it into the game\'s prompt', pw: '', userTypes: '1234', spent: 1000, waits: true },
  ];
  for (const c of cases) {
    const { ctx, spent, logs } = await promptedSpend(c.pw, c);
    assert.equal(spent, c.spent, `${c.name}: wallet`);
    assert.equal(ctx.world.server.ledger.goldSpent, c.spent, `${c.name}: server`);
    assert.equal(ctx.bot.goldState.sharedSpent, c.spent, `${c.name}: shared ledger`);
    assert.equal(ctx.bot.goldState.boxHolds.length, 0, `${c.name}: settled`);
    const empty = logs.filter((l) => l.startsWith('🔒 [Vàng] Game hỏi mật khẩu khóa vàng nhưng ô "Mật khẩu mở khóa Vàng" trong hộp tài khoản'));
    assert.equal(empty.length, c.pw ? 0 : 1, `${c.name}: ${logs.join('\n')}`);
    for (const l of logs) assert.ok(!l.includes('chỉ giữ trong RAM'), l);
    const wait = ctx.bot.goldPasswordWaitPhase();
    if (c.waits && !c.userTypes) assert.match(wait, /^⛔ Đang chờ bạn: game hỏi mật khẩu khóa vàng — nhập "Mật khẩu mở khóa Vàng" trong hộp tài khoản \(✎\)$/, c.name);
    else if (!c.waits) assert.equal(wait, '', c.name);
  }
});

test('the password wait lasts three minutes after the last refusal, and ends when the password is entered', async () => {
  const { ctx } = await promptedSpend('');
  const { bot, clock } = ctx;
  assert.notEqual(bot.goldPasswordWaitPhase(), '');
  // The refusal came about a minute ago.
  await clock.advance(100_000);
  assert.notEqual(bot.goldPasswordWaitPhase(), '', 'within 3 minutes of the refusal');
  await clock.advance(25_000);
  assert.equal(bot.goldPasswordWaitPhase(), '');
  bot.noteGoldPasswordWait('prompt');
  assert.notEqual(bot.goldPasswordWaitPhase(), '');
  bot.__goldCfg = { ...bot.__goldCfg, goldPassword: '1234' };
  assert.equal(bot.goldPasswordWaitPhase(), '');
});
