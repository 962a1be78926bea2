// Thần Tu herb children on the practice world, on virtual time: a loop whose first child is a
// clan-land herb, worked from a page where no other step installed a hook, up to the loop's
// turn-in; a herb taken by someone else, a full bag, and a socket dropped while gathering.
import test from 'node:test';
import assert from 'node:assert/strict';
import { botInWorld, runStep } from './practice_fixture.mjs';
import { createBot } from '../../../assets/bot/index.js';

const done = (p) => p.includes('⛔') || p.toLowerCase().includes('đã xong vòng');

async function run(ctx, { maxSteps = 1500, cfg = {}, onStep } = {}) {
  const logs = [];
  let last = null;
  for (let i = 0; i < maxSteps; i++) {
    last = await runStep(ctx, { running: true, runMode: 'than_tu_only', ...cfg });
    logs.push(...last.logs);
    if (done(last.foregroundPhase)) break;
    if (onStep) onStep(last);
    await ctx.clock.advance(850);
  }
  return { logs, phase: last.foregroundPhase, stats: last.stats };
}
// Linh Vũ's herb (7674, NPC 1683 on map 11) is the loop's first child, then the envoy and a hunt.
const world = (params = {}) => botInWorld({
  params: { book: '1001', charLevel: 55, encounterRate: 1, loopNum: 3, thanTuHerb: 7674, thanTuHerbFirst: 1, ...params },
});
const holdsHerb = (ctx) => ctx.world.server.characters.values().next().value.quests.has(7674);
const LOOP_DONE = /^⛔ \[Thần Tu\] Đã xong vòng Thần Tu, chờ 10 phút mới nhận lại 3\/3/;

test('a herb child from a fresh page: flown to the clan land, clicked, its row picked, gathered, turned in; the loop ends', async () => {
  const ctx = await world();
  // Take the loop, then hand the herb child to a bot that has run no step at all.
  let r = null;
  for (let i = 0; i < 200 && !holdsHerb(ctx); i++) { r = await runStep(ctx, { running: true, runMode: 'than_tu_only' }); await ctx.clock.advance(850); }
  assert.ok(holdsHerb(ctx), r && r.foregroundPhase);
  ctx.bot = createBot(ctx.win, { clock: ctx.clock });
  const { logs, phase, stats } = await run(ctx);
  const led = ctx.world.server.ledger;
  assert.match(phase, LOOP_DONE);
  assert.equal(led.loopChildrenDone[7], 3);
  assert.equal(stats.otherQuests.thanTu.finished, true);
  assert.deepEqual([led.herbClicks, led.herbPicks, led.herbGathered], [1, 1, 1], 'one click, one row, one herb');
  assert.deepEqual(led.herbRefusals, {});
  // The herb's dialog, still in the buffer, is never taken for the envoy's at the next child.
  assert.ok(!logs.some((l) => l.includes('Chọn "Hái dược liệu" ở dialog Sứ Giả Thần Tu')));
  assert.deepEqual([led.envoyRight, led.envoyWrong], [3, 0]);
  assert.ok(logs.includes('🌿 [Thần Tu 1/3] Nhiệm vụ hái "Dược Liệu Quý Linh Vũ" -> bay tới [Linh Vũ Tộc] (map 11) gặp NPC #1683 (78,52) để click hái.'), logs.join('\n'));
  assert.ok(logs.includes('🌿 [Thần Tu 1/3] Chọn "Hái dược liệu" tại Dược Liệu Quý Linh Vũ để hái vật liệu.'));
  assert.ok(logs.some((l) => l.startsWith('🌿 [Thần Tu 1/3] Click hái "Dược Liệu Quý Linh Vũ" (NID 1683) tại [Linh Vũ Tộc] (lần 1/8)')));
  assert.ok(logs.some((l) => l.startsWith('✅ [Thần Tu 1/3] Đã trả nhiệm vụ "Thần Tu: Hái Dược Liệu Quý Linh Vũ"')));
});

test('the herb refusals: a herb just taken is clicked again once grown back; a full bag stops after 8 clicks', async () => {
  const cases = [
    {
      name: 'dry', params: { herbDry: 1, herbRegrowMs: 40_000 },
      check: (ctx, out) => {
        const led = ctx.world.server.ledger;
        assert.match(out.phase, LOOP_DONE);
        assert.ok(led.herbRefusals.dry >= 1, JSON.stringify(led.herbRefusals));
        assert.ok(led.herbClicks <= 8 && led.herbGathered === 1, `${led.herbClicks} clicks, ${led.herbGathered} herbs`);
      },
    },
    {
      name: 'bag full', params: { bagFull: 1 },
      check: (ctx, out) => {
        const led = ctx.world.server.ledger;
        assert.equal(out.phase, '⛔ [Thần Tu 1/3] Đã đứng cạnh Dược Liệu Quý Linh Vũ (NID 1683) tại [Linh Vũ Tộc] và click 8 lần nhưng chưa nhận được vật phẩm. Dừng chẩn đoán, hãy kiểm tra túi đồ có bị đầy không.');
        assert.equal(led.herbClicks, 8);
        assert.equal(led.herbGathered, 0);
        assert.ok(led.herbRefusals.bag >= 1);
        assert.equal(led.loopChildrenDone[7] || 0, 0);
      },
    },
  ];
  for (const c of cases) {
    const ctx = await world(c.params);
    const out = await run(ctx);
    c.check(ctx, out);
  }
});

test('a socket dropped while the herb gathers: the bot logs back in and the herb child is finished', async () => {
  const ctx = await world();
  let dropped = false;
  const out = await run(ctx, {
    cfg: { autoReconnect: true },
    onStep: () => {
      if (!dropped && ctx.world.server.ledger.herbPicks === 1) { dropped = true; ctx.world.faults.dropSocket(ctx.win); }
    },
  });
  assert.ok(dropped);
  assert.ok(ctx.world.server.ledger.disconnects >= 1);
  assert.match(out.phase, LOOP_DONE);
  assert.equal(ctx.world.server.ledger.loopChildrenDone[7], 3);
});

test('a herb row is known by its quest, its item, or the clan named in a text about rare herbs', async () => {
  const { bot } = await world();
  const q = (id, name = '', info = '') => ({ id, name, data: { id, name, info } });
  const cases = [
    [q(7675), {}, 1684],
    [q(9999), { itemId: 3265 }, 1686],
    [q(9999, 'Thu thập dược liệu', 'Hái ở lãnh địa Huyền Lâm Tộc'), { name: 'Dược liệu' }, 1685],
    [q(9999, 'Vật liệu quý Liêu Vân'), { name: '' }, 1682],
    [q(9999, 'Huyền Lâm săn quái'), { name: 'Sói' }, null],
    [q(9999, 'Dược liệu thường'), { itemId: 3251 }, null],
  ];
  for (const [quest, row, npc] of cases) {
    const got = bot.resolveThanTuHerb(quest, row);
    assert.equal(got ? got.npcId : null, npc, JSON.stringify([quest.name, row]));
  }
});
