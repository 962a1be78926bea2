// The last known mouse position of each document; frames forward theirs to the top window
// in top-window coordinates, so click points are always top-window percentages.
import { frameContentOffset, isOwnFrameSource, readProp, viewportSize } from './frames.js';

const MOVE_GAP_MS = 60;

const clampPct = (v) => Math.min(100, Math.max(0, v));

// A mouse record for point (x, y) in a viewport of size (w, h).
export function mouseRecord(x, y, w, h, t) {
  return { x, y, w, h, xPct: clampPct((x / w) * 100), yPct: clampPct((y / h) * 100), t };
}

export function installMouseTracker(rt) {
  const { win } = rt;
  if (win.__veskMouseTrack) return;
  win.__veskMouseTrack = true;
  let lastAt = -Infinity;

  const onPointer = (ev, always) => {
    try {
      const now = rt.clock.now();
      if (!always && now - lastAt < MOVE_GAP_MS) return;
      lastAt = now;
      const x = Number(ev.clientX) || 0;
      const y = Number(ev.clientY) || 0;
      const own = viewportSize(win);
      win.__veskMouse = mouseRecord(x, y, own.w, own.h, now);
      if (!rt.isTop) forwardToTop(win, x, y, own, now);
    } catch {
      // A refused frame access or an odd event: ignore this one.
    }
  };
  // On the window, not its document: a frame's first, empty document, once touched, passes its
  // window on to the page that replaces it, and the injected scripts do not run again for it.
  const opts = { capture: true, passive: true };
  win.addEventListener('pointermove', (ev) => onPointer(ev, false), opts);
  win.addEventListener('mousedown', (ev) => onPointer(ev, true), opts);

  if (rt.isTop) {
    win.addEventListener('message', (ev) => {
      const msg = ev && ev.data;
      if (!msg || typeof msg !== 'object' || msg.__veskMsg !== 'mouse') return;
      if (!isOwnFrameSource(win, ev.source)) return;
      const rec = {};
      for (const k of ['x', 'y', 'w', 'h', 'xPct', 'yPct', 't']) {
        if (typeof msg[k] !== 'number' || !Number.isFinite(msg[k])) return;
        rec[k] = msg[k];
      }
      win.__veskMouse = rec;
    });
  }
}

function forwardToTop(win, x, y, own, now) {
  let off = { x: 0, y: 0 };
  try {
    const el = win.frameElement;
    if (el) off = frameContentOffset(el);
  } catch {
    // Cross-origin parent: the frame's element cannot be seen.
  }
  let size = own;
  const top = readProp(win, 'top');
  const tw = readProp(top, 'innerWidth');
  if (typeof tw === 'number' && tw > 0) size = viewportSize(top);
  const rec = mouseRecord(x + off.x, y + off.y, size.w, size.h, now);
  try {
    top.postMessage({ __veskMsg: 'mouse', ...rec }, '*');
  } catch {
    // No way to the top window.
  }
}
