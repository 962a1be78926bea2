// Job settings descriptors against the product's field table, and the values each control writes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ALL_JOBS, jobFields } from '../../../assets/ui/job_catalog.js';
import { fieldMarkup, readFieldValue, applyFieldChange, readNumberBox, BATCH_NUMBER_BOUNDS } from '../../../assets/ui/job_fields.js';

// Per job: [key, control, label, range or option values]. Controls: c tick box, s choice (text),
// i choice (integer), n number, t text, v VIP shop picker.
const TABLE = {
  main_and_side: [
    ['questMainSideMode', 's', 'Loại nhiệm vụ', ['main_and_side', 'main_only', 'side_only']],
    ['questAwardChoice', 's', 'Khi cần chọn phần thưởng', ['first', 'stop']],
    ['questAllowItemSubmit', 'c', 'Tự động săn & nộp vật phẩm nhiệm vụ'],
    ['questAllowPet', 'c', 'Tự động bắt & nộp Pet nhiệm vụ (tắt Auto khi bắt)'],
    ['questAllowValuableSubmit', 'c', 'Cho phép nộp cả vật phẩm/pet phẩm chất cao nếu nhiệm vụ yêu cầu'],
  ],
  bounty_only: [
    ['flagIndex', 'i', 'Màu Đông Huyền Lệnh Kỳ', [5, 4, 3, 2, 1, 0]],
    ['turninMode', 's', 'Chế độ trả nhiệm vụ', ['batch', 'immediate']],
    ['targetQuestNum', 'n', 'Số NV mục tiêu mỗi đợt', [1, 25]],
    ['bountyMaxRefresh', 'n', 'Giới hạn làm mới (0 = tối đa)', [0, 1000]],
    ['bountyRemoteBoard', 'c', 'Mở bảng treo thưởng từ xa không cần chạy về NPC'],
    ['bountyFilterEnabled', 'c', 'Chỉ lọc nhận các nhiệm vụ treo thưởng chỉ định bên dưới'],
    ['bountyFilterList', 't', 'Danh sách tên NV lọc'],
  ],
  tru_ma_only: [],
  than_tu_only: [],
  combo: [],
  xcds_only: [
    ['xcdsMaxRounds', 'n', 'Số ván chơi tối đa/ngày', [1, 20]],
    ['xcdsExtraMovesMode', 's', 'Mua thêm +8 lượt (100 Vàng)', ['always', 'smart', 'never']],
    ['xcdsSpendGoldRounds', 'c', 'Cho phép dùng Vàng mở tiếp các ván sau ván miễn phí'],
  ],
  merchant_only: [
    ['merchantStartLine', 's', 'Kênh bắt đầu quét', ['first', 'current']],
    ['merchantWaitTask', 's', 'Việc làm trong lúc chờ hồi', ['bounty_only', 'main_only', 'side_only', 'stop']],
    ['merchantRecheckMinutes', 'n', 'Chu kỳ quét lại (phút)', [5, 180]],
    ['merchantMaxBuysPerLine', 'n', 'Số lần mua tối đa/kênh', [1, 100]],
  ],
  soul_vip_only: [
    ['soulPreyMode', 's', 'Chế độ xủ quẻ', ['vip_advanced', 'vip_quick', 'normal']],
    ['soulSpeed', 's', 'Tốc độ gửi lệnh', ['max', 'normal']],
    ['soulResolveThreshold', 'i', 'Ngưỡng phân giải nhanh', [2, 3, 1]],
    ['soulMaxGold', 'n', 'Giới hạn Vàng xủ quẻ (0 = ∞)', [0, 99999999]],
    ['soulAutoResolve', 'c', 'Tự động phân giải mệnh hồn khi đầy 14/14'],
    ['soulKeepPurpleOrange', 'c', 'Giữ lại mệnh hồn Tím / Cam không phân giải'],
  ],
  vip_shop_only: [
    ['vipShopItems', 'v', 'Chọn vật phẩm cần mua trong Shop VIP'],
    ['vipShopMaxRefreshes', 'n', 'Số lần làm mới tối đa/đợt (0 = không làm mới, tối đa 5/ngày)', [0, 5]],
    ['vipShopMaxGold', 'n', 'Giới hạn tổng Vàng chi Shop VIP (0 = không giới hạn)', [0, 99999999]],
    ['vipShopWaitTask', 's', 'Sau khi mua xong / hết lượt làm mới',
      ['stop', 'wait_rotation', 'bounty_only', 'tru_ma_only', 'than_tu_only', 'train_map_only', 'fishing_only', 'herb_only']],
    ['vipShopAutoRefresh', 'c', 'Tự động bấm Làm mới Shop VIP khi chưa thấy món đã chọn'],
    ['vipShopFreeRefreshOnly', 'c', 'Chỉ dùng lượt làm mới miễn phí (0 vàng), không tốn 20 vàng/lần'],
  ],
  pet_fusion_only: [
    ['fusionPetName', 't', 'Tên Pet cần dung hợp'],
    ['fusionPetKind', 's', 'Phân loại Pet', ['auto', 'normal', 'god']],
    ['fusionQualityTier', 'i', 'Phẩm chất cần đạt', [3, 4, 2, 1]],
    ['fusionGoalCount', 'n', 'Số lượng Pet cần đạt', [1, 50]],
    ['fusionSource', 's', 'Nguồn mua túi Pet', ['auto', 'jery', 'gold']],
    ['fusionMaxGold', 'n', 'Giới hạn chi Vàng (0 = ∞)', [0, 99999999]],
  ],
  mystre_craft_only: [
    ['mystreLevel', 'n', 'Cấp Mật Bảo (1–6)', [1, 6]],
    ['mystreMaxRuns', 'n', 'Số lần chế/phiên (0 = ∞)', [0, 999999]],
    ['mystreMaxGold', 'n', 'Giới hạn Vàng mua lượt (0 = ∞)', [0, 99999999]],
    ['mystreAutoBuyTimes', 'c', 'Tự động mua thêm lượt khi hết lượt chế tạo'],
  ],
  star_palace_only: [
    ['starTargetLevel', 'n', 'Cấp mục tiêu (0 = tối đa 12)', [0, 12]],
    ['starMoneyMode', 's', 'Loại Bạc sử dụng', ['either', 'bind', 'money']],
    ['starAdditionRate', 'n', 'Tỉ lệ % ép tư chất (50–100%)', [10, 100]],
    ['starAdditionTarget', 'n', 'Mục tiêu tư chất (0 = 5.00 max)', [0, 5]],
    ['starAdditionMaxGold', 'n', 'Giới hạn Vàng mua Hoa Tinh Tú (0 = ∞)', [0, 99999999]],
    ['starAdditionEnabled', 'c', 'Kết hợp tăng tư chất bằng Hoa Tinh Tú'],
    ['starAdditionAutoBuy', 'c', 'Tự động mua Hoa Tinh Tú khi túi hết'],
  ],
  star_war_only: [
    ['starWarZodiac', 'i', 'Chọn Cung khiêu chiến', [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12]],
    ['starWarLevel', 'n', 'Tầng mục tiêu (0 = cao nhất đã mở)', [0, 12]],
    ['starWarMaxGold', 'n', 'Giới hạn Vàng mua thêm lượt (0 = ∞)', [0, 99999999]],
    ['starWarBuyExtra', 'c', 'Tự mua thêm lượt bằng Vàng sau khi hết 5 lượt miễn phí (tối đa 10 lượt/ngày)'],
  ],
  hmt_tower_only: [
    ['hmtMaxFloor', 'n', 'Dừng ở tầng mục tiêu (0 = leo hết sức tới tầng 400)', [0, 400]],
    ['hmtMaxBattles', 'n', 'Giới hạn số trận mỗi phiên (0 = không giới hạn)', [0, 1000]],
    ['hmtStopOnLose', 'c', 'Tự dừng ngay khi thua trận / hết HP / không hạ được Ma Ảnh'],
  ],
  field_boss_only: [
    ['bossUseRadar', 'c', '📡 Dùng item Rada dò vị trí Boss trước rồi dịch chuyển thẳng tới (siêu nhanh; hết Rada tự bay quét)'],
    ['bossLevelFilter', 'c', 'Chỉ săn boss không chênh lệch quá ±X cấp so với nhân vật'],
    ['bossLevelDelta', 'n', 'Chênh lệch cấp tối đa (± cấp)', [1, 200]],
    ['bossRecheckMinutes', 'n', 'Tự kiểm tra lại sau (phút, 0 = dừng hẳn)', [0, 180]],
    ['bossWaitTask', 's', 'Trong lúc chờ boss hồi thì làm gì?', ['stop', 'bounty_only', 'tru_ma_only', 'xcds_only', 'fishing_only', 'herb_only']],
    ['bossSwitchChannel', 'c', 'Tự động chuyển sang kênh khác khi đã quét hết boss trong kênh hiện tại'],
  ],
  train_map_only: [
    ['trainMapId', 'i', 'Chọn Map Train cố định', [0, 3, 2, 4, 15, 40, 33, 17, 26, 34, 41, 27, 8, 5, 14, 6, 42, 16, 35, 28,
      22, 7, 18, 21, 19, 23, 29, 24, 61, 36, 67, 20, 43, 55, 56, 44, 37, 71, 88, 110]],
    ['trainMaxBattles', 'n', 'Giới hạn số trận (0 = train liên tục)', [0, 100000]],
    ['trainPatrolMs', 'n', 'Nhịp di chuyển tìm quái (ms)', [1500, 15000]],
    ['trainDoMapQuests', 'c', 'Tự động nhận & trả hết nhiệm vụ có trên map đang train (nếu có)'],
  ],
  fishing_only: [
    ['fishLevel', 'i', 'Cấp câu cá', [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10]],
    ['fishBaitMode', 's', 'Chế độ dùng mồi câu', ['cheap', 'strong', 'none']],
    ['fishDailyFirst', 'c', 'Ưu tiên làm nhiệm vụ hằng ngày Tôn Lệ trước'],
    ['lifeAutoTurnIn', 'c', 'Tự động trả nhiệm vụ hằng ngày khi hoàn thành'],
  ],
  herb_only: [
    ['herbLevel', 'i', 'Cấp hái thuốc', [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10]],
    ['fishDailyFirst', 'c', 'Ưu tiên làm nhiệm vụ hằng ngày Bác Sĩ Vương trước'],
    ['lifeAutoTurnIn', 'c', 'Tự động trả nhiệm vụ hằng ngày khi hoàn thành'],
  ],
  plant_only: [
    ['plantCrop', 's', 'Loại cây trồng', ['Lúa Mạch', 'Lúa Gạo', 'Bí Ngô', 'Bắp', 'Khoai Lang', 'Đậu Phộng', 'Đậu Nành',
      'Cải Thảo', 'Củ Cải', 'Cao Lương', 'Cacao', 'Mướp', 'Bầu', 'Thanh Long', 'Bông Cải', 'Hoàng Kim Quả', 'Sen Thủy Tinh',
      'Đậu Vinh Quang', 'Nhân Sâm Quả', 'Đậu Phỉ Thúy', 'Dưa Thất Vị', 'Đậu Dát Băng']],
    ['plantMode', 's', 'Chu kỳ trồng', ['short', 'long']],
    ['plantWaitTask', 's', 'Việc làm trong lúc chờ cây chín', ['bounty_only', 'main_and_side', 'fishing_only', 'herb_only', 'tru_ma_only', 'stop']],
    ['fishDailyFirst', 'c', 'Ưu tiên làm nhiệm vụ hằng ngày Lão Nông Phu trước'],
    ['lifeAutoTurnIn', 'c', 'Tự động trả nhiệm vụ hằng ngày khi hoàn thành'],
  ],
};

