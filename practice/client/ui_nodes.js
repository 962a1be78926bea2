// Scene-graph nodes and popup hosts. Popups are nodes with label components, so the texts
// on screen can be read from the node tree as well as from `screens.popups`.

/** 1000 → "1.000", the game's way of writing amounts. */
export function groupDigits(n) {
  return String(Math.round(n)).replace(/\B(?=(\d{3})+(?!\d))/g, '.');
}

/** A node with a name, children and label components. */
export function createNode(name, text) {
  const node = {
    name,
    active: true,
    parent: null,
    children: [],
    _components: text == null ? [] : [{ string: String(text), constructor: { name: 'Label' } }],
    addChild(child) {
      child.parent = node;
      node.children.push(child);
      return child;
    },
    removeFromParent() {
      if (!node.parent) return;
      node.parent.children = node.parent.children.filter((c) => c !== node);
      node.parent = null;
    },
    destroy() {
      node.removeFromParent();
      node.destroyed = true;
      node.onDestroy?.();
    },
    setText(t) {
      if (node._components[0]) node._components[0].string = String(t);
      else node._components.push({ string: String(t), constructor: { name: 'Label' } });
    },
  };
  return node;
}

/**
 * A popup host: `info`, `confirm`, `confirmHtml` show boxes under `layer`; each box is also
 * listed in `popups` (an array of { name, text, buttons, press(button) }).
 */
export function createAlertHost(popups, { onChange } = {}) {
  const layer = createNode('AlertLayer');
  const host = {
    layer,
    root: layer,
    view: layer,
    boxes: [],
    info(text, cb) {
      return open('alert', text, { ok: cb }, ['ok']);
    },
    confirm(text, yes, no) {
      return open('confirm', text, { yes, no }, ['yes', 'no']);
    },
    confirmHtml(html, yes, no) {
      return open('confirm', String(html), { yes, no }, ['yes', 'no'], true);
    },
    hide() {
      for (const b of host.boxes.slice()) b.dismiss();
    },
    close() {
      host.hide();
    },
  };

  function open(name, text, callbacks, buttons, html = false) {
    const plain = html ? String(text).replace(/<[^>]*>/g, '') : String(text ?? '');
    const node = layer.addChild(createNode(name === 'alert' ? 'AlertBox' : 'ConfirmBox', plain));
    const box = {
      name, text: plain, html: html ? String(text) : '', buttons, node,
      // Presses a button: the box closes, then its callback runs.
      press(button) {
        if (!host.boxes.includes(box)) return false;
        remove();
        const cb = callbacks[button];
        if (typeof cb === 'function') cb('');
        return true;
      },
      // Closes the box without running any callback.
      dismiss() {
        remove();
      },
    };
    const remove = () => {
      host.boxes = host.boxes.filter((b) => b !== box);
      const i = popups.indexOf(box);
      if (i >= 0) popups.splice(i, 1);
      if (!node.destroyed) { node.onDestroy = null; node.destroy(); }
      onChange?.();
    };
    node.onDestroy = () => { node.onDestroy = null; remove(); };
    // A box node switched off is hidden like any node of the game: it leaves the box list, so
    // the screen and `screens.popups` show only what is still up. No callback runs.
    let active = true;
    Object.defineProperty(node, 'active', {
      enumerable: true,
      get: () => active,
      set(v) {
        active = Boolean(v);
        if (!active && host.boxes.includes(box)) remove();
      },
    });
    host.boxes.push(box);
    popups.push(box);
    onChange?.();
    return box;
  }
  return host;
}
