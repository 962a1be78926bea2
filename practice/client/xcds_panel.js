// The match-board event's panel "PANEL_XIAOCHUSDASAI_ACTIVITY": a controller with its window
// (`win.visible`) and `showPanel()`, and the live board view `ws.xcdsPanel()` with `board`,
// `playing` and `paintBoard()`. A paint while the view still plays its own animation is
// ignored; every paint keeps a copy of the cells it drew, beside the last board the server
// pushed, so a test can see what the panel showed. The knob `xcdsPanel` 0 leaves the panel
// out, 2 makes it throw on every call.

export const XCDS_PANEL = 'PANEL_XIAOCHUSDASAI_ACTIVITY';

export function installXcdsPanel(ws, { cfg, changed, panels }) {
  const mode = Number(cfg.xcdsPanel) || 0;
  if (mode <= 0) return null;
  const broken = mode === 2;
  const { vm, game } = ws;
  const panel = vm.open(XCDS_PANEL);
  panel.visible = false;
  const win = { visible: false };
  const view = {
    win,
    board: null,
    playing: true,
    paints: [],
    ignored: 0,
    lastPushed: null,
    paintBoard() {
      if (broken) throw new Error('xcds panel broken');
      if (!win.visible || view.playing || !Array.isArray(view.board)) { view.ignored++; return false; }
      view.paints.push(view.board.map((c) => (c ? { ...c } : null)));
      changed();
      return true;
    },
  };
  const controller = {
    win,
    shows: 0,
    showPanel() {
      if (broken) throw new Error('xcds panel broken');
      controller.shows++;
      win.visible = true;
      panel.visible = true;
      changed();
    },
    hidePanel() { win.visible = false; panel.visible = false; changed(); },
  };
  panel.controller = controller;
  panel.close = () => controller.hidePanel();
  panel.onHide = () => { win.visible = false; };
  ws.xcdsPanel = () => view;
  // The panel plays the server's explosion steps by itself while it is open.
  game.net.onPush('onXCDSMoveBox', ([rec]) => {
    const last = rec?.steps?.at?.(-1);
    if (last?.data) view.lastPushed = last.data.map((c) => (c ? { ...c } : null));
    if (win.visible && rec?.steps?.length) view.playing = true;
  });
  const hideAll = vm.hideAll.bind(vm);
  vm.hideAll = () => { hideAll(); win.visible = false; panel.visible = false; panels.set(panel.id, panel); };
  return view;
}
