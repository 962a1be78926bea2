// A small stand-in for a browser window and document, enough for the runner's control logic
// on virtual time. Real pages are covered by the browser tests.

export class FakeMouseEvent extends Event {
  constructor(type, init = {}) {
    super(type, init);
    for (const k of ['view', 'clientX', 'clientY', 'screenX', 'screenY', 'button', 'buttons', 'pointerId', 'pointerType', 'isPrimary']) {
      if (k in init) Object.defineProperty(this, k, { value: init[k] });
    }
  }
}
export class FakePointerEvent extends FakeMouseEvent {}

class FakeElement extends EventTarget {
  constructor(doc, tag) {
    super();
    this.ownerDocument = doc;
    this.tagName = tag.toUpperCase();
    this.style = {};
    this.id = '';
    this.textContent = '';
    this.events = [];
    this.offsetWidth = 0;
  }
  dispatchEvent(ev) {
    this.events.push(ev);
    return super.dispatchEvent(ev);
  }
  remove() {
    const list = this.ownerDocument.body.children;
    const i = list.indexOf(this);
    if (i >= 0) list.splice(i, 1);
  }
}

class FakeDocument extends EventTarget {
  constructor() {
    super();
    this.readyState = 'complete';
    this.hidden = false;
    this.visibilityState = 'visible';
    this.focused = true;
    this.canvas = null;
    this.body = { children: [], appendChild: (el) => { this.body.children.push(el); return el; } };
    this.documentElement = this.body;
  }
  hasFocus() { return this.focused; }
  createElement(tag) { return new FakeElement(this, tag); }
  getElementById(id) { return this.body.children.find((el) => el.id === id) || null; }
  querySelector(sel) { return sel === 'canvas' ? this.canvas : null; }
  querySelectorAll(sel) { return sel === 'canvas' && this.canvas ? [this.canvas] : []; }
  elementFromPoint() { return this.canvas; }
  addCanvas() { this.canvas = this.createElement('canvas'); return this.canvas; }
}

function fakeStorage() {
  const data = new Map();
  return { data, clear: () => data.clear(), setItem: (k, v) => data.set(k, String(v)), getItem: (k) => data.get(k) ?? null };
}

// A window; parent null makes it a top window. crossOrigin makes its parent refuse access.
export function createFakeWindow({ parent = null, crossOrigin = false, width = 1000, height = 500 } = {}) {
  const win = new EventTarget();
  win.document = new FakeDocument();
  win.innerWidth = width;
  win.innerHeight = height;
  win.frameList = [];
  win.frames = win.frameList;
  win.reloads = 0;
  win.location = { reload: () => { win.reloads += 1; } };
  win.localStorage = fakeStorage();
  win.sessionStorage = fakeStorage();
  win.Event = Event;
  win.MouseEvent = FakeMouseEvent;
  win.PointerEvent = FakePointerEvent;
  win.posted = [];
  win.postMessage = (data) => win.posted.push(data);
  if (!parent) {
    win.top = win;
    win.parent = win;
  } else {
    // A cross-origin frame is seen from its parent only as an opaque window.
    win.opaque = new Proxy({}, { get(_, k) { if (k === 'postMessage') return win.postMessage; throw new Error('SecurityError'); } });
    parent.frameList.push(crossOrigin ? win.opaque : win);
    win.parent = parent;
    if (crossOrigin) {
      Object.defineProperty(win, 'top', { get: () => new Proxy({}, { get() { throw new Error('SecurityError'); } }) });
    } else {
      win.top = parent.top;
    }
  }
  return win;
}

// Worker bindings that record every call; the task is what the test sets.
export function installFakeBindings(win, clock, { task = null } = {}) {
  const worker = {
    task,
    fetches: [],
    reports: [],
    logs: [],
    captures: [],
    saves: [],
  };
  win.__veskGetWorkerTask = async () => {
    worker.fetches.push(clock.now());
    if (typeof worker.task === 'function') return worker.task();
    const t = worker.task;
    if (!t) return null;
    const out = structuredClone(t);
    if (worker.task && typeof worker.task === 'object') worker.task.actions = null;
    return out;
  };
  win.__veskReportStep = async (text) => { worker.reports.push(JSON.parse(text)); };
  win.__veskAutoclickLog = async (line, stop) => {
    worker.logs.push(line);
    if (stop && worker.task && typeof worker.task === 'object') worker.task.autoclickRunning = false;
  };
  win.__veskCaptureF2 = async (x, y) => { worker.captures.push([x, y]); };
  win.__veskSaveExport = async (kind, content) => { worker.saves.push({ kind, content }); return `/exports/${kind}.json`; };
  win.__veskToggleAutoclick = async () => ({ running: true, count: 1, message: 'toggled' });
  win.__veskClearAutoclick = async () => ({ cleared: 3 });
  return worker;
}

// A bot with the step lock of the real one: a second step while one runs is skipped, and a
// step frees the lock only if its generation is still current. stepMs(n) is the n-th step's
// duration; result(n) its record.
export function placeholderBot(clock, { stepMs = () => 0, result = () => ({ inWorld: true, phase: 'ok', activeTask: 'bounty', logs: [] }) } = {}) {
  const bot = {
    __v: 211,
    busy: false,
    busySince: 0,
    busyGeneration: 0,
    bodies: 0,
    running: 0,
    maxRunning: 0,
    calls: [],
    async step(cfg) {
      bot.calls.push({ at: clock.now(), cfg });
      if (bot.busy) return { skipped: true, busyForMs: clock.now() - bot.busySince, logs: [] };
      bot.busy = true;
      bot.busySince = clock.now();
      const gen = ++bot.busyGeneration;
      const n = ++bot.bodies;
      bot.running += 1;
      bot.maxRunning = Math.max(bot.maxRunning, bot.running);
      try {
        const ms = stepMs(n);
        if (ms > 0) await clock.sleep(ms);
        return result(n);
      } finally {
        bot.running -= 1;
        if (bot.busyGeneration === gen) {
          bot.busy = false;
          bot.busySince = 0;
        }
      }
    },
    // Lock releases done by someone other than the step itself.
    forcedReleases: () => bot.busyGeneration - bot.bodies,
  };
  return bot;
}
