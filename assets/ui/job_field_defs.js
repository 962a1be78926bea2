// Settings field descriptors of every job card, in display order.
import { TRAIN_MAPS, STAR_WAR_ZODIACS, PLANT_CROPS, lifeSkillLevels } from './pick_lists.js';

const check = (key, label) => ({ key, label, type: 'checkbox', full: true });
const choice = (key, label, options, isInt = false) => ({ key, label, type: 'select', options, isInt });
const number = (key, label, min, max) => ({ key, label, type: 'number', min, max });
const text = (key, label, extra = {}) => ({ key, label, type: 'text', ...extra });

// Life skills share two keys; each job shows them under its own label.
const lifeDaily = (npc) => [
  check('fishDailyFirst', `Ưu tiên làm nhiệm vụ hằng ngày ${npc} trước`),
  check('lifeAutoTurnIn', 'Tự động trả nhiệm vụ hằng ngày khi hoàn thành'),
];

/** Job id → its field descriptors; a job missing here has none. */
export const JOB_FIELDS = {
  main_and_side: [
    choice('questMainSideMode', 'Loại nhiệm vụ', [
      ['main_and_side', 'Chính và phụ (tự chuyển thông minh)'],
      ['main_only', 'Chỉ nhiệm vụ chính (+ Tân thủ)'],
      ['side_only', 'Chỉ nhiệm vụ phụ (+ Trưởng thành)'],
    ]),
    choice('questAwardChoice', 'Khi cần chọn phần thưởng', [
      ['first', 'Tự chọn phần thưởng đầu tiên'],
      ['stop', 'Dừng lại để tôi tự chọn'],
    ]),
    check('questAllowItemSubmit', 'Tự động săn & nộp vật phẩm nhiệm vụ'),
    check('questAllowPet', 'Tự động bắt & nộp Pet nhiệm vụ (tắt Auto khi bắt)'),
    check('questAllowValuableSubmit', 'Cho phép nộp cả vật phẩm/pet phẩm chất cao nếu nhiệm vụ yêu cầu'),
  ],
  bounty_only: [
    choice('flagIndex', 'Màu Đông Huyền Lệnh Kỳ', [
      [5, 'Cam (x20)'], [4, 'Tím (x12)'], [3, 'Lam (x8)'],
      [2, 'Lục (x2)'], [1, 'Trắng (x1)'], [0, 'Mọi màu'],
    ], true),
    choice('turninMode', 'Chế độ trả nhiệm vụ', [
      ['batch', 'Đánh xong hết tất cả NV mới về trả'],
      ['immediate', 'Trả ngay khi có ít nhất 1 NV xong'],
    ]),
    number('targetQuestNum', 'Số NV mục tiêu mỗi đợt', 1, 25),
    number('bountyMaxRefresh', 'Giới hạn làm mới (0 = tối đa)', 0, 1000),
    check('bountyRemoteBoard', 'Mở bảng treo thưởng từ xa không cần chạy về NPC'),
    check('bountyFilterEnabled', 'Chỉ lọc nhận các nhiệm vụ treo thưởng chỉ định bên dưới'),
    text('bountyFilterList', 'Danh sách tên NV lọc', { full: true }),
  ],
  xcds_only: [
    number('xcdsMaxRounds', 'Số ván chơi tối đa/ngày', 1, 20),
    choice('xcdsExtraMovesMode', 'Mua thêm +8 lượt (100 Vàng)', [
      ['always', 'Luôn mua +8 lượt ở mọi ván để đua Top'],
      ['smart', 'Thông minh: chỉ mua khi ván đang cao điểm'],
      ['never', 'Không mua thêm (chỉ dùng 30 lượt gốc)'],
    ]),
    check('xcdsSpendGoldRounds', 'Cho phép dùng Vàng mở tiếp các ván sau ván miễn phí'),
  ],
  merchant_only: [
    choice('merchantStartLine', 'Kênh bắt đầu quét', [
      ['first', 'Kênh đầu tiên (Kênh 1)'],
      ['current', 'Kênh đang đứng rồi tuần tự tiếp'],
    ]),
    choice('merchantWaitTask', 'Việc làm trong lúc chờ hồi', [
      ['bounty_only', 'Làm Nhiệm vụ Treo Thưởng'], ['main_only', 'Làm Nhiệm vụ Chính'],
      ['side_only', 'Làm Nhiệm vụ Phụ'], ['stop', 'Đứng chờ an toàn'],
    ]),
    // The box's arrows stop at 5, but a typed 0 is kept: the mode reads it as "no rechecks".
    number('merchantRecheckMinutes', 'Chu kỳ quét lại (phút)', 5, 180),
    number('merchantMaxBuysPerLine', 'Số lần mua tối đa/kênh', 1, 100),
  ],
  soul_vip_only: [
    choice('soulPreyMode', 'Chế độ xủ quẻ', [
      ['vip_advanced', 'Cao cấp VIP (200 Vàng/lần - phẩm chất cao)'],
      ['vip_quick', 'VIP nhanh (preySoul nhanh)'],
      ['normal', 'Thường theo quả cầu pha lê'],
    ]),
    choice('soulSpeed', 'Tốc độ gửi lệnh', [['max', 'Tốc độ tối đa'], ['normal', 'Chuẩn ổn định']]),
    choice('soulResolveThreshold', 'Ngưỡng phân giải nhanh', [
      [2, 'Phân giải nhanh Trắng + Lục'], [3, 'Phân giải nhanh Trắng + Lục + Lam'], [1, 'Chỉ phân giải Trắng'],
    ], true),
    number('soulMaxGold', 'Giới hạn Vàng xủ quẻ (0 = ∞)', 0, 99999999),
    check('soulAutoResolve', 'Tự động phân giải mệnh hồn khi đầy 14/14'),
    check('soulKeepPurpleOrange', 'Giữ lại mệnh hồn Tím / Cam không phân giải'),
  ],
  vip_shop_only: [
    { key: 'vipShopItems', label: 'Chọn vật phẩm cần mua trong Shop VIP', type: 'vip_shop_picker', full: true },
    number('vipShopMaxRefreshes', 'Số lần làm mới tối đa/đợt (0 = không làm mới, tối đa 5/ngày)', 0, 5),
    number('vipShopMaxGold', 'Giới hạn tổng Vàng chi Shop VIP (0 = không giới hạn)', 0, 99999999),
    choice('vipShopWaitTask', 'Sau khi mua xong / hết lượt làm mới', [
      ['stop', 'Dừng lại (hoặc chuyển sang việc tiếp theo trong hàng đợi)'],
      ['wait_rotation', 'Đứng chờ tới giờ Shop VIP tự reset đợt mới rồi mua tiếp'],
      ['bounty_only', 'Làm Nhiệm vụ Treo Thưởng trong lúc chờ Shop VIP reset'],
      ['tru_ma_only', 'Làm Nhiệm vụ Trừ Ma trong lúc chờ Shop VIP reset'],
      ['than_tu_only', 'Làm Nhiệm vụ Thần Tu trong lúc chờ Shop VIP reset'],
      ['train_map_only', 'Train Map trong lúc chờ Shop VIP reset'],
      ['fishing_only', 'Đi Câu Cá trong lúc chờ Shop VIP reset'],
      ['herb_only', 'Đi Hái Thuốc trong lúc chờ Shop VIP reset'],
    ]),
    check('vipShopAutoRefresh', 'Tự động bấm Làm mới Shop VIP khi chưa thấy món đã chọn'),
    check('vipShopFreeRefreshOnly', 'Chỉ dùng lượt làm mới miễn phí (0 vàng), không tốn 20 vàng/lần'),
  ],
  pet_fusion_only: [
    text('fusionPetName', 'Tên Pet cần dung hợp', { list: 'godPetList' }),
    choice('fusionPetKind', 'Phân loại Pet', [
      ['auto', 'Tự nhận diện theo tên Pet'], ['normal', 'Pet thường'], ['god', 'Pet Thần Thú'],
    ]),
    choice('fusionQualityTier', 'Phẩm chất cần đạt', [
      [3, 'Tím (growRate ≤ 2.0)'], [4, 'Cam (growRate > 2.0)'], [2, 'Lam (growRate ≤ 1.6)'], [1, 'Lục (growRate ≤ 1.3)'],
    ], true),
    number('fusionGoalCount', 'Số lượng Pet cần đạt', 1, 50),
    choice('fusionSource', 'Nguồn mua túi Pet', [
      ['auto', 'Tự động tối ưu (Jery / Shop vàng)'], ['jery', 'Sứ Giả Thủ Hộ Jery'], ['gold', 'Shop Vàng'],
    ]),
    number('fusionMaxGold', 'Giới hạn chi Vàng (0 = ∞)', 0, 99999999),
  ],
  mystre_craft_only: [
    number('mystreLevel', 'Cấp Mật Bảo (1–6)', 1, 6),
    number('mystreMaxRuns', 'Số lần chế/phiên (0 = ∞)', 0, 999999),
    number('mystreMaxGold', 'Giới hạn Vàng mua lượt (0 = ∞)', 0, 99999999),
    check('mystreAutoBuyTimes', 'Tự động mua thêm lượt khi hết lượt chế tạo'),
  ],
  star_palace_only: [
    number('starTargetLevel', 'Cấp mục tiêu (0 = tối đa 12)', 0, 12),
    choice('starMoneyMode', 'Loại Bạc sử dụng', [
      ['either', 'Bạc khóa hoặc Bạc thường'], ['bind', 'Chỉ dùng Bạc khóa'], ['money', 'Chỉ dùng Bạc thường'],
    ]),
    number('starAdditionRate', 'Tỉ lệ % ép tư chất (50–100%)', 10, 100),
    number('starAdditionTarget', 'Mục tiêu tư chất (0 = 5.00 max)', 0, 5),
    number('starAdditionMaxGold', 'Giới hạn Vàng mua Hoa Tinh Tú (0 = ∞)', 0, 99999999),
    check('starAdditionEnabled', 'Kết hợp tăng tư chất bằng Hoa Tinh Tú'),
    check('starAdditionAutoBuy', 'Tự động mua Hoa Tinh Tú khi túi hết'),
  ],
  star_war_only: [
    choice('starWarZodiac', 'Chọn Cung khiêu chiến', STAR_WAR_ZODIACS, true),
    number('starWarLevel', 'Tầng mục tiêu (0 = cao nhất đã mở)', 0, 12),
    number('starWarMaxGold', 'Giới hạn Vàng mua thêm lượt (0 = ∞)', 0, 99999999),
    check('starWarBuyExtra', 'Tự mua thêm lượt bằng Vàng sau khi hết 5 lượt miễn phí (tối đa 10 lượt/ngày)'),
  ],
  hmt_tower_only: [
    number('hmtMaxFloor', 'Dừng ở tầng mục tiêu (0 = leo hết sức tới tầng 400)', 0, 400),
    number('hmtMaxBattles', 'Giới hạn số trận mỗi phiên (0 = không giới hạn)', 0, 1000),
    check('hmtStopOnLose', 'Tự dừng ngay khi thua trận / hết HP / không hạ được Ma Ảnh'),
  ],
  field_boss_only: [
    check('bossUseRadar', '📡 Dùng item Rada dò vị trí Boss trước rồi dịch chuyển thẳng tới (siêu nhanh; hết Rada tự bay quét)'),
    check('bossLevelFilter', 'Chỉ săn boss không chênh lệch quá ±X cấp so với nhân vật'),
    number('bossLevelDelta', 'Chênh lệch cấp tối đa (± cấp)', 1, 200),
    number('bossRecheckMinutes', 'Tự kiểm tra lại sau (phút, 0 = dừng hẳn)', 0, 180),
    choice('bossWaitTask', 'Trong lúc chờ boss hồi thì làm gì?', [
      ['stop', 'Đứng chờ tới giờ quét lại'], ['bounty_only', 'Nhiệm vụ treo thưởng'], ['tru_ma_only', 'Nhiệm vụ Trừ Ma'],
      ['xcds_only', 'Đại Tiêu Trừ'], ['fishing_only', 'Câu Cá'], ['herb_only', 'Hái Thuốc'],
    ]),
    check('bossSwitchChannel', 'Tự động chuyển sang kênh khác khi đã quét hết boss trong kênh hiện tại'),
  ],
  train_map_only: [
    choice('trainMapId', 'Chọn Map Train cố định', TRAIN_MAPS, true),
    number('trainMaxBattles', 'Giới hạn số trận (0 = train liên tục)', 0, 100000),
    number('trainPatrolMs', 'Nhịp di chuyển tìm quái (ms)', 1500, 15000),
    check('trainDoMapQuests', 'Tự động nhận & trả hết nhiệm vụ có trên map đang train (nếu có)'),
  ],
  fishing_only: [
    choice('fishLevel', 'Cấp câu cá', lifeSkillLevels('Tối đa theo kỹ năng Câu Cá', 'Đàn Cá Cấp '), true),
    choice('fishBaitMode', 'Chế độ dùng mồi câu', [
      ['cheap', 'Mồi rẻ/khóa trước (hết tự mua Bột Mì bằng Bạc)'], ['strong', 'Mồi mạnh trước'], ['none', 'Không dùng mồi'],
    ]),
    ...lifeDaily('Tôn Lệ'),
  ],
  herb_only: [
    choice('herbLevel', 'Cấp hái thuốc', lifeSkillLevels('Tối đa theo kỹ năng Hái Thuốc', 'Dược Thảo Cấp '), true),
    ...lifeDaily('Bác Sĩ Vương'),
  ],
  plant_only: [
    choice('plantCrop', 'Loại cây trồng', PLANT_CROPS),
    choice('plantMode', 'Chu kỳ trồng', [['short', 'Ngắn ngày (4 phút)'], ['long', 'Dài ngày (40 phút)']]),
    choice('plantWaitTask', 'Việc làm trong lúc chờ cây chín', [
      ['bounty_only', 'Làm Nhiệm vụ Treo Thưởng'], ['main_and_side', 'Làm Nhiệm vụ Chính / Phụ'],
      ['fishing_only', 'Đi Câu Cá'], ['herb_only', 'Đi Hái Thuốc'], ['tru_ma_only', 'Làm Nhiệm vụ Trừ Ma'],
      ['stop', 'Đứng chờ tại Nông Trường'],
    ]),
    ...lifeDaily('Lão Nông Phu'),
  ],
};
