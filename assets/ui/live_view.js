// "👁 Xem": a live picture of an account's game window on its card, and a larger view in the
// modal. Pictures are asked of the launcher one at a time and only while someone can see them:
// the card's while it is on screen and the page is shown, the large view's while the modal
// holds it. The worker takes a picture only when asked, so nothing is captured otherwise.
import { esc } from './escape.js';
import { openModal, closeModal, modalButton } from './modal.js';

/** Pause after each card picture, and after each large one (up to 5 a second). */
const CARD_GAP_MS = 1000;
const LARGE_GAP_MS = 200;
// A failed ask (the page is loading, the window is closing) is tried again more slowly.
const RETRY_GAP_MS = 2000;

// The accounts whose card shows its picture, and each such card's picture box. The box lives
// across redraws of the card list: every redraw moves it into the new card's slot.
const enabled = new Set();
const boxes = new Map();
let observer = null;
let large = null;

/** The card's toggle button: off by default, pressed while the picture shows. */
export function liveToggleButton(accountId) {
  const on = enabled.has(accountId);
  return `<button class="icon-btn live-toggle${on ? ' on' : ''}" type="button" data-act="live" aria-pressed="${on}" title="${on ? 'Ẩn hình trực tiếp' : 'Xem hình trực tiếp của cửa sổ game'}">👁 Xem</button>`;
}

/** Where the card's picture goes; empty while the toggle is off. */
export function liveSlot(accountId) {
  return enabled.has(accountId) ? `<div class="live-slot" data-live-slot="${esc(accountId)}"></div>` : '';
}

/** Turns the card's picture on or off; the next redraw of the list shows the change. */
export function toggleLiveView(accountId) {
  if (enabled.has(accountId)) enabled.delete(accountId);
  else enabled.add(accountId);
}

function viewUrl(accountId, size) {
  return `/api/worker/view?accountId=${encodeURIComponent(accountId)}&size=${size}`;
}

/** Asks for one picture; answers an object URL of it, or null with `note` telling why not. */
async function fetchPicture(accountId, size, note) {
  try {
    const res = await fetch(viewUrl(accountId, size), { credentials: 'same-origin', cache: 'no-store' });
    if (res.ok && (res.headers.get('Content-Type') || '').startsWith('image/')) {
      return URL.createObjectURL(await res.blob());
    }
    note((await res.text()).trim() || `HTTP ${res.status}`);
  } catch (err) {
    note(String(err?.message || err));
  }
  return null;
}

function showPicture(img, url) {
  const old = img.dataset.url;
  img.src = url;
  img.dataset.url = url;
  if (old) URL.revokeObjectURL(old);
}

function canRun(box) {
  return enabled.has(box.id) && box.el.isConnected && box.visible && document.visibilityState === 'visible' &&
    !(large && large.id === box.id);
}

async function cardTick(box) {
  box.timer = null;
  if (!canRun(box) || box.busy) return;
  box.busy = true;
  let gap = CARD_GAP_MS;
  const url = await fetchPicture(box.id, 'card', (why) => {
    box.el.title = why;
    gap = RETRY_GAP_MS;
  });
  box.busy = false;
  // The card's picture box was dropped (toggle off, window closed) while the picture came.
  if (boxes.get(box.id) !== box) {
    if (url) URL.revokeObjectURL(url);
    return;
  }
  if (url) {
    showPicture(box.img, url);
    box.el.classList.add('has-picture');
    box.el.title = 'Bấm để xem lớn hơn';
  }
  if (canRun(box)) box.timer = setTimeout(() => cardTick(box), gap);
}

// Starts a card's pictures when it may run and nothing is pending.
function kick(box) {
  if (!box.timer && !box.busy && canRun(box)) cardTick(box);
}

