// The jobs the assistant tab offers, grouped in display order.
import { JOB_FIELDS } from './job_field_defs.js';

/** Groups of job cards; `fields` are the settings controls shown when a card unfolds. */
export const JOB_CATALOG = [
  {
    group: '📜 Nhiệm vụ',
    jobs: [
      {
        id: 'main_and_side', title: 'Nhiệm vụ chính / phụ', badge: 'DB Chuẩn',
        desc: 'Nhận các nhiệm vụ còn làm được rồi tự tra quái, NPC boss, nguồn rơi vật phẩm và NPC trả nhiệm vụ ngay trong cơ sở dữ liệu của game. Ở chế độ Chính & Phụ: làm chuỗi nhiệm vụ chính trước, sau đó tới nhiệm vụ phụ và nhiệm vụ Trưởng thành.',
        fields: JOB_FIELDS.main_and_side || [],
      },
      {
        id: 'bounty_only', title: 'Nhiệm vụ treo thưởng', badge: 'Auto Ngầm',
        desc: 'Mở bảng treo thưởng, chỉ nhận nhiệm vụ tiêu diệt quái, làm mới bằng màu Lệnh Kỳ đã chọn, bay tới chỗ quái rồi bay về trả nhiệm vụ.',
        fields: JOB_FIELDS.bounty_only || [],
      },
      {
        id: 'tru_ma_only', title: 'Nhiệm vụ Trừ Ma', badge: 'Vòng 10 NV',
        desc: 'Chuỗi 10 nhiệm vụ Trừ Ma (cấp 50+): đánh NPC boss, săn vật phẩm, bắt Pet nhiệm vụ.',
        fields: JOB_FIELDS.tru_ma_only || [],
      },
      {
        id: 'than_tu_only', title: 'Nhiệm vụ Thần Tu', badge: 'Vòng 10 NV',
        desc: 'Chuỗi 10 nhiệm vụ Thần Tu (cấp 50+): diệt yêu ma đúng kênh, hái dược thảo của sáu chủng tộc, trả lời câu hỏi của Sứ giả.',
        fields: JOB_FIELDS.than_tu_only || [],
      },
    ],
  },
  {
    group: '🎯 Hằng ngày & Đua Top',
    jobs: [
      {
        id: 'combo', title: 'Kết hợp Đại Tiêu Trừ → Treo Thưởng', badge: 'Khuyên dùng',
        desc: 'Chơi hết các ván Đại Tiêu Trừ trong ngày, sau đó chuyển sang làm Nhiệm vụ treo thưởng.',
        fields: JOB_FIELDS.combo || [],
      },
      {
        id: 'xcds_only', title: 'Đại Tiêu Trừ (Đua Top BXH)', badge: 'AI Solver',
        desc: 'Đọc toàn bộ 162 ô (81 ô hàng chờ ẩn phía trên bàn), mô phỏng chuỗi nổ, bom 3×3 và bóng ×2 để đạt điểm cao nhất trên bảng xếp hạng.',
        fields: JOB_FIELDS.xcds_only || [],
      },
      {
        id: 'merchant_only', title: 'Thương Nhân Thần Bí', badge: 'Quét Kênh',
        desc: 'Dùng Rada quét từng kênh tìm Thương Nhân Thần Bí, mua sách kỹ năng, quay bảng thưởng và làm việc đã chọn trong lúc chờ.',
        fields: JOB_FIELDS.merchant_only || [],
      },
      {
        id: 'soul_vip_only', title: 'Xủ Quẻ VIP (Chạy nền song song)', badge: 'Song Song',
        desc: 'Chạy nền song song cùng bất kỳ việc nào khác; tự phân giải mệnh hồn khi đủ 14 ô.',
        fields: JOB_FIELDS.soul_vip_only || [],
      },
      {
        id: 'vip_shop_only', title: 'Shop VIP (Mua Đồ Chọn Lọc + Tự Làm Mới)', badge: 'Chọn Lọc · Làm Mới',
        desc: 'Chỉ mua các món đã tick trong Shop VIP, tự làm mới khi 6 ô không có món nào khớp; có thể chỉ dùng lượt làm mới miễn phí và đặt giới hạn Vàng.',
        fields: JOB_FIELDS.vip_shop_only || [],
      },
    ],
  },
  {
    group: '🧬 Nuôi Pet & Chế tạo',
    jobs: [
      {
        id: 'pet_fusion_only', title: 'Dung Hợp Pet', badge: 'Ép Phẩm Chất',
        desc: 'Mua và mở túi Pet rồi dung hợp Pet thường hoặc Pet Thần Thú tới phẩm chất mục tiêu.',
        fields: JOB_FIELDS.pet_fusion_only || [],
      },
      {
        id: 'mystre_craft_only', title: 'Chế Tạo Mật Bảo', badge: 'Cấp 1–6',
        desc: 'Chế tạo mọi công thức đã học của cấp đã chọn, mua thêm lượt trong giới hạn Vàng.',
        fields: JOB_FIELDS.mystre_craft_only || [],
      },
      {
        id: 'star_palace_only', title: 'Tu Luyện Tinh Cung + Tư Chất', badge: '12 Cung',
        desc: 'Tu luyện trước một Tinh Cung còn nâng cấp được; trong lúc tu luyện, dùng Hoa Tinh Tú nâng tư chất tới mục tiêu.',
        fields: JOB_FIELDS.star_palace_only || [],
      },
      {
        id: 'star_war_only', title: 'Đánh 12 Tinh Cung', badge: '5–10 Lượt/ngày',
        desc: 'Khiêu chiến 12 Tinh Cung từ xa bằng tự động chiến đấu cho tới khi hết lượt miễn phí (hoặc mua thêm lượt).',
        fields: JOB_FIELDS.star_war_only || [],
      },
      {
        id: 'hmt_tower_only', title: 'Khiêu Chiến Ảo Ma Tháp', badge: 'Leo Tháp Lv60+',
        desc: 'Bay tới NPC giữ tháp (cấp 60+), khiêu chiến từng tầng bằng tự động chiến đấu rồi leo lên tầng kế tiếp.',
        fields: JOB_FIELDS.hmt_tower_only || [],
      },
      {
        id: 'field_boss_only', title: 'Săn Boss Map (Dã Ngoại)', badge: 'Rada · Đổi Kênh',
        desc: 'Dò vị trí boss dã ngoại (cấp 5 tới 160) bằng item Rada, dịch chuyển tới đánh, lọc theo cấp, đổi kênh và tự kiểm tra lại theo chu kỳ.',
        fields: JOB_FIELDS.field_boss_only || [],
      },
      {
        id: 'train_map_only', title: 'Train Map (Cày Quái Cố Định)', badge: 'Cày Cấp · NV Map',
        desc: 'Cày quái trên một map cố định hoặc map đang đứng, tuần tra với tự động chiến đấu, có thể làm luôn nhiệm vụ của map.',
        fields: JOB_FIELDS.train_map_only || [],
      },
    ],
  },
  {
    group: '🎣 Nghề & Sinh hoạt',
    jobs: [
      {
        id: 'fishing_only', title: 'Câu Cá', badge: 'Tự đeo cần',
        desc: 'Tự đeo cần câu tốt nhất, làm nhiệm vụ hằng ngày trước rồi câu ở đàn cá cấp đã chọn cho tới khi hết thể lực.',
        fields: JOB_FIELDS.fishing_only || [],
      },
      {
        id: 'herb_only', title: 'Hái Thuốc', badge: 'Dược thảo',
        desc: 'Làm nhiệm vụ hằng ngày và hái dược thảo ở cấp đã chọn, chỉ dùng Bạc.',
        fields: JOB_FIELDS.herb_only || [],
      },
      {
        id: 'plant_only', title: 'Trồng Trọt (Tự thu hoạch + Làm việc khác khi chờ)', badge: 'Nhớ Kênh',
        desc: 'Trồng cây ngắn ngày (4 phút) hoặc dài ngày (40 phút) ở Nông Trường, nhớ kênh đã trồng, đi làm việc khác trong lúc chờ rồi quay về thu hoạch và trồng lại.',
        fields: JOB_FIELDS.plant_only || [],
      },
    ],
  },
];

/** Every job with a card, in display order. */
export const ALL_JOBS = JOB_CATALOG.flatMap((g) => g.jobs);

/** Job id → card title. */
export const JOB_TITLE_MAP = Object.fromEntries(ALL_JOBS.map((j) => [j.id, j.title]));

/** The settings fields of a job id (empty for an unknown job or one without settings). */
export function jobFields(id) {
  return ALL_JOBS.find((j) => j.id === id)?.fields || [];
}
