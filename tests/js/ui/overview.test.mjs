import { test } from 'node:test';
import assert from 'node:assert/strict';
import { overviewCardsHtml, outcomeLine, jobOutcomesOf } from '../../../assets/ui/overview_tab.js';

const acc = { id: '1', name: 'Acc', gameUrl: 'https://practice.vesk-vip.invalid/' };
const worker = (stats) => ({ open: true, pid: 42, charName: 'Demo', charLevel: 60, charGold: 1200, phase: 'x', stats });
const NO_XCDS = 'Chưa có dữ liệu phiên Đại Tiêu Trừ.';
const NO_FUSION = 'Dung hợp Pet: chưa kích hoạt trong phiên này.';
const NO_MERCHANT = 'Thương Nhân Thần Bí: chưa quét trong phiên này.';

// The bot sends an empty record for a mode that has not run yet; it reads as no data.
const cases = [
  { name: 'window closed', w: null, none: [NO_XCDS, NO_FUSION, NO_MERCHANT], rows: [] },
  { name: 'stats without the records', w: worker({}), none: [NO_XCDS, NO_FUSION, NO_MERCHANT], rows: [] },
  {
    name: 'empty records of modes that have not run',
    w: worker({ xcds: {}, petFusion: {}, merchant: {}, otherQuests: {} }),
    none: [NO_XCDS, NO_FUSION, NO_MERCHANT],
    rows: [],
  },
  { name: 'records of another type', w: worker({ xcds: [], petFusion: 'x', merchant: 0 }), none: [NO_XCDS, NO_FUSION, NO_MERCHANT], rows: [] },
  {
    name: 'records with data',
    w: worker({ xcds: { roundToday: 3, highestScore: 12000 }, petFusion: { fused: 2 }, merchant: { phase: 'waiting', totalBought: 1 } }),
    none: [],
    rows: ['Số ván hôm nay', '3/20', '12.000', 'Đã dung hợp', 'Sách đã mua', 'chờ NPC hồi'],
  },
  {
    name: 'a merchant that has not started its sweep is not shown as "idle"',
    w: worker({ merchant: { phase: 'idle', totalBought: 0 } }),
    none: [NO_XCDS, NO_FUSION],
    rows: ['chưa bắt đầu vòng quét'],
    absent: ['idle'],
  },
  { name: 'only the merchant ran', w: worker({ xcds: {}, petFusion: {}, merchant: { totalSpins: 4 } }), none: [NO_XCDS, NO_FUSION], rows: ['Lượt quay'] },
];

for (const c of cases) {
  test(`overview cards: ${c.name}`, () => {
    const html = overviewCardsHtml(acc, c.w);
    for (const line of [NO_XCDS, NO_FUSION, NO_MERCHANT]) {
      assert.equal(html.includes(line), c.none.includes(line), line);
    }
    for (const text of c.rows) assert.ok(html.includes(text), text);
    for (const text of c.absent || []) assert.ok(!html.includes(`>${text}<`), `no "${text}" shown`);
    if (c.none.includes(NO_XCDS)) assert.ok(!html.includes('Số ván hôm nay'), 'no zero rows for the board');
    if (c.none.includes(NO_FUSION)) assert.ok(!html.includes('Đã dung hợp'), 'no zero rows for fusion');
    if (c.none.includes(NO_MERCHANT)) assert.ok(!html.includes('Sách đã mua'), 'no zero rows for the merchant');
  });
}

// Each job of the current run, as the card and the overview tell it.
test('job outcomes: one line per job, a reason only for an end that is not a finish', () => {
  const outcomes = [
    { job: 'merchant_only', label: 'Thương Nhân Thần Bí', outcome: 'stopped', reason: '[Thương Nhân] vàng đang khóa' },
    { job: 'bounty_only', label: 'Nhiệm vụ treo thưởng', outcome: 'done', reason: 'Hết Lệnh Kỳ làm mới!' },
    { job: 'xcds_only', label: 'Đại Tiêu Trừ', outcome: 'stuck', reason: '⛔ [Kẹt] Không tiến triển 15 phút: chờ' },
    { job: 'herb_only', outcome: 'skipped', reason: '<b>chưa có</b>' },
    { job: 'odd', label: 'Lạ', outcome: 'later' },
  ];
  assert.deepEqual(outcomes.map(outcomeLine), [
    '⛔ Thương Nhân Thần Bí: [Thương Nhân] vàng đang khóa',
    '✅ Nhiệm vụ treo thưởng',
    '⏭ Đại Tiêu Trừ: ⛔ [Kẹt] Không tiến triển 15 phút: chờ',
    '⏭ herb_only: <b>chưa có</b>',
    '• Lạ',
  ]);
  assert.deepEqual(jobOutcomesOf({ jobOutcomes: [null, 3, outcomes[0]] }), [outcomes[0]]);
  assert.deepEqual(jobOutcomesOf({ jobOutcomes: 'x' }), []);

  const html = overviewCardsHtml(acc, { ...worker({}), jobOutcomes: outcomes });
  assert.ok(html.includes('⛔ Dừng: [Thương Nhân] vàng đang khóa'));
  assert.ok(html.includes('✅ Xong<'), 'a finish shows no reason');
  assert.ok(html.includes('&lt;b&gt;chưa có&lt;/b&gt;') && !html.includes('<b>chưa'), 'reasons are text');
  assert.ok(!overviewCardsHtml(acc, { ...worker({}), open: false, jobOutcomes: outcomes }).includes('vàng đang khóa'),
    'a closed window shows no outcomes');
});
