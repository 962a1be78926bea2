// Reading where a quest's boss stands, and telling a boss child from an ordinary hunt.
import test from 'node:test';
import assert from 'node:assert/strict';
import { readTargetPosition, questTargetTexts } from '../../../assets/bot/services/quest_target.js';
import { verbBossName, questPointSearch } from '../../../assets/bot/modes/quests/boss_search.js';
import { botInWorld } from './practice_fixture.mjs';

const MAPS = [{ id: 20, name: 'Rừng Trúc' }, { id: 40, name: 'Cự Nhân Cốc' }, { id: 27, name: 'Trầm Thụy Lâm' }];
const T = (text, source = 'data.info') => [{ text, source }];

test('target positions from position objects and quest texts', () => {
  const cases = [
    ['words "tọa độ" with a bracketed display pair', [], T('Boss ở Rừng Trúc tọa độ [253,157], hãy tới.'), { mapId: 20, x: 2530, y: 1570, displayX: 253, displayY: 157 }],
    ['a position link in display units', [], T('Đi <a>L_POS|40|45,114</a> gặp boss'), { mapId: 40, x: 450, y: 1140 }],
    ['a true-unit object with its map', [{ map: 27, x: 1900, y: 600, name: 'Viễn Cổ Cự Ma' }], [], { mapId: 27, x: 1900, y: 600, name: 'Viễn Cổ Cự Ma' }],
    ['a JSON text object with coords inside', ['{"mapId":"40","coords":"60,120"}'], [], { mapId: 40, x: 600, y: 1200 }],
    ['an array [map, x, y] under pos', [{ pos: [20, 150, 90] }], [], { mapId: 20, x: 1500, y: 900 }],
    ['a map link and the target name', [], T('[@MA|27|Trầm Thụy Lâm] Tên mục tiêu: Viễn Cổ Cự Ma<br>thêm'), { mapId: 27, x: 0, y: 0, name: 'Viễn Cổ Cự Ma', source: 'map nhiệm vụ' }],
    ['the longest map name in the text', [], T('Lên Cự Nhân Cốc tìm hắn (full-width，nothing)'), { mapId: 40, x: 0, y: 0 }],
    ['a full-width comma after toa do', [{ map: 20 }], T('toa do: 30，40'), { mapId: 20, x: 300, y: 400 }],
  ];
  for (const [what, objects, texts, want] of cases) {
    const got = readTargetPosition(objects, texts, MAPS);
    for (const [k, v] of Object.entries(want)) assert.equal(got?.[k], v, `${what}: ${k}`);
  }
  assert.equal(readTargetPosition([], T('Không có gì cả.'), MAPS), null, 'no map and no place: none');
});

test('quest texts come distinct and named by their source', () => {
  const q = { info: 'A', trackText: 'A', data: { posInfo: 'P', info: 'A', startText: '' } };
  assert.deepEqual(questTargetTexts(q).map((t) => t.source), ['data.posInfo', 'data.info']);
});

test('a boss named only by the quest\'s words; the rings searched around a quest point', () => {
  const cases = [
    ['Đánh Bại Hắc Long', '', ['Hắc Long'], { name: 'hac long', verb: false }],
    ['Nhiệm vụ lạ', 'Hãy khiêu chiến Hắc Long ở núi', ['Hắc Long'], { name: 'hac long', verb: true }],
    ['Nhiệm vụ lạ', 'Hắc Long ở núi', ['Hắc Long'], null],
    ['Săn Sói', 'tiêu diệt Sói', ['Sói'], null],
  ];
  for (const [name, info, names, want] of cases) assert.deepEqual(verbBossName(name, info, names), want, `${name} / ${info}`);
  const pts = questPointSearch({ x: 200, y: 1500 }, [{ x: 250, y: 250 }, { x: 300, y: 1500 }]);
  assert.deepEqual(pts[0], { x: 200, y: 1500 });
  assert.equal(pts.length, 1 + 24 + 1, 'the point, three rings of eight, the far sweep point only');
  assert.ok(pts.every((p) => p.x >= 120 && p.y >= 120));
});

test('Thần Tu boss definitions: boss children and named bosses, never an ordinary hunt child with a place', async () => {
  const ctx = await botInWorld();
  const ws = ctx.ws();
  const q = (id, extra = {}) => ({ id, name: `#${id}`, data: { id, info: 'Ma Thần ở Rừng Trúc tọa độ [150,90]' }, ...extra });
  const cases = [
    ['a boss child', q(7661), { creatureId: 801, name: 'Ma Thần【Ám】', need: 1 }, 'Thần Tu 3/10', { npcId: 1158, mapId: 20, questX: 1500, questY: 900 }],
    ['a placed hunt child of three', q(7680, { pos: { map: 20, x: 800, y: 600 } }), { creatureId: 101, name: 'Sói Xám', need: 3 }, 'Thần Tu 5/10', null],
    ['a placed target of another quest', q(9001), { creatureId: 999, name: 'Ảnh Ma', need: 1 }, 'Thần Tu 4/10', { npcId: 0, questX: 1500 }],
    ['outside Thần Tu labels', q(7661), { creatureId: 801, name: 'Ma Thần', need: 1 }, 'Trừ Ma 3/10', null],
  ];
  for (const [what, quest, row, label, want] of cases) {
    const def = ctx.bot.thanTuBossDef(ws, quest, row, label);
    if (want === null) { assert.equal(def, null, what); continue; }
    assert.ok(def && def.thanTuBoss && def.groundBoss, what);
    for (const [k, v] of Object.entries(want)) assert.equal(def[k], v, `${what}: ${k}`);
    assert.equal(def.requiredLineId, 0, what);
  }
});

test('the third click method dispatches the mouse events on the largest canvas at the boss\'s offset', async () => {
  const ctx = await botInWorld();
  const events = [];
  const canvas = (w, h) => ({ getBoundingClientRect: () => ({ left: 10, top: 20, width: w, height: h }), dispatchEvent: (e) => events.push({ w, ...e }) });
  ctx.win.document.querySelectorAll = (sel) => (sel === 'canvas' ? [canvas(100, 100), canvas(800, 600)] : []);
  assert.equal(ctx.bot.truMaBossCanvasClick({ x: 1100, y: 950 }, { x: 1000, y: 1000 }), true);
  assert.deepEqual(events.map((e) => e.type), ['pointerdown', 'mousedown', 'pointerup', 'mouseup', 'click']);
  assert.ok(events.every((e) => e.w === 800 && e.clientX === 10 + 400 + 100 && e.clientY === 20 + 300 - 50));
  ctx.win.document.querySelectorAll = () => [];
  assert.equal(ctx.bot.truMaBossCanvasClick({ x: 1, y: 1 }, { x: 0, y: 0 }), false);
});
