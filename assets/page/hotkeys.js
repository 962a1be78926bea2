// F2 stores the mouse point, F3 starts or stops replay, F1 clears the points. Every document
// listens; frames forward the key to the top window, which alone talks to the worker.
import { HOTKEY_LIMIT_MS, callBinding, getBinding } from './bindings.js';
import { isOwnFrameSource, readProp, viewportSize } from './frames.js';
import { RIPPLE_CAPTURE, showClickRipple, showGameToast } from './overlay.js';

export const HOTKEY_DEBOUNCE_MS = 220;
const KEYS = { F1: 'F1', F2: 'F2', F3: 'F3' };
const KEY_CODES = { 112: 'F1', 113: 'F2', 114: 'F3' };

// "F1", "F2", "F3" or null for any other key.
export function hotkeyKind(ev) {
  if (!ev) return null;
  return KEYS[ev.key] || KEYS[ev.code] || KEY_CODES[ev.keyCode] || KEY_CODES[ev.which] || null;
}

export function installHotkeys(rt) {
  const { win } = rt;
  if (win.__veskHotkeys) return;
  win.__veskHotkeys = true;

  const onKey = (ev) => {
    const kind = hotkeyKind(ev);
    if (!kind) return;
    try {
      ev.preventDefault();
      ev.stopPropagation();
    } catch {
      // Synthetic event without these: still a hotkey.
    }
    triggerHotkey(rt, kind);
  };
  win.addEventListener('keydown', onKey, true);
  win.document.addEventListener('keydown', onKey, true);

  if (rt.isTop) {
    win.addEventListener('message', (ev) => {
      const msg = ev && ev.data;
      if (!msg || typeof msg !== 'object' || msg.__veskMsg !== 'hotkey') return;
      if (!isOwnFrameSource(win, ev.source)) return;
      if (!KEYS[msg.kind]) return;
      const mouse = msg.mouse && typeof msg.mouse === 'object' ? msg.mouse : null;
      handleHotkey(rt, msg.kind, readProp(win, '__veskMouse') || mouse);
    });
  }
}

// One key press counts once: a trigger within 220 ms of the last accepted one is dropped.
export function triggerHotkey(rt, kind) {
  const now = rt.clock.now();
  if (now - rt.lastHotkeyAt < HOTKEY_DEBOUNCE_MS) return null;
  rt.lastHotkeyAt = now;
  if (rt.isTop) return handleHotkey(rt, kind, readProp(rt.win, '__veskMouse'));
  try {
    const mouse = readProp(rt.win, '__veskMouse') || null;
    rt.win.top.postMessage({ __veskMsg: 'hotkey', kind, mouse }, '*');
  } catch {
    // No way to the top window.
  }
  return null;
}

// The point of an F2 press in top-window percentages; the centre before any mouse move.
export function capturePercent(rt, mouse) {
  const size = viewportSize(rt.win);
  const pct = (key, pos, dim, fallbackDim) => {
    if (!mouse) return 50;
    if (typeof mouse[key] === 'number') return mouse[key];
    const d = Number(mouse[dim]) || size[dim] || fallbackDim;
    return ((Number(mouse[pos]) || 0) / Math.max(1, d)) * 100;
  };
  return { xPct: pct('xPct', 'x', 'w', 1280), yPct: pct('yPct', 'y', 'h', 800) };
}

export async function handleHotkey(rt, kind, mouse) {
  const { win } = rt;
  try {
    if (kind === 'F2') {
      if (!getBinding(win, '__veskCaptureF2')) return;
      const { xPct, yPct } = capturePercent(rt, mouse);
      const size = viewportSize(win);
      showClickRipple(rt, Math.round((size.w * xPct) / 100), Math.round((size.h * yPct) / 100), RIPPLE_CAPTURE);
      await callBinding(rt, '__veskCaptureF2', [xPct, yPct], HOTKEY_LIMIT_MS);
      showGameToast(rt, `🎯 Đã lưu điểm F2 (${xPct.toFixed(1)}%, ${yPct.toFixed(1)}%) — riêng cửa sổ này`);
    } else if (kind === 'F3') {
      if (!getBinding(win, '__veskToggleAutoclick')) return;
      const answer = await callBinding(rt, '__veskToggleAutoclick', [], HOTKEY_LIMIT_MS);
      if (answer && answer.message) showGameToast(rt, String(answer.message));
    } else if (kind === 'F1') {
      if (!getBinding(win, '__veskClearAutoclick')) return;
      const answer = await callBinding(rt, '__veskClearAutoclick', [], HOTKEY_LIMIT_MS);
      const n = answer && Number.isFinite(Number(answer.cleared)) ? Number(answer.cleared) : 0;
      showGameToast(rt, `🗑 Đã xóa hết ${n} điểm Auto Click của cửa sổ này (F1)`);
    }
  } catch {
    // A hotkey never breaks the page.
  }
}
