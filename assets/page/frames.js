// Window and frame helpers. Every access to another window is guarded: a cross-origin frame
// refuses most property reads, and that refusal must only ever mean "not reachable".

// Whether win is the top window; false when the browser refuses the check.
export function isTopWindow(win) {
  try {
    return win.top === win;
  } catch {
    return false;
  }
}

// The document of another window, or null when it cannot be reached.
export function reachableDocument(w) {
  try {
    const doc = w && w.document;
    return doc || null;
  } catch {
    return null;
  }
}

// The direct child frames' windows of win (reachable or not).
export function childFrameWindows(win) {
  const out = [];
  try {
    const n = win.frames ? win.frames.length : 0;
    for (let i = 0; i < n; i++) {
      const w = win.frames[i];
      if (w) out.push(w);
    }
  } catch {
    // No frame list: treat as none.
  }
  return out;
}

// The direct child frames whose documents this window can reach.
export function reachableChildFrames(win) {
  return childFrameWindows(win).filter((w) => reachableDocument(w) !== null);
}

// Reads a property of another window; undefined when refused.
export function readProp(w, name) {
  try {
    return w[name];
  } catch {
    return undefined;
  }
}

export function documentHasCanvas(w) {
  const doc = reachableDocument(w);
  if (!doc) return false;
  try {
    return !!doc.querySelector('canvas');
  } catch {
    return false;
  }
}

// The window whose __bountyBot the loop drives, or null.
export function resolveTargetBotWindow(win) {
  if (readProp(win, '__mc') && readProp(win, '__bountyBot')) return win;
  for (const w of childFrameWindows(win)) {
    if (reachableDocument(w) === null) continue;
    if ((readProp(w, '__mc') || documentHasCanvas(w)) && readProp(w, '__bountyBot')) return w;
  }
  if (isTopWindow(win) && readProp(win, '__bountyBot')) return win;
  if (documentHasCanvas(win) && readProp(win, '__bountyBot')) return win;
  return null;
}

// Whether the top document's runner drives this frame's bot: it does so for its direct
// child frames that it can reach. Only a frame outside that reach runs a loop of its own.
export function topReachesFrame(win) {
  try {
    if (win.parent !== win.top) return false;
    return !!win.top.document;
  } catch {
    return false;
  }
}

// Whether source is the window of one of win's frames, at any depth. Frame messages are
// trusted only from there.
export function isOwnFrameSource(win, source, depth = 4) {
  if (!source || depth <= 0) return false;
  for (const w of childFrameWindows(win)) {
    if (w === source) return true;
    if (isOwnFrameSource(w, source, depth - 1)) return true;
  }
  return false;
}

// Where a frame's viewport begins inside its parent's viewport: the element's box plus its
// border, so that a point converted up and back down lands on the same pixel.
export function frameContentOffset(el) {
  try {
    const r = el.getBoundingClientRect();
    return { x: r.left + (el.clientLeft || 0), y: r.top + (el.clientTop || 0) };
  } catch {
    return { x: 0, y: 0 };
  }
}

// The viewport size of w: its window size, else 1280 x 800, at least 1.
export function viewportSize(w) {
  let width = 0;
  let height = 0;
  try {
    width = Number(w.innerWidth) || 0;
    height = Number(w.innerHeight) || 0;
  } catch {
    // Refused: use the defaults.
  }
  return { w: Math.max(1, width || 1280), h: Math.max(1, height || 800) };
}

// The game engine object of w: cc, else __mc.cc.
export function engineOf(w) {
  const cc = readProp(w, 'cc');
  if (cc) return cc;
  const mc = readProp(w, '__mc');
  try {
    return (mc && mc.cc) || null;
  } catch {
    return null;
  }
}
