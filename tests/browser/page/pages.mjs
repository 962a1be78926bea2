// Small test pages: a game canvas page, and a top page holding it in a same-origin frame.

// Records every pointer and mouse event its canvas receives in window.__events.
export const GAME_PAGE = `<!doctype html><html><body style="margin:0;overflow:hidden">
<canvas id="game" width="400" height="300" style="display:block;width:100vw;height:100vh"></canvas>
<script>
  window.__events = [];
  const c = document.getElementById('game');
  for (const type of ['pointermove','mousemove','pointerdown','mousedown','pointerup','mouseup','click','contextmenu']) {
    c.addEventListener(type, (e) => window.__events.push({ type, x: e.clientX, y: e.clientY, button: e.button, buttons: e.buttons, ownView: e.view === window, trusted: e.isTrusted }));
  }
</script></body></html>`;

export const FRAME_PAGE = `<!doctype html><html><body style="margin:0;background:#1e293b">
<iframe id="gf" src="/game.html" style="position:absolute;left:200px;top:100px;width:400px;height:300px;border:0"></iframe>
</body></html>`;

// The same frame, but the top page's own script touches the frame's first, empty document
// before the game page replaces it; that window, with what was set on it, passes to the game page.
export const TOUCHED_FRAME_PAGE = FRAME_PAGE.replace('</body>',
  `<script>document.getElementById('gf').contentWindow.__touched = 1;</script></body>`);

export const FRAME_LEFT = 200;
export const FRAME_TOP = 100;

// Waits until the frame's game page has run its own script.
export async function frameReady(page) {
  await page.waitForFunction(() => {
    const f = document.getElementById('gf');
    return !!(f && f.contentWindow && f.contentWindow.__events);
  });
  return page.frames().find((f) => f.url().endsWith('/game.html'));
}
