// The one modal frame: a dimmed backdrop around a card with title, body and footer.
import { esc } from './escape.js';

const $ = (id) => document.getElementById(id);

/** Fills and shows the modal; body and footer are trusted markup built by the page. */
export function openModal(title, bodyHtml, footerHtml) {
  $('modalTitle').textContent = title;
  $('modalBody').innerHTML = bodyHtml;
  $('modalFooter').innerHTML = footerHtml;
  $('modalBackdrop').hidden = false;
}

/** Hides the modal. */
export function closeModal() {
  $('modalBackdrop').hidden = true;
  $('modalBody').innerHTML = '';
  $('modalFooter').innerHTML = '';
}

/** Wires the close button and clicks on the backdrop itself. */
export function wireModal() {
  $('modalClose').addEventListener('click', closeModal);
  $('modalBackdrop').addEventListener('click', (ev) => {
    if (ev.target === ev.currentTarget) closeModal();
  });
}

/** A footer button. */
export function modalButton(id, label, look = 'btn-ghost') {
  return `<button id="${esc(id)}" class="btn ${esc(look)}" type="button">${esc(label)}</button>`;
}
