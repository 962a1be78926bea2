// The VIP shop item picker: a text list of item names edited through ticks, category buttons and a filter.
import { esc } from './escape.js';
import { VIP_SHOP_ITEMS } from './pick_lists.js';

/** Quick buttons: category (or "clear") and label. */
const QUICK = [
  ['clear', '☐ Bỏ hết'], ['gem_perfect', '💎 Đá Hoàn Mỹ'], ['gem_high', '💠 Đá Thượng Hạng'],
  ['feather', '🪶 Lông Vũ'], ['pet_bag', '🐾 Túi Quà Pet'],
];

/** Accent- and case-free form of a name, so "hoan my menh thach" finds "Hoàn Mỹ Mệnh Thạch". */
export function normalName(text) {
  return String(text ?? '').normalize('NFD').replace(/[\u0300-\u036f]/g, '')
    .replace(/đ/g, 'd').replace(/Đ/g, 'D').trim().toLowerCase();
}

/** The pieces of a list value: split at line breaks, commas and semicolons, trimmed, none empty. */
export function splitVipList(value) {
  return String(value ?? '').split(/[\r\n,;]+/).map((p) => p.trim()).filter(Boolean);
}

function chosenSet(value) {
  return new Set(splitVipList(value).map(normalName));
}

/** True when an item's name is in the list, whatever its accents or letter case. */
export function isVipItemChosen(value, name) {
  return chosenSet(value).has(normalName(name));
}

/** The list with an item ticked on or off; every spelling of it is dropped first. */
export function toggleVipItem(value, name, on) {
  const key = normalName(name);
  const pieces = splitVipList(value).filter((p) => normalName(p) !== key);
  if (on) pieces.push(name);
  return pieces.join(', ');
}

/** The list with every item of a category that is not chosen yet appended; "clear" empties it. */
export function addVipCategory(value, category) {
  if (category === 'clear') return '';
  const have = chosenSet(value);
  const pieces = splitVipList(value);
  for (const item of VIP_SHOP_ITEMS) {
    if (item.category === category && !have.has(normalName(item.name))) pieces.push(item.name);
  }
  return pieces.join(', ');
}

/** Items whose name contains the filter, accents and case aside. */
export function filterVipItems(filter) {
  const f = normalName(filter);
  return f ? VIP_SHOP_ITEMS.filter((it) => normalName(it.name).includes(f)) : VIP_SHOP_ITEMS;
}

/** Markup of the picker for a list value and the panel's own filter text. */
export function vipPickerMarkup(field, value, { ns = 'f', filter = '' } = {}) {
  const have = chosenSet(value);
  const count = splitVipList(value).length;
  const items = filterVipItems(filter);
  const grid = items.length
    ? items.map((it) => {
      const on = have.has(normalName(it.name));
      return `<label class="vip-item${on ? ' on' : ''}"><input type="checkbox" data-vip-item="${esc(it.name)}"${on ? ' checked' : ''}> <span class="vip-name">${esc(it.name)}</span> <span class="vip-price">${esc(it.price)}v</span></label>`;
    }).join('')
    : `<div class="vip-none">Không thấy món khớp "${esc(filter)}".</div>`;
  const quick = QUICK.map(([cat, label]) => `<button class="btn btn-ghost btn-sm" type="button" data-vip-cat="${cat}">${esc(label)}</button>`).join('');
  const key = esc(field.key);
  return `<div class="field full vip-picker" data-vip-picker="${key}">
  <span>${esc(field.label)}</span>
  <div class="vip-head"><b>🛒 Chọn đồ cần mua (${count} mục đã chọn · Shop VIP có ${VIP_SHOP_ITEMS.length} món)</b> <span class="muted small">Giá chưa gồm giảm giá theo cấp VIP</span></div>
  <div class="vip-tools"><input class="vip-filter" type="search" data-vip-filter="${key}" placeholder="🔍 Lọc nhanh tên vật phẩm (vd: Mệnh Thạch, Lông Vũ, Kim Hổ)..." value="${esc(filter)}">${quick}</div>
  <div class="vip-grid">${grid}</div>
  <label class="field full"><span>Danh sách (hoặc nhập ID/từ khóa):</span><input id="${esc(ns)}_${key}" type="text" data-key="${key}" placeholder="Ví dụ: Hoàn Mỹ Mệnh Thạch, Lông Vũ Chúc Phúc Cao Cấp" value="${esc(value ?? '')}"></label>
</div>`;
}

/**
 * What a picker event asks for: `{ value }` for a new list, `{ filter }` for a new filter text,
 * or null when the event is not the picker's. The raw list box is an ordinary text field.
 */
export function vipPickerEvent(ev, value) {
  const t = ev.target;
  if (!t || !t.closest || !t.closest('[data-vip-picker]')) return null;
  if (ev.type === 'click' && t.closest('[data-vip-cat]')) return { value: addVipCategory(value, t.closest('[data-vip-cat]').dataset.vipCat) };
  if (ev.type === 'change' && t.dataset.vipItem) return { value: toggleVipItem(value, t.dataset.vipItem, t.checked) };
  if (ev.type === 'input' && t.dataset.vipFilter !== undefined) return { filter: t.value };
  return null;
}

/** After a redraw, puts the cursor back at the end of the picker's filter box. */
export function refocusVipFilter(container) {
  const box = container.querySelector('[data-vip-filter]');
  if (!box) return;
  box.focus();
  const end = box.value.length;
  try { box.setSelectionRange(end, end); } catch { /* search boxes of some engines refuse selections */ }
}
