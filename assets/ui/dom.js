// Small DOM helpers.

/** Element by id. */
export const $ = (id) => document.getElementById(id);

/** Sets an element's text only when it differs, so focus and selection survive redraws. */
export function setText(el, text) {
  if (el && el.textContent !== text) el.textContent = text;
}

/** Footer hint line. */
export function setHint(text) {
  setText($('footerLiveHint'), text);
}

const lastMarkup = new WeakMap();

/** Replaces an element's markup only when it changed, so live updates do not disturb the user. */
export function setHtml(el, markup) {
  if (!el || lastMarkup.get(el) === markup) return false;
  el.innerHTML = markup;
  lastMarkup.set(el, markup);
  return true;
}
