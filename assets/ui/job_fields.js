// Settings controls of a job card, built from the job's field descriptors.
import { esc } from './escape.js';

function optionMarkup(field, value) {
  return (field.options || []).map((opt) => {
    const [v, label] = Array.isArray(opt) ? opt : [opt.value, opt.label];
    const sel = String(v) === String(value ?? '') ? ' selected' : '';
    return `<option value="${esc(v)}"${sel}>${esc(label)}</option>`;
  }).join('');
}

/** Markup of one field; `ns` keeps control ids apart between panels. */
export function fieldMarkup(field, value, { ns = 'f', min = 0, max = 999999 } = {}) {
  const key = esc(field.key);
  const id = `${esc(ns)}_${key}`;
  const wide = field.full ? ' full' : '';
  switch (field.type) {
    case 'checkbox':
      return `<label class="field check${wide}"><input id="${id}" type="checkbox" data-key="${key}"${value ? ' checked' : ''}> <span>${esc(field.label)}</span></label>`;
    case 'select':
      return `<label class="field${wide}"><span>${esc(field.label)}</span><select id="${id}" data-key="${key}">${optionMarkup(field, value)}</select></label>`;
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
    default:
      return '';
  }
}

/** The value a control writes: boolean, integer (0 when it does not read), option value or text. */
export function readFieldValue(field, el) {
  switch (field.type) {
    case 'checkbox': return !!el.checked;
    case 'number': {
      const n = parseInt(el.value, 10);
      return Number.isFinite(n) ? n : 0;
    }
    case 'select': return field.isInt ? parseInt(el.value, 10) || 0 : el.value;
    default: return el.value;
  }
}
