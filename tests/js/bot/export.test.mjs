import test from 'node:test';
import assert from 'node:assert/strict';
import { botInWorld, settle } from './practice_fixture.mjs';
import { createBot } from '../../../assets/bot/index.js';
import { createVirtualClock } from '../../../practice/clock.js';
import { exportNormalizeTable, EXPORT_KNOWN_TABLE_NAMES, EXPORT_STATIC_JSON_FILES } from '../../../assets/bot/services/export.js';

const normalizeCases = [
  { name: 'packed rows keep their positions, a password column is dropped', tbl: { packed: { cols: ['id', 'password', 'name'], rows: [[1, 'x', 'A'], [2, 'y', 'B']] } }, want: { cols: ['id', 'name'], rows: [[1, 'A'], [2, 'B']] } },
  { name: 'ids()/get(id) records, objects only', tbl: { ids: () => [1, 2, 3], get: (id) => (id === 3 ? 7 : { id, n: `#${id}` }) }, want: { cols: ['id', 'n'], rows: [[1, '#1'], [2, '#2']] } },
  { name: 'byId map with a get', tbl: (() => { const t = { byId: new Map([[5, { id: 5, tags: [1, 2] }]]) }; t.get = (id) => t.byId.get(id); return t; })(), want: { cols: ['id', 'tags'], rows: [[5, '[1,2]']] } },
  { name: 'arrays of arrays get c0.. columns as wide as the longest row', tbl: [[1, 2], [3]], want: { cols: ['c0', 'c1'], rows: [[1, 2], [3, null]] } },
  { name: 'an array of plain values is one value column', tbl: ['a', NaN], want: { cols: ['value'], rows: [['a'], [null]] } },
  { name: 'an object of lists exports rows of _key and value', tbl: { 20: [101, 102], 21: [103] }, want: { cols: ['_key', 'value'], rows: [['20', 101], ['20', 102], ['21', 103]] } },
  { name: 'an object of records gets _key plus the fields; secret columns go', tbl: { a: { hp: 3, sessionKey: 's' }, b: 4 }, want: { cols: ['_key', 'hp', 'value'], rows: [['a', 3, null], ['b', null, 4]] } },
  { name: 'nothing readable is null', tbl: { packed: { cols: ['id'], rows: [] } }, want: null },
];
for (const c of normalizeCases) {
  test(`table normalisation: ${c.name}`, () => assert.deepEqual(exportNormalizeTable(c.tbl), c.want));
}

test('item export from the practice world reads both template tables with the log line', async () => {
  const { bot, clock } = await botInWorld();
  const r = await settle(clock, bot.exportItemTemplates());
  assert.equal(r.ok, true);
  assert.equal(r.partial, false);
  assert.ok(r.item.rows.length > 5 && r.equipt.rows.length === 2);
  assert.equal(r.sourceServer, 'https://practice.vesk-vip.invalid');
  assert.match(r.logs.at(-1), /^📦 \[Xuất Item\] Đọc được từ .+: item_template \d+ bản ghi \(3 trường\), equipt_template 2 bản ghi \(3 trường\)\.$/);
});