const TYPES = { c: 'checkbox', s: 'select', i: 'select', n: 'number', t: 'text', v: 'vip_shop_picker' };
const optValue = (o) => (Array.isArray(o) ? o[0] : o.value);
const optLabel = (o) => (Array.isArray(o) ? o[1] : o.label);

test('every job card carries the fields of the product table, in order, with labels, types, ranges and option values', () => {
  assert.deepEqual(ALL_JOBS.map((j) => j.id).sort(), Object.keys(TABLE).sort());
  for (const [job, rows] of Object.entries(TABLE)) {
    const fields = jobFields(job);
    assert.deepEqual(fields.map((f) => f.key), rows.map((r) => r[0]), `${job} keys`);
    rows.forEach(([key, kind, label, extra], i) => {
      const f = fields[i];
      const where = `${job}.${key}`;
      assert.equal(f.type, TYPES[kind], `${where} type`);
      assert.equal(f.label, label, `${where} label`);
      if (kind === 'n') assert.deepEqual([f.min, f.max], extra, `${where} range`);
      if (kind === 's' || kind === 'i') {
        assert.deepEqual(f.options.map(optValue), extra, `${where} option values`);
        assert.equal(!!f.isInt, kind === 'i', `${where} isInt`);
        for (const o of f.options) assert.ok(String(optLabel(o)).trim(), `${where} option ${optValue(o)} has a label`);
      }
    });
  }
});

