// Suggestion lists used by job settings fields.

/** God pet names suggested for the fusion pet name. */
export const GOD_PETS = [
  'Jery', 'Kim Hổ', 'Momo', 'Thỏ Baby', 'Nhím Xanh', 'Kỳ Kỳ', 'Hoàng Tử Thiên Sứ', 'Công Chúa Ác Ma',
  'Hắc Nhân Mã', 'Đại Thánh Chí Tôn', 'Võ Sĩ Shiba', 'Burin', 'Chiến Dương', 'Moltres', 'Long Tiểu Thanh',
  'Kim Tước', 'Huyền Minh Linh Vũ', 'Bạch Hổ Cuồng Nộ', 'Lôi Lân Ảnh',
];
