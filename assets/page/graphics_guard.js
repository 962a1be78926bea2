// Recovers from a black game canvas after the graphics context was lost: wait for the
// browser to restore it, else reload the page (the bot's reconnect logs back in), but never
// in the middle of a battle.
import { pageLog } from './bindings.js';
import { every } from './clock.js';
import { engineOf, reachableChildFrames, reachableDocument, readProp } from './frames.js';
import { installFrameRateLimiter } from './frame_rate.js';

const CHECK_MS = 30000;
const RECOVER_AFTER_MS = 5000;
const MIN_CANVAS_PX = 100;

function nudgeRepaint(rt) {
  for (const w of [rt.win, ...reachableChildFrames(rt.win)]) {
    try {
      const Ev = w.Event || rt.win.Event;
      w.dispatchEvent(new Ev('resize'));
    } catch {
      // Frame gone or refusing.
    }
    try {
      const director = engineOf(w) && engineOf(w).director;
      if (director && typeof director.resume === 'function') director.resume();
    } catch {
      // No engine here.
    }
  }
}

// Whether the character is in a battle, in this window or a reachable game frame.
export function inBattle(rt) {
  for (const w of [rt.win, ...reachableChildFrames(rt.win)]) {
    try {
      const mc = readProp(w, '__mc');
      if (mc && mc.flow && mc.flow.world && mc.flow.world.inBattle) return true;
    } catch {
      // Not readable: not a battle we know of.
    }
  }
  return false;
}

function scheduleRecovery(rt, reason) {
  if (rt.glRecoveryTimer !== null) return;
  rt.glLostAt = rt.clock.now();
  pageLog(rt, `⚠️ [Hiển thị] Phát hiện lỗi đồ họa WebGL (${reason}) gây đen màn hình -> thử khôi phục sau 5s...`);
  rt.glRecoveryTimer = rt.clock.setTimeout(() => {
    rt.glRecoveryTimer = null;
    if (rt.glLostAt === 0) return;
    // A reload now would throw the character out of the fight; a later check tries again.
    if (inBattle(rt)) return;
    pageLog(rt, '🔄 [Hiển thị] WebGL không tự phục hồi -> tự tải lại trang để hết đen màn (Auto-Reconnect sẽ tự vào lại game).');
    try {
      rt.win.location.reload();
    } catch {
      // Nothing more to try.
    }
  }, RECOVER_AFTER_MS);
}

function watchDocument(rt, doc) {
  if (!doc || doc.__veskGlWatched) return;
  doc.__veskGlWatched = true;
  doc.addEventListener('webglcontextlost', () => scheduleRecovery(rt, 'webglcontextlost'), true);
  doc.addEventListener('webglcontextrestored', () => {
    rt.glLostAt = 0;
    nudgeRepaint(rt);
    pageLog(rt, '✅ [Hiển thị] Đã tự khôi phục ngữ cảnh đồ họa WebGL!');
  }, true);
}

function lostCanvasIn(doc) {
  let canvases = [];
  try {
    canvases = Array.from(doc.querySelectorAll('canvas'));
  } catch {
    return false;
  }
  for (const c of canvases) {
    try {
      if (c.width < MIN_CANVAS_PX || c.height < MIN_CANVAS_PX) continue;
      const ctx = c.getContext('webgl2') || c.getContext('webgl') || c.getContext('experimental-webgl');
      if (ctx && typeof ctx.isContextLost === 'function' && ctx.isContextLost()) return true;
    } catch {
      // A canvas that refuses is skipped.
    }
  }
  return false;
}

function periodicCheck(rt) {
  const docs = [rt.win.document, ...reachableChildFrames(rt.win).map(reachableDocument)].filter(Boolean);
  for (const doc of docs) watchDocument(rt, doc);
  for (const doc of docs) {
    if (lostCanvasIn(doc)) {
      scheduleRecovery(rt, 'canvas isContextLost');
      return;
    }
  }
}

export function installGraphicsGuard(rt) {
  const { win } = rt;
  if (win.__veskWebGLGuard) return;
  win.__veskWebGLGuard = true;
  const nudge = () => nudgeRepaint(rt);
  installFrameRateLimiter(rt, { onFocus: nudge, onVisible: nudge });
  watchDocument(rt, win.document);
  rt.stops.push(every(rt.clock, CHECK_MS, () => periodicCheck(rt)));
}
