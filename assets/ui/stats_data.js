// The statistics history as the charts and tables show it: the last days one by one, a value
// per figure and day (0 on a day with nothing stored).

/** The figures in display order: key, label, and how a stored value reads on screen. */
export const STATS_FIGURES = [
  { key: 'questsDone', label: 'Nhiệm vụ đã trả' },
  { key: 'flagsSpent', label: 'Cờ đã dùng' },
  { key: 'goldSpent', label: 'Vàng đã tiêu' },
  { key: 'goldGained', label: 'Vàng nhận được' },
  { key: 'rounds', label: 'Ván Đại Tiêu Trừ', best: true },
  { key: 'bestScore', label: 'Điểm cao nhất', best: true },
  { key: 'booksBought', label: 'Sách đã mua' },
  { key: 'crafts', label: 'Lượt chế tạo' },
  { key: 'kills', label: 'Quái đã hạ (nhiệm vụ)' },
  // Stored in seconds; minutes read better over a day.
  { key: 'secondsInWorld', label: 'Thời gian trong game (phút)', scale: 1 / 60 },
];

/** A figure's stored value as shown. */
export function shownValue(figure, stored) {
  const n = Number(stored) || 0;
  return figure.scale ? Math.round(n * figure.scale * 10) / 10 : n;
}

/** "2026-12-22" → unix seconds of that local midnight; NaN when it does not read. */
export function dayStart(day) {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(day));
  if (!m) return NaN;
  return new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3])).getTime() / 1000;
}

/** The local day key of a date. */
export function dayKey(date) {
  const p = (n) => String(n).padStart(2, '0');
  return `${date.getFullYear()}-${p(date.getMonth() + 1)}-${p(date.getDate())}`;
}

/** Every day from `from` to `to` (inclusive) as keys, oldest first. */
export function daysBetween(from, to) {
  const out = [];
  const start = dayStart(from);
  const end = dayStart(to);
  if (!Number.isFinite(start) || !Number.isFinite(end)) return out;
  const d = new Date(start * 1000);
  // Calendar steps, so a daylight-saving change neither skips nor repeats a day.
  for (let i = 0; i < 400 && d.getTime() / 1000 <= end; i++) {
    out.push(dayKey(d));
    d.setDate(d.getDate() + 1);
  }
  return out;
}

/**
 * uPlot's data for one figure: [day starts, shown values]. `answer` is the history answer
 * (`from`, `to`, `rows` with one row per day).
 */
export function figureSeries(answer, figure) {
  const days = daysBetween(answer.from, answer.to);
  const byDay = new Map((answer.rows || []).map((r) => [r.day, r]));
  return [days.map(dayStart), days.map((d) => shownValue(figure, byDay.get(d)?.[figure.key]))];
}

/** Sum (or best, for the daily maxima) of a figure over the last `n` days up to `to`. */
export function figureTotal(answer, figure, n) {
  const days = daysBetween(answer.from, answer.to).slice(-n);
  const byDay = new Map((answer.rows || []).map((r) => [r.day, r]));
  let total = 0;
  for (const d of days) {
    const v = Number(byDay.get(d)?.[figure.key]) || 0;
    total = figure.best ? Math.max(total, v) : total + v;
  }
  return shownValue(figure, total);
}
