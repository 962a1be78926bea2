// The VIP shop picker's list handling: matching without accents or case, ticks, category buttons, the filter.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  normalName, splitVipList, isVipItemChosen, toggleVipItem, addVipCategory, filterVipItems, vipPickerMarkup,
} from '../../../assets/ui/vip_shop_picker.js';
import { VIP_SHOP_ITEMS } from '../../../assets/ui/pick_lists.js';

const PICKER = { key: 'vipShopItems', label: 'Chọn vật phẩm cần mua trong Shop VIP', type: 'vip_shop_picker' };
const heading = (html) => html.match(/🛒 Chọn đồ cần mua \((\d+) mục đã chọn · Shop VIP có (\d+) món\)/);
const ticked = (html) => [...html.matchAll(/data-vip-item="([^"]+)" checked/g)].map((m) => m[1]);

test('the item list: 71 entries with prices and the nine categories', () => {
  assert.equal(VIP_SHOP_ITEMS.length, 71);
  assert.deepEqual(VIP_SHOP_ITEMS[0], { name: 'Tinh Hồn Linh Giáp (4 cái)', price: 858, category: 'misc' });
  assert.deepEqual(VIP_SHOP_ITEMS.at(-1), { name: 'Thẻ Hối Cải', price: 180, category: 'misc' });
  assert.deepEqual([...new Set(VIP_SHOP_ITEMS.map((i) => i.category))].sort(),
    ['fashion', 'feather', 'gem_high', 'gem_perfect', 'misc', 'mount', 'pet_bag', 'pet_core', 'pet_skill']);
  assert.equal(VIP_SHOP_ITEMS.filter((i) => i.category === 'gem_perfect').length, 5);
});

test('normal form and list pieces', () => {
  assert.equal(normalName('  Hoàn Mỹ Mệnh Thạch '), 'hoan my menh thach');
  assert.equal(normalName('Độc Thích Đơn Thể'), 'doc thich don the');
  assert.deepEqual(splitVipList('a, b;c\n\n d ;,'), ['a', 'b', 'c', 'd']);
  assert.deepEqual(splitVipList(undefined), []);
});

test('an unaccented lower-case gem and a feather after a semicolon count two chosen items', () => {
  const value = 'hoan my menh thach; Lông Vũ Chúc Phúc';
  const html = vipPickerMarkup(PICKER, value);
  assert.deepEqual(heading(html).slice(1), ['2', '71']);
  assert.deepEqual(ticked(html), ['Lông Vũ Chúc Phúc', 'Hoàn Mỹ Mệnh Thạch']);
  assert.ok(isVipItemChosen(value, 'Hoàn Mỹ Mệnh Thạch'));
  assert.ok(!isVipItemChosen(value, 'Lông Vũ Chúc Phúc Cao Cấp'), 'a longer name is another item');
});

test('ticks keep one entry spelled as in the list; unticking removes every spelling', () => {
  const cases = [
    ['tick an item chosen in another case', 'HOÀN MỸ TRÍ THẠCH, Thẻ Đổi Tên', 'Hoàn Mỹ Trí Thạch', true, 'Thẻ Đổi Tên, Hoàn Mỹ Trí Thạch'],
    ['tick a new item', '', 'Thẻ Đổi Tên', true, 'Thẻ Đổi Tên'],
    ['untick every spelling', 'the doi ten; Thẻ Đổi Tên\nMa Tâm', 'Thẻ Đổi Tên', false, 'Ma Tâm'],
    ['keywords that are no item stay', 'kim hổ, Ma Tâm', 'Ma Tâm', false, 'kim hổ'],
  ];
  for (const [name, value, item, on, want] of cases) assert.equal(toggleVipItem(value, item, on), want, name);
});

test('a category button appends only the missing items, in list order; clear empties', () => {
  const got = addVipCategory('hoàn mỹ lực thạch', 'gem_perfect');
  assert.equal(got, 'hoàn mỹ lực thạch, Hoàn Mỹ Mệnh Thạch, Hoàn Mỹ Trí Thạch, Hoàn Mỹ Thần Thạch, Hoàn Mỹ Xảo Thạch');
  assert.equal(addVipCategory(got, 'gem_perfect'), got, 'nothing left to add');
  assert.equal(splitVipList(addVipCategory('', 'feather')).length, 2);
  assert.equal(addVipCategory(got, 'clear'), '');
});

test('the filter matches without accents; no match names the filter, escaped', () => {
  assert.deepEqual(filterVipItems('menh thach').map((i) => i.name), ['Hoàn Mỹ Mệnh Thạch', 'Thượng Hạng Mệnh Thạch']);
  assert.equal(filterVipItems('').length, 71);
  const html = vipPickerMarkup(PICKER, '', { filter: '<img src=x onerror=alert(1)>' });
  assert.ok(!html.includes('<img'), 'markup in the filter is text');
  assert.ok(html.includes('Không thấy món khớp "&lt;img src=x onerror=alert(1)&gt;".'));
});
