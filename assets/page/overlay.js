// The status pill, toasts and click ripples; drawn in the top document only.

export const RIPPLE_CAPTURE = '#22c55e';
export const RIPPLE_REPLAY = '#38bdf8';
const FONT = '"Segoe UI", system-ui, sans-serif';
const TOAST_MS = 2400;
const RIPPLE_MS = 380;

function applyStyle(el, style) {
  for (const [k, v] of Object.entries(style)) el.style[k] = v;
}

function overlayRoot(doc) {
  return doc.body || doc.documentElement || null;
}

// Text and border written only when they change, since this runs after every step.
export function updateOverlayPill(rt, running, phaseText) {
  if (!rt.isTop) return;
  try {
    const doc = rt.win.document;
    let pill = doc.getElementById('__vesk_vip_hud');
    if (!pill) {
      const root = overlayRoot(doc);
      if (!root) return;
      pill = doc.createElement('div');
      pill.id = '__vesk_vip_hud';
      applyStyle(pill, {
        position: 'fixed', left: '8px', bottom: '8px', zIndex: '2147483646',
        background: 'rgba(15,23,42,0.78)', backdropFilter: 'blur(6px)', webkitBackdropFilter: 'blur(6px)',
        color: '#f8fafc', font: `600 11px ${FONT}`, padding: '4px 10px', borderRadius: '999px',
        whiteSpace: 'nowrap', overflow: 'hidden', textOverflow: 'ellipsis', maxWidth: '460px',
        boxSizing: 'border-box', border: '1px solid rgba(148,163,184,0.4)', pointerEvents: 'none',
      });
      root.appendChild(pill);
    }
    const text = `${running ? '🟢' : '⚪'} Vesk VIP · ${phaseText || 'Sẵn sàng'}`;
    if (pill.textContent !== text) pill.textContent = text;
    const border = running ? 'rgba(34,197,94,0.7)' : 'rgba(148,163,184,0.4)';
    if (pill.__veskBorder !== border) {
      pill.__veskBorder = border;
      pill.style.borderColor = border;
    }
  } catch {
    // A page without a body yet: the next report tries again.
  }
}

export function showGameToast(rt, text) {
  if (!rt.isTop) return;
  try {
    const doc = rt.win.document;
    let toast = doc.getElementById('__vesk_vip_toast');
    if (!toast) {
      const root = overlayRoot(doc);
      if (!root) return;
      toast = doc.createElement('div');
      toast.id = '__vesk_vip_toast';
      applyStyle(toast, {
        position: 'fixed', top: '12px', right: '12px', zIndex: '2147483647',
        background: 'rgba(14,165,233,0.94)', color: '#ffffff', font: `600 12px ${FONT}`,
        padding: '7px 14px', borderRadius: '999px', boxShadow: '0 6px 18px rgba(2,6,23,0.35)',
        pointerEvents: 'none', opacity: '0', transition: 'opacity 0.25s ease', display: 'none',
      });
      root.appendChild(toast);
    }
    toast.textContent = String(text);
    toast.style.display = 'block';
    void toast.offsetWidth; // start the fade from the hidden state
    toast.style.opacity = '1';
    if (rt.toastTimer !== null) rt.clock.clearTimeout(rt.toastTimer);
    rt.toastTimer = rt.clock.setTimeout(() => {
      rt.toastTimer = null;
      toast.style.opacity = '0';
      toast.style.display = 'none';
    }, TOAST_MS);
  } catch {
    // Nothing to draw on.
  }
}

export function showClickRipple(rt, x, y, color = RIPPLE_REPLAY) {
  if (!rt.isTop) return;
  try {
    const doc = rt.win.document;
    const root = overlayRoot(doc);
    if (!root) return;
    const dot = doc.createElement('div');
    dot.className = '__vesk_vip_ripple';
    applyStyle(dot, {
      position: 'fixed', left: `${x - 9}px`, top: `${y - 9}px`, width: '18px', height: '18px',
      boxSizing: 'border-box', borderRadius: '50%', border: `2.5px solid ${color}`,
      background: `${color}33`, zIndex: '2147483647', pointerEvents: 'none',
      transform: 'scale(0.6)', opacity: '1', transition: 'transform 0.35s ease-out, opacity 0.35s ease-out',
    });
    root.appendChild(dot);
    void dot.offsetWidth;
    dot.style.transform = 'scale(2.1)';
    dot.style.opacity = '0';
    rt.clock.setTimeout(() => {
      try {
        dot.remove();
      } catch {
        // Already gone with the page.
      }
    }, RIPPLE_MS);
  } catch {
    // Nothing to draw on.
  }
}
