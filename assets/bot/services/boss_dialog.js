// The one chooser for boss dialogs: the first challenge row that is no retreat row; a dialog
// that offers only retreat rows gets no choice at all, so a retreat row is never run.
import { foldText, isObj } from './util.js';

export const BOSS_RETREAT_WORDS = [
  'bay ngang', 'roi khoi', 'nhin nham', 'nham nguoi', 'huy', 'bo qua', 'xin loi', 'tha cho', 'khong lien quan', 'di ngang',
  'qua duong', 'tam biet', 'de sau', 'khong danh', 'khong phai', 'chua san sang', 'rut lui', 'chuan bi', 'thoat',
];
export const BOSS_CHALLENGE_WORDS = [
  'chien dau', 'tan cong', 'thach dau', 'tieu diet', 'phong an', 'danh bai', 'khieu chien', 'giao huan', 'quyet dau', 'danh nhau',
  'chet nay', 'chet di', 'chiu chet', 'nop mang', 'lay mang', 'ta tim nguoi', 'tim nguoi do', 'dung lai', 'dung chay', 'ra tay',
  'giet', 'xin chi giao',
];
const CANCEL_FUNCS = ['cancel', 'close', 'huy', 'thoat', 'leave'];
const FIGHT_FUNCS = ['fight', 'battle', 'challenge'];

// "danh" alone is a challenge only as a whole word: never "danh sách", "danh hiệu", "danh vọng".
const bareDanh = (label) => /(^|\s)danh(\s|$)/u.test(label) && !/danh (sach|hieu|vong|tieng|muc|ba)/u.test(label);

// Rows that plainly do something else at a boss (see a list, trade, claim): never a fallback.
const OTHER_ROW = /danh (sach|hieu|vong|tieng|muc|ba)|^(xem|doi|mua|ban|nhan)\b/u;

export const isRetreatRow = (row) => {
  const label = foldText(row.label);
  const func = String(row.func ?? '').toLowerCase();
  return BOSS_RETREAT_WORDS.some((w) => label.includes(w)) || CANCEL_FUNCS.some((w) => func.includes(w));
};
export const isChallengeRow = (row) => {
  const label = foldText(row.label);
  const func = String(row.func ?? '').toLowerCase();
  return BOSS_CHALLENGE_WORDS.some((w) => label.includes(w)) || bareDanh(label) || FIGHT_FUNCS.some((w) => func.includes(w));
};

/**
 * The row to run in a boss dialog, or null. A challenge row wins; else, when the dialog shows a
 * retreat row or only one row, the first other row (a challenge worded outside the lists).
 */
export function chooseBossChallengeRow(rows) {
  const list = (Array.isArray(rows) ? rows : []).filter((r) => isObj(r) && (String(r.label ?? '').trim() || r.func));
  const open = list.filter((r) => !isRetreatRow(r));
  const pick = open.find(isChallengeRow);
  if (pick) return pick;
  const fallback = open.filter((r) => !OTHER_ROW.test(foldText(r.label)));
  if (fallback.length && (list.length === 1 || list.some(isRetreatRow))) return fallback[0];
  return null;
}

export function install(bot) {
  bot.chooseBossChallengeRow = chooseBossChallengeRow;
}