function ensureObserver() {
  if (observer || typeof IntersectionObserver !== 'function') return;
  observer = new IntersectionObserver((entries) => {
    for (const e of entries) {
      const box = boxes.get(e.target.dataset.liveId);
      if (!box) continue;
      box.visible = e.isIntersecting;
      kick(box);
    }
  });
  document.addEventListener('visibilitychange', () => { for (const box of boxes.values()) kick(box); });
}

function newBox(accountId) {
  ensureObserver();
  const el = document.createElement('div');
  el.className = 'live-box';
  el.dataset.liveId = accountId;
  el.dataset.act = 'live-large';
  const img = document.createElement('img');
  img.className = 'live-picture';
  img.alt = 'Hình trực tiếp của cửa sổ game';
  const wait = document.createElement('span');
  wait.className = 'live-wait';
  wait.textContent = 'Đang lấy hình...';
  el.append(img, wait);
  const box = { id: accountId, el, img, visible: !observer, timer: null, busy: false };
  if (observer) observer.observe(el);
  return box;
}

function dropBox(box) {
  if (box.timer) clearTimeout(box.timer);
  box.timer = null;
  observer?.unobserve(box.el);
  box.el.remove();
  if (box.img.dataset.url) URL.revokeObjectURL(box.img.dataset.url);
  boxes.delete(box.id);
}

/**
 * Puts each card's picture box into its slot after the list was drawn, and stops the pictures of
 * cards that are gone. `accountIds` are the accounts that still exist.
 */
export function syncLiveViews(container, accountIds) {
  const known = new Set(accountIds);
  for (const id of [...enabled]) if (!known.has(id)) enabled.delete(id);
  const placed = new Set();
  for (const slot of container.querySelectorAll('[data-live-slot]')) {
    const id = slot.dataset.liveSlot;
    let box = boxes.get(id);
    if (!box) {
      box = newBox(id);
      boxes.set(id, box);
    }
    if (box.el.parentNode !== slot) slot.replaceChildren(box.el);
    placed.add(id);
    kick(box);
  }
  for (const box of [...boxes.values()]) if (!placed.has(box.id)) dropBox(box);
}

async function largeTick(view) {
  view.timer = null;
  if (large !== view || !view.img.isConnected) return stopLarge(view);
  let gap = LARGE_GAP_MS;
  const url = await fetchPicture(view.id, 'large', (why) => {
    view.note.textContent = why;
    gap = RETRY_GAP_MS;
  });
  // The modal was closed, or holds something else now, while the picture came.
  if (large !== view || !view.img.isConnected) {
    if (url) URL.revokeObjectURL(url);
    return stopLarge(view);
  }
  if (url) {
    showPicture(view.img, url);
    view.note.textContent = '';
  }
  view.timer = setTimeout(() => largeTick(view), gap);
}

function stopLarge(view) {
  if (view.timer) clearTimeout(view.timer);
  view.timer = null;
  if (view.img.dataset.url) URL.revokeObjectURL(view.img.dataset.url);
  delete view.img.dataset.url;
  if (large === view) {
    large = null;
    // The card takes over again.
    const box = boxes.get(view.id);
    if (box) kick(box);
  }
}

/** Opens the large view of an account's window in the modal; closing the modal stops it. */
export function openLargeView(acc) {
  if (large) stopLarge(large);
  openModal(`👁 Xem trực tiếp · ${acc.name}`,
    `<div class="live-large"><img id="liveLargePicture" class="live-large-picture" alt="Hình trực tiếp của cửa sổ game">
<div id="liveLargeNote" class="live-large-note muted">Đang lấy hình...</div></div>`,
    modalButton('liveLargeClose', 'Đóng'));
  const view = { id: acc.id, img: document.getElementById('liveLargePicture'), note: document.getElementById('liveLargeNote'), timer: null };
  // The card's own picture, if any, stands in until the first large one comes.
  const card = boxes.get(acc.id);
  if (card?.img.src) view.img.src = card.img.src;
  document.getElementById('liveLargeClose').addEventListener('click', closeModal);
  large = view;
  largeTick(view);
}
