// Replay of the stored click points as synthetic events at the page, without the real pointer.
import { pageLog } from './bindings.js';
import { frameContentOffset, reachableDocument, viewportSize } from './frames.js';
import { RIPPLE_REPLAY, showClickRipple } from './overlay.js';

const MIN_WAIT_MS = 30;
const DEFAULT_WAIT_MS = 1000;
const MAX_LOOP_DELAY_MS = 250;

// One replay step per loop iteration; answers the delay the loop may sleep before the next.
export async function stepAutoclick(rt, task) {
  const points = task && task.autoclickPoints;
  if (!task || task.autoclickRunning !== true || !Array.isArray(points) || points.length === 0) return 1000;
  const now = rt.clock.now();
  if (now < rt.acNextAt) return Math.max(MIN_WAIT_MS, rt.acNextAt - now);
  if (!(rt.acIndex >= 0 && rt.acIndex < points.length)) rt.acIndex = 0;
  const point = points[rt.acIndex] || {};
  dispatchCanvasClick(rt, Number(point.xPct) || 0, Number(point.yPct) || 0, point.button);
  const wait = Math.max(MIN_WAIT_MS, Number(point.waitMs) || DEFAULT_WAIT_MS);
  rt.acNextAt = now + wait;
  rt.acIndex += 1;
  if (rt.acIndex >= points.length) {
    rt.acIndex = 0;
    rt.acCycle += 1;
    const repeat = task.autoclickRepeat;
    if (typeof repeat === 'number' && repeat > 0 && rt.acCycle >= repeat) {
      // Awaited so the worker has switched replay off before the next task is fetched.
      await pageLog(rt, `🖱 [Auto Click] Đã hoàn thành ${rt.acCycle} vòng click, tự động dừng.`, true);
      return 1000;
    }
  }
  return Math.min(wait, MAX_LOOP_DELAY_MS);
}

const isFrameElement = (el) => {
  const tag = el && typeof el.tagName === 'string' ? el.tagName.toUpperCase() : '';
  return tag === 'IFRAME' || tag === 'FRAME';
};

function firstCanvasOrBody(doc) {
  try {
    return doc.querySelector('canvas') || doc.body || null;
  } catch {
    return null;
  }
}

// Clicks at (xPct, yPct) of the window: the element there, inside a reachable frame when the
// point falls on one, gets the pointer and mouse events a real click would produce.
export function dispatchCanvasClick(rt, xPct, yPct, button) {
  const { win } = rt;
  try {
    const size = viewportSize(win);
    const x = Math.round((size.w * xPct) / 100);
    const y = Math.round((size.h * yPct) / 100);
    showClickRipple(rt, x, y, RIPPLE_REPLAY);

    const doc = win.document;
    let view = win;
    let lx = x;
    let ly = y;
    let target = doc.elementFromPoint ? doc.elementFromPoint(x, y) : null;
    if (target && isFrameElement(target)) {
      let fwin = null;
      try {
        fwin = target.contentWindow;
      } catch {
        fwin = null;
      }
      const fdoc = fwin ? reachableDocument(fwin) : null;
      if (fdoc) {
        const off = frameContentOffset(target);
        lx = Math.round(x - off.x);
        ly = Math.round(y - off.y);
        target = (fdoc.elementFromPoint && fdoc.elementFromPoint(lx, ly)) || firstCanvasOrBody(fdoc);
        view = fwin;
      }
    }
    if (!target) target = firstCanvasOrBody(doc);
    if (!target) return;

    const right = String(button ?? '').toLowerCase() === 'right';
    const base = {
      bubbles: true, cancelable: true, view,
      clientX: lx, clientY: ly, screenX: lx, screenY: ly,
      button: right ? 2 : 0, buttons: right ? 2 : 1,
    };
    const PointerEv = view.PointerEvent;
    const MouseEv = view.MouseEvent;
    const pointer = (type, extra) => {
      if (typeof PointerEv !== 'function') return;
      target.dispatchEvent(new PointerEv(type, { ...base, pointerId: 1, pointerType: 'mouse', ...extra }));
    };
    const mouse = (type, extra) => target.dispatchEvent(new MouseEv(type, { ...base, ...extra }));

    pointer('pointermove', { buttons: 0 });
    mouse('mousemove', { buttons: 0 });
    pointer('pointerdown', { isPrimary: true });
    mouse('mousedown', {});
    pointer('pointerup', { buttons: 0, isPrimary: true });
    mouse('mouseup', { buttons: 0 });
    if (right) mouse('contextmenu', {});
    else mouse('click', { buttons: 0 });
  } catch {
    // A click that cannot be made is skipped silently.
  }
}
