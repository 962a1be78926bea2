// Suggestion lists used by job settings fields.

/** God pet names suggested for the fusion pet name. */
export const GOD_PETS = [
  'Jery', 'Kim Hổ', 'Momo', 'Thỏ Baby', 'Nhím Xanh', 'Kỳ Kỳ', 'Hoàng Tử Thiên Sứ', 'Công Chúa Ác Ma',
  'Hắc Nhân Mã', 'Đại Thánh Chí Tôn', 'Võ Sĩ Shiba', 'Burin', 'Chiến Dương', 'Moltres', 'Long Tiểu Thanh',
  'Kim Tước', 'Huyền Minh Linh Vũ', 'Bạch Hổ Cuồng Nộ', 'Lôi Lân Ảnh',
];

/** Items of the VIP shop in display order: name, gold price, category. */
export const VIP_SHOP_ITEMS = [
  ['Tinh Hồn Linh Giáp (4 cái)', 858, 'misc'], ['Tinh Hồn Linh Giáp (8 cái)', 1608, 'misc'],
  ['Tinh Hồn Linh Giáp', 268, 'misc'], ['Chìa Khóa Linh Vũ', 288, 'misc'], ['Chìa Khóa Tinh Tú', 268, 'misc'],
  ['Lông Vũ Chúc Phúc', 688, 'feather'], ['Lông Vũ Chúc Phúc Cao Cấp', 2000, 'feather'],
  ['Nội Đơn Huyền Thú', 1111, 'pet_core'], ['Phẩm Chất Hồi Đơn', 1288, 'pet_core'],
  ['Thần Thánh Phủ Định Sơ Cấp', 1430, 'pet_skill'],
  ['Hoàn Mỹ Mệnh Thạch', 1229, 'gem_perfect'], ['Hoàn Mỹ Trí Thạch', 1229, 'gem_perfect'],
  ['Hoàn Mỹ Lực Thạch', 1229, 'gem_perfect'], ['Hoàn Mỹ Thần Thạch', 1229, 'gem_perfect'],
  ['Hoàn Mỹ Xảo Thạch', 1229, 'gem_perfect'],
  ['Thượng Hạng Mệnh Thạch', 260, 'gem_high'], ['Thượng Hạng Xảo Thạch', 260, 'gem_high'],
  ['Thượng Hạng Thần Thạch', 260, 'gem_high'], ['Thượng Hạng Lực Thạch', 260, 'gem_high'],
  ['Thượng Hạng Trí Thạch', 260, 'gem_high'],
  ['Túi Quà Ma Thạch Tượng Cam', 1288, 'pet_bag'], ['Túi Quà Hỏa Cơ Giáp Cam', 1288, 'pet_bag'],
  ['Túi Quà Thợ Săn Eskimos Cam', 1288, 'pet_bag'], ['Túi Quà Bàng Thạch Long Cam', 1288, 'pet_bag'],
  ['Túi Quà Bạo Liệt Long Cam', 1288, 'pet_bag'], ['Túi quà Loni', 1252, 'pet_bag'],
  ['Túi Quà Nhím Xanh', 1252, 'pet_bag'], ['Túi Thần Long', 799, 'pet_bag'], ['Túi Quà Kim Hổ', 1430, 'pet_bag'],
  ['Túi Quà Thỏ Baby', 1042, 'pet_bag'], ['Túi Quà Kỳ Kỳ', 1042, 'pet_bag'],
  ['Túi Quà Hoàng Tử Thiên Sứ', 902, 'pet_bag'], ['Túi Quà Công Chúa Ác Ma', 902, 'pet_bag'],
  ['Túi Quà Công Chúa Momo', 1430, 'pet_bag'], ['Túi Quà Đá Kháng Thường', 325, 'misc'],
  ['Sách Huấn Luyện Pet Cao Cấp', 536, 'pet_skill'], ['Dã Thú Cuồng Vũ', 2000, 'pet_skill'],
  ['Cuồng Bạo Huyết', 1888, 'pet_skill'], ['Tấn Công Cấp Tốc', 2000, 'pet_skill'],
  ['Kích Thích Tiềm Năng - Cân Bằng', 2000, 'pet_skill'], ['Kích Thích Tiềm Năng - Ngưng Tụ', 2000, 'pet_skill'],
  ['Kích Thích Tiềm Năng - Bão Tố', 2000, 'pet_skill'], ['Kích Thích Tiềm Năng - Nhiệt Huyết', 2000, 'pet_skill'],
  ['Trì Độn', 1510, 'pet_skill'], ['Ma Tâm', 1510, 'pet_skill'], ['Man Lực', 1510, 'pet_skill'],
  ['Thuấn Ảnh', 1510, 'pet_skill'], ['Liên Tỏa Phản Ứng', 870, 'pet_skill'], ['Hấp Thu Năng Lượng', 870, 'pet_skill'],
  ['Nuốt Chửng', 1030, 'pet_skill'], ['Duy Trì Tốc Độ', 1030, 'pet_skill'], ['Suy Yếu Linh Hồn', 870, 'pet_skill'],
  ['Tự Nhiên Thuẫn Đơn Thể', 688, 'pet_skill'], ['Tự Nhiên Thuẫn Quần Thể', 1088, 'pet_skill'],
  ['Độc Thích Đơn Thể', 688, 'pet_skill'], ['Độc Thích Quần Thể', 1088, 'pet_skill'],
  ['Cân Bằng Chi Thược', 870, 'pet_skill'], ['Khóa Mục Tiêu', 1030, 'pet_skill'], ['Tự Hồi Phục', 1440, 'pet_skill'],
  ['Da Kháng Tính', 1440, 'pet_skill'], ['Cận Vệ Thánh Nữ', 1510, 'pet_skill'],
  ['Quyến Luyến Không Rời', 710, 'pet_skill'],
  ['Phi Long (15 Ngày)', 619, 'mount'], ['Phi Long (30 Ngày)', 1109, 'mount'],
  ['Ngựa Một Sừng (15 Ngày)', 619, 'mount'], ['Ngựa Một Sừng (30 Ngày)', 1109, 'mount'],
  ['Trang Phục Cưới Truyền Thống (30 ngày)', 368, 'fashion'], ['Thời Trang Ngày Cưới (30 Ngày)', 368, 'fashion'],
  ['Thẻ Đổi Giới Tính', 3999, 'misc'], ['Thẻ Đổi Tên', 1888, 'misc'], ['Thẻ Hối Cải', 180, 'misc'],
].map(([name, price, category]) => ({ name, price, category }));