test('option labels of the long lists', () => {
  const labels = (job, key) => Object.fromEntries(jobFields(job).find((f) => f.key === key).options.map((o) => [optValue(o), optLabel(o)]));
  const cases = [
    ['bounty_only', 'flagIndex', { 5: 'Cam (x20)', 4: 'Tím (x12)', 1: 'Trắng (x1)', 0: 'Mọi màu' }],
    ['train_map_only', 'trainMapId', { 0: '📍 Map đang đứng hiện tại (tự khóa)', 34: 'Anh Vũ Cảnh (Lv35–40)', 110: 'Huyết Sắc Cổ Bích' }],
    ['star_war_only', 'starWarZodiac', { 0: 'Tự chọn Cung mạnh nhất đã mở', 1: '1. Bạch Dương', 12: '12. Song Ngư' }],
    ['fishing_only', 'fishLevel', { 0: 'Tối đa theo kỹ năng Câu Cá', 1: 'Đàn Cá Cấp 1', 10: 'Đàn Cá Cấp 10' }],
    ['herb_only', 'herbLevel', { 0: 'Tối đa theo kỹ năng Hái Thuốc', 7: 'Dược Thảo Cấp 7' }],
    ['plant_only', 'plantCrop', { 'Lúa Mạch': 'Cấp 1 · Lúa Mạch', 'Thanh Long': 'Cấp 6 · Thanh Long', 'Đậu Dát Băng': 'Cấp 9 · Đậu Dát Băng' }],
    ['pet_fusion_only', 'fusionQualityTier', { 4: 'Cam (growRate > 2.0)' }],
  ];
  for (const [job, key, want] of cases) {
    const got = labels(job, key);
    for (const [v, label] of Object.entries(want)) assert.equal(got[v], label, `${job}.${key} ${v}`);
  }
});

