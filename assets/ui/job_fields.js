// Settings controls of a job card, built from the job's field descriptors.
import { esc } from './escape.js';
import { vipPickerMarkup } from './vip_shop_picker.js';

/** Step-arrow bounds of number boxes in the batch panel, whose gold limits go to every alt. */
export const BATCH_NUMBER_BOUNDS = { min: 0, max: 99999999 };

function optionMarkup(field, value) {
  return (field.options || []).map((opt) => {
    const [v, label] = Array.isArray(opt) ? opt : [opt.value, opt.label];
    const sel = String(v) === String(value ?? '') ? ' selected' : '';
    return `<option value="${esc(v)}"${sel}>${esc(label)}</option>`;
  }).join('');
}

/**
 * Markup of one field; `ns` keeps control ids apart between panels, `filter` is the panel's own
 * VIP shop filter text.
 */
export function fieldMarkup(field, value, { ns = 'f', min = 0, max = 999999, filter = '' } = {}) {
  const key = esc(field.key);
  const id = `${esc(ns)}_${key}`;
  const wide = field.full ? ' full' : '';
  switch (field.type) {
    case 'checkbox':
      return `<label class="field check${wide}"><input id="${id}" type="checkbox" data-key="${key}"${value ? ' checked' : ''}> <span>${esc(field.label)}</span></label>`;
    case 'select':
      return `<label class="field field-choice${wide}"><span>${esc(field.label)}</span><select id="${id}" data-key="${key}">${optionMarkup(field, value)}</select></label>`;
    case 'number': {
      const lo = field.min ?? min;
      const hi = field.max ?? max;
      const n = Number.isFinite(Number(value)) ? Number(value) : 0;
      return `<label class="field${wide}"><span>${esc(field.label)}</span><input id="${id}" type="number" data-key="${key}" min="${esc(lo)}" max="${esc(hi)}" value="${esc(n)}"></label>`;
    }
    case 'text': {
      const list = field.list ? ` list="${esc(field.list)}"` : '';
      return `<label class="field${wide}"><span>${esc(field.label)}</span><input id="${id}" type="text" data-key="${key}"${list} value="${esc(value ?? '')}"></label>`;
    }
    case 'vip_shop_picker':
      return vipPickerMarkup(field, value, { ns, filter });
    default:
      return '';
  }
}

/** The integer a number box reads as, or null when it does not read (empty, "500,000", "abc"). */
export function readNumberBox(text) {
  const s = String(text ?? '').trim();
  if (!/^[+-]?\d+(\.\d*)?$/.test(s)) return null;
  const n = Math.trunc(Number(s));
  return Number.isSafeInteger(n) ? n : null;
}

/**
 * The value a control writes: boolean, integer, option value or text. A number box that does not
 * read gives back `prev` (0 when there is none): an emptied gold limit must not become 0, which
 * means "no limit".
 */
export function readFieldValue(field, el, prev) {
  switch (field.type) {
    case 'checkbox': return !!el.checked;
    case 'number': {
      const n = readNumberBox(el.value);
      if (n !== null) return n;
      return typeof prev === 'number' && Number.isFinite(prev) ? prev : 0;
    }
    case 'select': return field.isInt ? parseInt(el.value, 10) || 0 : el.value;
    default: return el.value;
  }
}

/**
 * Applies a control's change to a settings object: writes the key and answers true when the value
 * changed. A number box that does not read is redrawn with the kept value and changes nothing.
 */
export function applyFieldChange(field, el, settings) {
  const prev = settings[field.key];
  const value = readFieldValue(field, el, prev);
  if (field.type === 'number' && readNumberBox(el.value) === null) {
    el.value = String(value);
    return false;
  }
  if (prev === value) return false;
  settings[field.key] = value;
  return true;
}