/** Fixed maps offered for training, in display order (map id, label). */
export const TRAIN_MAPS = [
  [0, '📍 Map đang đứng hiện tại (tự khóa)'], [3, 'Vân Đài (Lv5)'], [2, 'Đông Xuất Vân (Lv10)'],
  [4, 'Thiện Tĩnh Địa (Lv15)'], [15, 'Lê Dương Bắc (Lv20)'], [40, 'Thiên Lục Châu (Lv20)'],
  [33, 'Lạp Tuyết Địa (Lv25)'], [17, 'Lê Dương Đảo (Lv30)'], [26, 'Quang Bình Nguyên (Lv30)'],
  [34, 'Anh Vũ Cảnh (Lv35–40)'], [41, 'Kỵ Bình Nguyên (Lv35)'], [27, 'Trầm Thụy Lâm (Lv40–45)'],
  [8, 'Tháp Khắc Nguyên (Lv45)'], [5, 'Lê Dương Thôn (Lv55)'], [14, 'Hư Không Mạc (Lv60)'],
  [6, 'Lê Dương Nam (Lv65)'], [42, 'Cổ Đạo (Lv70)'], [16, 'Ngọc Phong Lâm (Lv75)'],
  [35, 'Băng Tuyết Nguyên (Lv75–80)'], [28, 'Vân Lộc Sơn (Lv80–85)'], [22, 'Tuyết Lâm (Lv85–90)'],
  [7, 'Quân Cổ Đạo (Lv90–95)'], [18, 'Kỳ Thạch Địa (Lv95–97)'], [21, 'Chỉ Phong Cốc (Lv97–100)'],
  [19, 'Linh Lan (Lv100–105)'], [23, 'Phục Ma Cốc (Lv105–110)'], [29, 'Mê Quang Tự (Lv110–115)'],
  [24, 'Hộ Chi Địa (Lv115–117)'], [61, 'Tử Tức Đảo (Lv117–120)'], [36, 'Thần Di Cảnh (Lv120–125)'],
  [67, 'Vĩnh Dạ Cảng (Lv121–127)'], [20, 'Thánh Ước Địa (Lv125–130)'], [43, 'Đoạn Cốc (Lv130–135)'],
  [55, 'Điêu Linh Thôn (Lv135)'], [56, 'Mị Hoặc Lâm (Lv140)'], [44, 'Đăng Vân Địa (Lv145)'],
  [37, 'Cổ Thành (Lv150)'], [71, 'Thiên Đường Thần Thánh (Lv155)'], [88, 'Thiên Không Thành (Lv160)'],
  [110, 'Huyết Sắc Cổ Bích'],
];

/** The twelve star-war palaces, with the automatic choice first. */
export const STAR_WAR_ZODIACS = [
  [0, 'Tự chọn Cung mạnh nhất đã mở'],
  ...['Bạch Dương', 'Kim Ngưu', 'Song Tử', 'Cự Giải', 'Sư Tử', 'Xử Nữ', 'Thiên Bình', 'Thiên Yết', 'Nhân Mã',
    'Ma Kết', 'Bảo Bình', 'Song Ngư'].map((name, i) => [i + 1, `${i + 1}. ${name}`]),
];

/** Levels 0 (the skill's best) to 10 for a life skill, each shown with its own prefix. */
export function lifeSkillLevels(bestLabel, prefix) {
  return [[0, bestLabel], ...Array.from({ length: 10 }, (_, i) => [i + 1, `${prefix}${i + 1}`])];
}

/** Crops by farming level; the value is the crop name. */
export const PLANT_CROPS = [
  [1, ['Lúa Mạch', 'Lúa Gạo', 'Bí Ngô']], [2, ['Bắp', 'Khoai Lang']], [3, ['Đậu Phộng', 'Đậu Nành']],
  [4, ['Cải Thảo', 'Củ Cải']], [5, ['Cao Lương', 'Cacao']], [6, ['Mướp', 'Bầu', 'Thanh Long']],
  [7, ['Bông Cải', 'Hoàng Kim Quả', 'Sen Thủy Tinh']], [8, ['Đậu Vinh Quang', 'Nhân Sâm Quả', 'Đậu Phỉ Thúy']],
  [9, ['Dưa Thất Vị', 'Đậu Dát Băng']],
].flatMap(([level, names]) => names.map((name) => [name, `Cấp ${level} · ${name}`]));