test('no field or option label shows a game id: ids stay the values', () => {
  const shown = ALL_JOBS.flatMap((j) => j.fields.flatMap((f) => [f.label, ...(f.options || []).map(optLabel)]));
  assert.deepEqual(shown.filter((label) => /\bID\s*\d|\bid\s*=/i.test(String(label))), []);
});

// A stand-in for the DOM control a change event comes from.
const box = (value, checked) => ({ value, checked });
const field = (type, extra = {}) => ({ key: 'k', label: 'K', type, ...extra });

test('control writes: booleans, integers for integer choices, numbers that keep the stored value when unreadable', () => {
  const cases = [
    ['tick on', field('checkbox'), box('', true), false, true],
    ['tick off', field('checkbox'), box('on', false), true, false],
    ['integer choice', field('select', { isInt: true }), box('3'), 5, 3],
    ['text choice', field('select'), box('immediate'), 'batch', 'immediate'],
    ['number', field('number'), box('42'), 1, 42],
    ['typed zero is zero', field('number'), box('0'), 500000, 0],
    ['emptied keeps the stored limit', field('number'), box(''), 500000, 500000],
    ['unreadable keeps the stored limit', field('number'), box('500,000'), 500000, 500000],
    ['unreadable without a stored value', field('number'), box(''), undefined, 0],
    ['not clamped by the box range', field('number', { min: 5, max: 180 }), box('0'), 30, 0],
    ['text as typed', field('text'), box('  Jery '), '', '  Jery '],
  ];
  for (const [name, f, el, prev, want] of cases) assert.equal(readFieldValue(f, el, prev), want, name);
});

test('applying a change writes the key once, and an unreadable number box is redrawn with the kept value', () => {
  const s = { fusionMaxGold: 500000 };
  const f = field('number', { key: 'fusionMaxGold' });
  const el = box('');
  assert.equal(applyFieldChange(f, el, s), false);
  assert.equal(el.value, '500000');
  assert.equal(s.fusionMaxGold, 500000);
  assert.equal(applyFieldChange(f, box('750000'), s), true);
  assert.equal(s.fusionMaxGold, 750000);
  assert.equal(applyFieldChange(f, box('750000'), s), false, 'the same value is no change');
  assert.deepEqual(['', ' ', 'abc', '1e3', '--1', '5,5'].map(readNumberBox), [null, null, null, null, null, null]);
  assert.deepEqual(['7', ' 12 ', '-3', '12.9'].map(readNumberBox), [7, 12, -3, 12]);
});

test('markup escapes values and labels, and the batch panel bounds reach fields without their own', () => {
  const hostile = '"><img src=x onerror=alert(1)>';
  const html = fieldMarkup(field('text'), hostile);
  assert.ok(!html.includes('<img'), html);
  const bare = fieldMarkup(field('number'), 5, { ns: 'batch', ...BATCH_NUMBER_BOUNDS });
  assert.match(bare, /max="99999999"/);
  assert.match(fieldMarkup(field('number'), 5), /max="999999"/);
  const own = jobFields('soul_vip_only').find((f) => f.key === 'soulMaxGold');
  assert.match(fieldMarkup(own, 0, { ns: 'batch', ...BATCH_NUMBER_BOUNDS }), /min="0" max="99999999"/);
});
