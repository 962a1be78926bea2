import test from 'node:test';
import assert from 'node:assert/strict';
import { md5Hex, foldText, numOf } from '../../../assets/bot/services/util.js';

test('md5Hex matches the RFC 1321 test suite and hashes UTF-8 bytes', () => {
  const cases = [
    ['', 'd41d8cd98f00b204e9800998ecf8427e'],
    ['a', '0cc175b9c0f1b6a831c399e269772661'],
    ['abc', '900150983cd24fb0d6963f7d28e17f72'],
    ['message digest', 'f96b697d7cb7938d525a2f31aaf161d0'],
    ['abcdefghijklmnopqrstuvwxyz', 'c3fcd3d76192e4007dfb496cca67e13b'],
    ['ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789', 'd174ab98d277d9f5a5611c2c9f419d9f'],
    ['1234567890'.repeat(8), '57edf4a22be3c955ac49da2e2107b67a'],
    // 55 and 56 bytes sit on the padding boundary.
    ['a'.repeat(55), 'ef1772b6dff9a122358552954ad0df65'],
    ['a'.repeat(56), '3b0c8ac703f828b04c6c197006d17218'],
    ['mật khẩu', '8b7c6c38e83316a8c738441782229fc4'],
  ];
  for (const [input, want] of cases) assert.equal(md5Hex(input), want, JSON.stringify(input));
  assert.equal(md5Hex(null), md5Hex(''));
  assert.equal(md5Hex(1234), md5Hex('1234'));
});

test('text folding drops accents, đ and case', () => {
  const cases = [
    ['Vạn Lý Thành', 'van ly thanh'],
    ['  Đại Tiêu Trừ ', 'dai tieu tru'],
    ['Tầng 20', 'tang 20'],
    ['Trầm Thụy Lâm'.normalize('NFD'), 'tram thuy lam'],
    [null, ''],
  ];
  for (const [input, want] of cases) assert.equal(foldText(input), want);
});

test('numOf keeps finite numbers only', () => {
  const cases = [[5, 5], ['7', 7], ['', 0], [null, 0], [undefined, 0], ['x', 0], [Infinity, 0], [NaN, 0], ['-3.5', -3.5]];
  for (const [input, want] of cases) assert.equal(numOf(input), want, String(input));
});
