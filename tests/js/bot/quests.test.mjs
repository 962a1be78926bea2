import test from 'node:test';
import assert from 'node:assert/strict';
import { createBot } from '../../../assets/bot/index.js';
import { createVirtualClock } from '../../../practice/clock.js';
import { botInWorld, settle } from './practice_fixture.mjs';
import { QUEST_DISCOVERY_LOG_GAP_MS } from '../../../assets/bot/modes/quests/quest_rules.js';

const bot = createBot({}, { clock: createVirtualClock() });

function worldWith({ itemNum = () => 0, slots = {}, pets, player = {} } = {}) {
  return {
    templateId: 9,
    ui: { maps: [{ id: 20, name: 'Rừng Trúc' }, { id: 9, name: 'Đông Huyền Thành' }] },
    game: {
      player: { level: 30, gold: 0, goldBind: 0, money: 0, moneyBind: 0, ...player },
      itemNum, slots, pets,
      itemNumByColor: (type, id, color) => (color >= 2 ? 1 : 4),
      colorByGrowRate: (r) => (r >= 3 ? 3 : r >= 2 ? 2 : 1),
      data: { get: () => null },
    },
  };
}

const kill = (itemId, num, extra = {}) => ({ kind: 2, type: 0, itemId, num, q: 0, ...extra });

test('progress rows for kills, items, pets and unknown kinds', () => {
  const cases = [
    {
      name: 'kill with none left is done with have = need',
      q: { data: { id: 1 }, require: [kill(101, 5, { name: 'Sói Xám【Tinh Anh】' })], questKill: [{ creatureId: 101, num: 0 }] },
      want: [{ kind: 'kill', name: 'Sói Xám', have: 5, need: 5, done: true }], done: true,
    },
    {
      name: 'kill counts need minus missing; the last matching entry wins',
      q: { data: { id: 1 }, require: [kill(102, 5)], questKill: [{ creatureId: 102, num: 4 }, { creatureId: 102, num: 2 }] },
      want: [{ kind: 'kill', name: 'Heo Rừng', have: 3, need: 5, done: false }], done: false,
    },
    {
      name: 'kill without any name takes the quest position name unless it is the hand-in map',
      q: { data: { id: 1, finishNpc: 568 }, require: [kill(7777, 1)], pos: { name: 'Rừng Trúc' } },
      want: [{ kind: 'kill', name: 'Rừng Trúc', have: 0, need: 1 }], done: false,
    },
    {
      name: 'kill falls back to Quái #id when the position is the hand-in map',
      q: { data: { id: 1, finishNpc: 568 }, require: [kill(7777, 1)], pos: { name: 'Đông Huyền Thành' } },
      want: [{ kind: 'kill', name: 'Quái #7777' }], done: false,
    },
    {
      name: 'item counts the larger of the game count and the bag stacks',
      ws: worldWith({ itemNum: () => 2, slots: { all: [{ id: 1, tid: 3001, stackNum: 2 }, { id: 2, templateId: 3001, num: 3 }] } }),
      q: { data: { id: 9108 }, require: [{ kind: 1, type: 29, itemId: 3001, num: 5, q: -1 }] },
      want: [{ kind: 'item', reqType: 29, name: 'Da Sói', have: 5, need: 5, done: true }], done: true,
    },
    {
      name: 'item of a quality counts by colour',
      q: { data: { id: 1 }, require: [{ kind: 1, type: 29, itemId: 1036, num: 2, q: 10 }] },
      want: [{ kind: 'item', name: 'Phù Dịch Chuyển', have: 1, need: 2, done: false }], done: false,
    },
    {
      name: 'state 104 is done even when the bag is short',
      q: { data: { id: 1 }, state: 104, require: [{ kind: 1, itemId: 1036, num: 9, q: -1 }] },
      want: [{ kind: 'item', have: 0, need: 9, done: true }], done: true,
    },
    {
      name: 'pets count template, tier and name',
      ws: worldWith({ pets: [
        { templateId: 55, growRate: 3.5 }, { templateId: 55, growRate: 1 }, { templateId: 55, growRate: 3, petName: 'Other' },
        { templateId: 56, growRate: 5 }, { templateId: 55, growRate: 2.5, petName: 'Mèo' },
      ] }),
      q: { data: { id: 1 }, require: [{ kind: 3, itemId: 55, num: 2, q: 20, name: 'Mèo' }] },
      want: [{ kind: 'pet', name: 'Mèo', have: 2, need: 2, done: true }], done: true,
    },
    {
      name: 'pets without a list use the game count',
      ws: worldWith({ pets: { petNumByColor: () => 1 } }),
      q: { data: { id: 1 }, require: [{ kind: 3, itemId: 201, num: 2, q: 0 }] },
      want: [{ kind: 'pet', name: 'Điêu Ưng', have: 1, need: 2, done: false }], done: false,
    },
    {
      name: 'unknown kind',
      q: { data: { id: 1 }, require: [{ kind: 8, itemId: 4, num: 1 }] },
      want: [{ kind: 'unknown', rawKind: 8, name: 'Yêu cầu kind=8', have: 0, done: false }], done: false,
    },
    {
      name: 'requirements come from the embedded table when the quest lists none',
      q: { data: { id: 9107 }, questKill: [{ creatureId: 101, num: 0 }] },
      want: [{ kind: 'kill', creatureId: 101, name: 'Sói Xám', done: true }, { kind: 'kill', creatureId: 102, name: 'Heo Rừng', done: false }],
      done: false,
    },
  ];
  for (const c of cases) {
    const p = bot.getQuestProgress(c.q, c.ws || worldWith());
    assert.equal(p.rows.length, c.want.length, c.name);
    c.want.forEach((w, i) => {
      for (const [k, v] of Object.entries(w)) assert.deepEqual(p.rows[i][k], v, `${c.name}: ${k}`);
    });
    assert.equal(p.done, c.done, c.name);
  }
});

