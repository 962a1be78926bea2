// Tower and star figures from whole runs on the practice world, on virtual time: game commands
// per tower floor and per star-war attempt beside the rules' minimum, and silver per aptitude
// success beside the cost the odds predict. Target: each at most 1.2x.
import { createVirtualClock } from '../../practice/clock.js';
import { createPracticeWorld } from '../../practice/index.js';
import { createBot } from '../../assets/bot/index.js';
import { starAdditionQuote, starAdditionCount } from '../../assets/bot/modes/star_palace.js';

async function run(params, cfg, done, maxSteps = 3000) {
  const clock = createVirtualClock();
  const world = createPracticeWorld({ clock, scenario: 'normal', seed: 5, params: { accounts: 'demo:demo123:1234', charLevel: 90, ...params } });
  const win = world.createWindow({ account: 'demo' });
  await clock.runUntil(() => win.__mc.flow.inWorld === true, { maxMs: 60_000 });
  const bot = createBot(win, { clock });
  const hooks = { bot, win, world };
  if (cfg.before) cfg.before(hooks);
  for (let i = 0; i < maxSteps; i++) {
    let out;
    bot.step({ running: true, ...cfg.cfg }).then((r) => { out = r; });
    await clock.runUntil(() => out, { maxMs: 120_000, sliceMs: 50 });
    if (done(out.phase || '')) break;
    await clock.advance(850);
  }
  return { ...hooks, ledger: world.server.ledger };
}
const stopped = (p) => p.includes('⛔') || p.toLowerCase().includes('đã xong');
const line = (what, got, min) => console.log(`${what}: ${got.toFixed(2)} (minimum ${min.toFixed(2)}, ratio ${(got / min).toFixed(2)}x, target <= 1.2x)`);

// Tower: ten floors from floor 1. Entering costs a guard click and two rows; each floor then
// needs a guardian click, the fight row, a teleporter click and the up row (the last floor
// ends on its won battle).
{
  const FLOORS = 10;
  const { ledger } = await run({}, { cfg: { runMode: 'hmt_tower_only', hmtMaxFloor: FLOORS, hmtStopOnLose: false } }, stopped);
  const c = ledger.towerCommands;
  const total = (c.clickNpc || 0) + (c.npcScript || 0);
  const min = 3 + 4 * FLOORS - 2;
  console.log(`tower: ${ledger.towerWins} floors beaten, ${total} tower commands (${c.clickNpc} clicks, ${c.npcScript} rows)`);
  line('tower commands per floor', total / ledger.towerWins, min / FLOORS);
}

// Star war: the day's five attempts; the minimum is one challenge per attempt and one read
// of the war map before the first and after each battle.
{
  const { ledger } = await run({ stars: '3:7,11:7' }, { cfg: { runMode: 'star_war_only' } }, stopped);
  const c = ledger.starWarCommands;
  const battles = ledger.starWarBattles;
  console.log(`star war: ${battles} battles, ${c.clickWarMap} clickWarMap, ${c.getWarMap} getWarMap`);
  line('star war commands per attempt', ((c.clickWarMap || 0) + (c.getWarMap || 0)) / battles, (battles + battles + 1) / battles);
}

// Aptitude: one palace raised from 1.00 to 3.00 with plenty of flowers and silver. Each
// success is expected to cost fee / chance at the aptitude it started from.
{
  const TARGET = 3;
  const cfg = { runMode: 'star_palace_only', starAdditionTarget: TARGET, starType: 1, starAdditionType: 1 };
  let expected = 0;
  const { ledger, bot } = await run({ stars: '1:12', starFlowers: 5000, money: 500_000_000 }, {
    cfg,
    before: ({ win }) => {
      // Every success's expected price, read from the entry before the push changes it.
      win.__mc.screens.active.game.net.onPush('onAddStarAddition', ([p]) => {
        if (!p.f) return;
        const before = Math.round((p.d.addition - 0.2) * 100) / 100;
        const n = starAdditionCount(cfg, 1, before);
        const q = starAdditionQuote(1, before, n);
        expected += q.fee / q.chance;
      });
    },
  }, (p) => stopped(p) || p.toLowerCase().includes('đang tắt'));
  const st = bot.starState;
  console.log(`aptitude: ${ledger.starSuccesses} successes in ${ledger.starAttempts} attempts, ${ledger.starFlowersUsed} flowers, ${ledger.starFeeSilver} silver in fees`);
  line('silver per aptitude success (actual / from the odds)', ledger.starFeeSilver / ledger.starSuccesses, expected / ledger.starSuccesses);
  if (st.addSpentSilver !== ledger.starFeeSilver + ledger.starFlowerSilver) { console.log('mode and ledger disagree'); process.exitCode = 1; }
}
