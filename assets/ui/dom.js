// Small DOM helpers.

/** Element by id. */
export const $ = (id) => document.getElementById(id);

/** Sets an element's text only when it differs, so focus and selection survive redraws. */
export function setText(el, text) {
  if (el && el.textContent !== text) el.textContent = text;
}

// When the page last put its own feedback in the footer hint.
let feedbackAt = -Infinity;

/** Footer hint line: the page's feedback on something the user did. */
export function setHint(text) {
  feedbackAt = Date.now();
  setText($('footerLiveHint'), text);
}

/** Milliseconds since the page's last feedback in the footer hint. */
export function hintFeedbackAge() {
  return Date.now() - feedbackAt;
}

const lastMarkup = new WeakMap();

/** Replaces an element's markup only when it changed, so live updates do not disturb the user. */
export function setHtml(el, markup) {
  if (!el || lastMarkup.get(el) === markup) return false;
  el.innerHTML = markup;
  lastMarkup.set(el, markup);
  return true;
}