test('condition rows stand in when a quest lists no requirement', () => {
  const cases = [
    { name: 'gold short', q: { data: { id: 5, rt: 4, rn: 500 } }, player: { gold: 120 }, rows: ['Vàng (120/500)'], done: false },
    { name: 'bound and plain silver add up', q: { data: { id: 5, rt: 1, rn: 500 } }, player: { money: 300, moneyBind: 250 }, rows: [], done: true },
    { name: 'battle merit', q: { data: { id: 5, rt: 10, rn: 9 } }, player: { expBattle: 2 }, rows: ['Chiến tích (2/9)'], done: false },
    { name: 'unknown resource', q: { data: { id: 5, rt: 77, rn: 1 } }, rows: ['Tài nguyên yêu cầu (0/1)'], done: false },
    { name: 'level', q: { data: { id: 5, name: 'Cấp độ lên đến 40' } }, player: { level: 35 }, rows: ['Đạt cấp 40'], done: false },
    { name: 'level reached', q: { data: { id: 5, name: 'cấp độ lên đến 30' } }, player: { level: 35 }, rows: [], done: true },
    { name: 'pet count', q: { data: { id: 5, name: 'Tăng số lượng pet lên 3' } }, pets: [{}, {}], rows: ['Số lượng Pet (2/3)'], done: false },
    { name: 'nothing at all is done', q: { data: { id: 5 } }, rows: [], done: true },
    { name: 'state 104 skips conditions', q: { data: { id: 5, rt: 4, rn: 500 }, state: 104 }, rows: [], done: true },
  ];
  for (const c of cases) {
    const p = bot.getQuestProgress(c.q, worldWith({ player: c.player, pets: c.pets }));
    assert.deepEqual(p.rows.map((r) => r.name), c.rows, c.name);
    assert.ok(p.rows.every((r) => r.kind === 'condition'), c.name);
    assert.equal(p.done, c.done, c.name);
  }
});

test('pure kill quests and the award choice text', () => {
  assert.equal(bot.isPureKillQuest({ require: [kill(1, 1), kill(2, 1)] }), true);
  assert.equal(bot.isPureKillQuest({ require: [kill(1, 1), { kind: 1 }] }), false);
  assert.equal(bot.isPureKillQuest({ require: [] }), false);
  const cases = [
    [{ award: [{ itemId: 2001, name: 'Túi Bạc Nhỏ' }] }, {}, 'phần thưởng đầu tiên "Túi Bạc Nhỏ" (ID 2001)'],
    [{ data: { id: 3, award: [{ item: { name: 'Rương' } }] } }, {}, 'phần thưởng đầu tiên "Rương"'],
    [{ data: { id: 3 } }, { game: { quests: { tables: { awardOf: () => [{ id: 8 }] } } } }, 'phần thưởng đầu tiên (ID 8)'],
    [{ data: { id: 3 } }, {}, 'phần thưởng đầu tiên (awardSel=1)'],
  ];
  for (const [q, ws, want] of cases) assert.equal(bot.awardChoiceText(q, ws), want);
});

