import test from 'node:test';
import assert from 'node:assert/strict';
import { enterWorld } from './helpers.mjs';

// A character standing by the tower guard in Bàng Bối Thành, with the pushes it receives.
async function atGuard(params = {}) {
  const ctx = await enterWorld({ charLevel: 60, ...params });
  const net = ctx.ws.game.net;
  const seen = { lists: [], msgs: [], maps: [], says: [] };
  net.onPush('onList', ([d]) => seen.lists.push(d));
  net.onPush('onNpcMsg', ([t]) => seen.msgs.push(t.join(' ')));
  net.onPush('onSystemSay', ([t]) => seen.says.push(t.join(' ')));
  net.onPush('mapChange', ([m]) => seen.maps.push(m.mapId));
  assert.equal((await ctx.settle(net.call('transport', [38, true]), 5000)).f, true);
  await ctx.clock.advance(2000);
  net.notify('move', [2650, 1200]);
  await ctx.clock.advance(200);
  const click = async (id) => { net.notify('clickNpc', [id]); await ctx.clock.advance(300); return seen.lists.at(-1); };
  const row = async (func) => { net.notify('npcScript', [func]); await ctx.clock.advance(1200); };
  const walk = async (x, y) => { net.notify('move', [x, y]); await ctx.clock.advance(100); };
  const battleOver = () => ctx.clock.runUntil(() => !ctx.ws.inBattle, { maxMs: 60_000 });
  return { ...ctx, seen, click, row, walk, battleOver };
}

test('tower: guard, confirmation, guardian battle, teleporter up; the ledger counts each', async () => {
  const t = await atGuard();
  const guard = await t.click(1135);
  assert.deepEqual(guard.rows.map((r) => r.func), ['hmt_challenge_start_1', 'hmt_reset', 'hmt_guide']);
  await t.row('hmt_challenge_start_1');
  assert.deepEqual(t.seen.lists.at(-1).rows[0], { func: 'hmt_tele_515_1', label: 'Đồng ý' });
  await t.row('hmt_tele_515_1');
  assert.equal(t.ch.mapId, 515);
  assert.ok(t.seen.msgs.includes('Chào mừng đến Ảo Ma Tháp tầng 1'));
  assert.ok(t.ws.npcs.get(1137), 'the floor-1 guardian stands there');
  assert.equal(t.ws.npcs.get(1138), undefined, 'other floors\' guardians do not');
  await t.walk(484, 190);
  await t.click(1136);
  assert.ok(t.seen.msgs.includes('Hãy đánh bại Ma Ảnh tầng 1 trước.'), 'teleporter refuses before the guardian');
  await t.walk(780, 190);
  const g = await t.click(1137);
  assert.deepEqual(g.rows[0], { func: 'hmt_guardian_fight_1', label: 'Xin chỉ giáo' });
  await t.row('hmt_guardian_fight_1');
  assert.equal(t.ws.inBattle, true);
  await t.battleOver();
  await t.clock.advance(300);
  assert.ok(t.seen.msgs.includes('Đã vượt qua tầng 1'));
  assert.equal(t.ws.npcs.get(1137), undefined, 'a beaten guardian is gone');
  await t.walk(484, 190);
  const tele = await t.click(1136);
  assert.deepEqual(tele.rows.map((r) => r.label), ['Vào Ảo Ma Tháp tầng 2', 'Lưu và thoát']);
  await t.row('script_nextLayer');
  assert.equal(t.ch.tower.floor, 2);
  assert.ok(t.ws.npcs.get(1138));
  const led = t.server.ledger;
  assert.deepEqual([led.towerEnters, led.towerBattles, led.towerWins, led.towerFloorsClimbed, led.towerResets], [1, 1, 1, 1, 0]);
});

test('tower refusals: level, team, a row of a dialog not open, the reset behind its confirmation', async () => {
  const low = await atGuard({ charLevel: 59 });
  assert.equal(await low.click(1135), undefined);
  assert.match(low.seen.msgs.at(-1), /chưa đủ cấp 60/);
  const team = await atGuard({ towerTeam: 1 });
  await team.click(1135);
  assert.match(team.seen.msgs.at(-1), /tổ đội/);

  const t = await atGuard({ towerFloor: 7 });
  await t.row('hmt_tele_515_1');
  assert.equal(t.ch.mapId, 38, 'no entry without the dialog');
  await t.click(1135);
  await t.row('hmt_reset');
  const confirm = t.seen.lists.at(-1);
  assert.equal(confirm.title, 'Tái thiết Ảo Ma Tháp');
  assert.equal(confirm.rows[0].label, 'Đồng ý');
  assert.equal(t.ch.tower.floor, 7, 'asking is not resetting');
  await t.row('hmt_reset_yes');
  assert.equal(t.ch.tower.floor, 1);
  assert.equal(t.server.ledger.towerResets, 1);
});

test('tower defeat: HP 1, sent back out to map 38, the saved floor kept; the message can be left out', async () => {
  for (const silent of [0, 1]) {
    const t = await atGuard({ towerFloor: 4, towerLoseTimes: 1, towerSilentLose: silent });
    await t.click(1135);
    await t.row('hmt_challenge_start_1');
    await t.row('hmt_tele_515_1');
    await t.walk(780, 190);
    await t.click(1140);
    await t.row('hmt_guardian_fight_4');
    await t.battleOver();
    await t.clock.advance(2500);
    assert.equal(t.ch.mapId, 38);
    assert.equal(t.ws.game.player.currentHp, 1);
    assert.equal(t.ch.tower.floor, 4);
    assert.equal(t.seen.msgs.some((m) => m.includes('Chưa đánh bại được Ma Ảnh tầng 4')), !silent);
    assert.equal(t.server.ledger.towerLosses, 1);
  }
});

test('tower: broadcasts name other floors and teams; the top floor offers no way up', async () => {
  const t = await atGuard({ towerBroadcastMs: 1000, towerFloor: 400 });
  await t.clock.advance(2100);
  assert.ok(t.seen.says.some((s) => s.includes('tầng 350')) && t.seen.says.some((s) => s.includes('lập nhóm')));
  await t.click(1135);
  await t.row('hmt_challenge_start_1');
  await t.row('hmt_tele_515_1');
  t.ch.tower.beaten = true;
  await t.walk(484, 190);
  await t.click(1136);
  assert.match(t.seen.msgs.at(-1), /tầng cao nhất/);
});

test('the tower top is the scenario\'s: the quick tower ends at floor 30, a lower floor goes on up', async () => {
  const cases = [
    { name: 'quick: a saved floor past the top is the top', params: { towerFloor: 400 }, floor: 30, up: null },
    { name: 'quick: the floor below the top', params: { towerFloor: 29 }, floor: 29, up: 'Vào Ảo Ma Tháp tầng 30' },
    { name: 'a taller tower', params: { towerTop: 400, towerFloor: 30 }, floor: 30, up: 'Vào Ảo Ma Tháp tầng 31' },
  ];
  for (const c of cases) {
    const t = await atGuard(c.params);
    await t.click(1135);
    await t.row('hmt_challenge_start_1');
    await t.row('hmt_tele_515_1');
    assert.equal(t.ch.tower.floor, c.floor, c.name);
    t.ch.tower.beaten = true;
    await t.walk(484, 190);
    const lists = t.seen.lists.length;
    await t.click(1136);
    if (c.up) assert.equal(t.seen.lists.at(-1).rows[0].label, c.up, c.name);
    else {
      assert.equal(t.seen.lists.length, lists, `${c.name}: no way up`);
      assert.match(t.seen.msgs.at(-1), /tầng cao nhất/, c.name);
    }
  }
});