test('full export: known and discovered names, player tables skipped, refused names ignored', async () => {
  const { bot, clock, ws } = await botInWorld();
  const ui = ws().ui;
  const realTable = ui.table;
  ui.table = (name) => {
    if (name === 'title') return [{ id: 1, name: 'Tân Thủ', accountId: 9 }];
    if (name === 'sceneitem_instance') return [{ id: 4, x: 1 }];
    if (name === 'mount') throw new Error('hỏng');
    return realTable(name);
  };
  ui.gd.loadedNames = () => ['npc', 'quest_extra', 'chat_log', 'soul_instance', 'Bad-Name'];
  const r = await settle(clock, bot.exportAllGameData(), 300_000);
  assert.equal(r.ok, true);
  assert.equal(r.partial, true);
  const meta = Object.fromEntries(r.metadata.map((m) => [m.name, m]));
  assert.equal(meta.npc.status, 'ok');
  assert.equal(meta.item_template.source, 'templates');
  assert.equal(meta.title.status, 'skipped');
  assert.equal(r.tables.title, undefined);
  assert.equal(meta.sceneitem_instance.status, 'ok', 'a known _instance name is still loaded');
  assert.equal(meta.quest_extra.status, 'missing');
  assert.ok(!meta.chat_log && !meta.soul_instance && !meta['Bad-Name']);
  assert.equal(meta.mount.status, 'error');
  assert.equal(r.metadata.length, EXPORT_KNOWN_TABLE_NAMES.length + 1 + ['item_drop', 'portal', 'skill_tree', 'shop', 'activity_intro', 'boss_daily', 'boss_list', 'login_award', 'credit_overlay', 'lang'].length);
  assert.ok(r.metadata.every((m) => !('packed' in m)));
  assert.match(r.logs.at(-1), /^🗂️ \[Xuất Dữ Liệu\] Đọc được \d+\/\d+ bảng, tổng \d+ bản ghi \(khám phá thêm: quest_extra\)\. Thiếu\/lỗi\/bỏ qua \d+ bảng: .*title \(skipped\).*\. Xuất phần đọc được, metadata ghi rõ bảng thiếu\.$/);
  for (const t of Object.values(r.tables)) assert.ok(!t.cols.some((c) => /account|password|token|session/i.test(c)));
});

test('a page without a reachable engine exports the static files from /h5/data/', async () => {
  const clock = createVirtualClock();
  const asked = [];
  const win = {
    location: { origin: 'https://game.example', href: 'https://game.example/play?x=1' },
    fetch: async (url, opts) => {
      asked.push({ url, opts });
      if (url.endsWith('/lang.json')) return { ok: false, status: 404 };
      return { ok: true, status: 200, json: async () => [{ id: 1, name: url.split('/').pop() }] };
    },
  };
  const bot = createBot(win, { clock });
  const r = await settle(clock, bot.exportAllGameData(), 300_000);
  assert.equal(r.ok, true);
  assert.equal(Object.keys(r.tables).length, Object.keys(EXPORT_STATIC_JSON_FILES).length - 1);
  assert.equal(r.sourceUrl, 'https://game.example/play');
  assert.ok(asked.every((a) => a.opts.credentials === 'include' && a.opts.cache === 'no-store'));
  assert.ok(asked.some((a) => a.url === 'https://game.example/h5/data/items.json'));
  const lang = r.metadata.find((m) => m.name === 'lang');
  assert.deepEqual([lang.status, lang.error], ['error', 'HTTP 404 (HTTP 404)']);
  assert.ok(r.logs.some((l) => l === '🗂️ [Xuất Dữ Liệu] Tải trực tiếp /h5/data/lang.json không được: HTTP 404.'));
  assert.ok(r.logs.some((l) => l.startsWith('🗂️ [Xuất Dữ Liệu] Chưa thấy engine/templates đọc được, chờ/thử lại tối đa 12 giây')));
});

test('nothing readable: the item export fails with what to do and the sources it tried', async () => {
  const clock = createVirtualClock();
  const bot = createBot({}, { clock });
  const r = await settle(clock, bot.exportItemTemplates());
  assert.deepEqual([r.ok, r.partial], [false, false]);
  assert.ok(r.tried.includes('fetch /h5/data/items.json'));
  assert.ok(r.logs.some((l) => l === '📦 [Xuất Item] Tải trực tiếp /h5/data/items.json không được: trang không có fetch.'));
  assert.match(r.logs.at(-1), /^📦 \[Xuất Item\] Chưa đọc được bảng item_template\/equipt_template nào .*Các đường đã thử: .*fetch \/h5\/data\/equips\.json\.$/);
});