test('hunting altitude: a short Trừ Ma kill flies unless the map holds the creature on the ground', async () => {
  const ctx = await botInWorld();
  const { bot: b } = ctx;
  const ws = ctx.ws();
  await settle(ctx.clock, b.ensureTables(ws));
  const cases = [
    { label: 'Trừ Ma 1/10', creature: 101, name: 'Sói Xám', map: 20, fly: false, why: 'Sói Xám lives on Rừng Trúc' },
    { label: 'Trừ Ma 2/10', creature: 101, name: 'Sói Xám', map: 21, fly: true, why: 'not its map: taken for a flying boss' },
    { label: 'Trừ Ma 3/10', creature: 166, name: 'Thủ Lĩnh Khổng Lồ', map: 27, fly: true, why: 'no map of its own' },
    { label: 'Trừ Ma 4/10', creature: 201, name: 'Điêu Ưng', map: 55, fly: true, why: 'a flying creature' },
    { label: 'Nhiệm Vụ Chính', creature: 101, name: 'Sói Xám', map: 20, fly: false, why: 'no boss rule outside Trừ Ma' },
  ];
  cases.forEach((c, i) => {
    const q = { data: { id: 7600 + i, name: `Con ${i}` } };
    const row = { kind: 'kill', creatureId: c.creature, itemId: c.creature, name: c.name, have: 0, need: 1 };
    const got = b.huntAltitudeFor(ws, q, row, c.map, c.label, []);
    assert.equal(got.fly, c.fly, `${c.label} on map ${c.map}: ${c.why} (${got.reason})`);
  });
});

test('quest discovery: travelling writes nothing new, and the Trừ Ma line belongs to the loop modes', async () => {
  const ctx = await botInWorld({ params: { book: '2001,4011' } });
  const { bot: b } = ctx;
  const at = (map) => Object.create(ctx.ws(), { templateId: { value: map } });
  const lines = (ws, runMode) => { const logs = []; b.maybeLogQuestDiscovery(ws, { runMode }, logs); return logs; };
  const first = lines(at(9), 'main_and_side');
  assert.equal(first.length, 1);
  assert.match(first[0], /^🧭 \[Khám phá NV\] Đang giữ ngoài treo thưởng/);
  for (const map of [20, 21, 9]) assert.deepEqual(lines(at(map), 'main_and_side'), [], `map ${map}`);
  const loop = lines(at(20), 'tru_ma_only');
  assert.equal(loop.length, 2);
  assert.match(loop[0], /^🧭 \[Khám phá NV\] Trừ Ma:/);
  assert.deepEqual(lines(at(21), 'tru_ma_only'), []);
});

test('quest discovery: a quest changing state right after a picture is told once, the new picture after the gap', async () => {
  const ctx = await botInWorld({ params: { book: '2001,4011' } });
  const { bot: b, clock } = ctx;
  const ws = ctx.ws();
  const q = { data: { id: 4009, name: 'Thư Gửi Trưởng Làng', type: 4 }, state: 0 };
  b.heldNonCallboardQuests = () => [q];
  const lines = () => { const logs = []; b.maybeLogQuestDiscovery(ws, { runMode: 'main_and_side' }, logs); return logs; };
  assert.equal(lines().length, 1);
  const was = 0;
  q.state = 1;
  await clock.advance(1000);
  assert.deepEqual(lines(), [], 'a second later: no second picture');
  await clock.advance(QUEST_DISCOVERY_LOG_GAP_MS);
  const later = lines();
  assert.equal(later.length, 1);
  assert.ok(later[0].includes(`state=${was + 1}`), later[0]);
  assert.deepEqual(lines(), []);
});

test('a quest stop keeps the player\'s sentence; the quest\'s ids and states go to one technical line', async () => {
  const ctx = await botInWorld();
  const { bot: b } = ctx;
  const ws = ctx.ws();
  const q = { data: { id: 4009, name: 'Thư Gửi Trưởng Làng', type: 4, subType: 4, at: 2, startNpc: 569 }, state: 104 };
  b.questHandInGuard = () => 'award';
  const logs = [];
  const first = await b.finishOtherQuest(ws, {}, logs, q, 'Trừ Ma 1/10');
  const again = await b.finishOtherQuest(ws, {}, logs, q, 'Trừ Ma 1/10');
  for (const r of [first, again]) {
    assert.ok(r.phase.startsWith('⛔ [Trừ Ma 1/10] Nhiệm vụ "Thư Gửi Trưởng Làng" yêu cầu chọn 1 phần thưởng'), r.phase);
    assert.doesNotMatch(r.phase, /questId=|startNpc=|state=/);
  }
  const tech = logs.filter((l) => l.startsWith('🔧 '));
  assert.equal(tech.length, 1, logs.join('\n'));
  assert.match(tech[0], /^🔧 \[Trừ Ma 1\/10\] Chi tiết nhiệm vụ "Thư Gửi Trưởng Làng": questId=4009, .*state=104, .*startNpc=569/);
  assert.ok(logs.every((l) => l.startsWith('🔧 ') || !l.includes('questId=')), 'player lines carry no ids');
});
