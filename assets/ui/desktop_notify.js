// Desktop notifications shown by this window for what the launcher decided to tell (a queue or
// batch finished, a stuck job, a failed login, the gold limit). The launcher makes the decision
// and its 15-minute gap; this page only shows each entry once: live ones from the event stream,
// missed ones from the state's recent list, never one from before this page first read it.
import { state } from './state.js';
import { esc } from './escape.js';
import { $, setText, setHint } from './dom.js';
import { apiPost } from './api.js';
import { switchTab } from './ui_hooks.js';

/** The kinds, in the dialog's order: the switch's label and the notification's title. */
export const DESKTOP_EVENTS = [
  { event: 'queue_done', label: 'Hàng đợi đã chạy xong', title: '✅ Hàng đợi đã xong' },
  { event: 'batch_done', label: 'Xoay vòng nick phụ đã xong', title: '🏁 Xoay vòng nick phụ đã xong' },
  { event: 'stuck', label: 'Việc bị dừng vì đứng yên', title: '⛔ Việc bị dừng vì đứng yên' },
  { event: 'login_failed', label: 'Tự đăng nhập thất bại', title: '🔐 Tự đăng nhập thất bại' },
  { event: 'gold_limit', label: 'Tiêu vàng chạm giới hạn', title: '💰 Tiêu vàng chạm giới hạn' },
];

const DENIED_HINT = 'Cửa sổ này đang bị chặn hiện thông báo. Hãy cho phép thông báo cho Vesk VIP trong cài đặt trang rồi bật lại.';
const ASK_AGAIN_HINT = 'Cửa sổ launcher lần này chưa được phép hiện thông báo.';
const UNSUPPORTED_HINT = 'Cửa sổ này không hiện được thông báo trên màn hình.';
const FOOTER_ASK_AGAIN = '🔔 Thông báo trên màn hình chưa hiện được: mở "🔔 Thông báo" và bấm "Cho phép thông báo".';

// What this page has taken: the launcher run the ids belong to, every id up to `floor`, and the
// ids above it (two entries of one poll pass can reach the stream in either order); and whether
// it has told the user that this window may not show notifications yet.
const shown = { run: null, floor: 0, ids: new Set(), toldAskAgain: false };

function titleOf(entry) {
  const kind = DESKTOP_EVENTS.find((k) => k.event === entry.event);
  return `${kind ? kind.title : '🔔 Vesk VIP'} · ${entry.account || entry.accountId || ''}`;
}

/** Brings this window forward on the account the entry is about (the batch panel for the batch). */
export function showAccountOf(entry) {
  window.focus();
  // The window's own host brings it forward even from behind other programs.
  apiPost('/api/focus_launcher');
  const acc = state.accounts.find((a) => a.id === entry.accountId);
  if (acc) state.selectedAccId = acc.id;
  else if (entry.event === 'batch_done' || entry.accountId === 'batch') state.batchOpen = true;
  switchTab('accounts');
  const target = acc
    ? [...document.querySelectorAll('.acc-card')].find((el) => el.dataset.id === acc.id)
    : $('batchPanel');
  target?.scrollIntoView({ block: 'center' });
}

function raise(entry) {
  if (typeof Notification !== 'function') return;
  if (Notification.permission !== 'granted') {
    // The launcher's address (its port) changes from run to run, and a browser keeps a grant per
    // address: a switch turned on in an earlier run needs one more click in this one.
    if (Notification.permission === 'default' && !shown.toldAskAgain) {
      shown.toldAskAgain = true;
      setHint(FOOTER_ASK_AGAIN);
    }
    return;
  }
  try {
    // The tag joins the same entry shown by two windows of the launcher into one.
    const n = new Notification(titleOf(entry), { body: entry.text || '', tag: `vesk-${entry.run}-${entry.id}`, icon: 'icon.png' });
    n.onclick = () => {
      showAccountOf(entry);
      n.close();
    };
  } catch {
    // A window that cannot show notifications keeps working without them.
  }
}

function take(entries) {
  for (const e of entries) {
    const id = Number(e?.id);
    if (!Number.isFinite(id) || id <= shown.floor || shown.ids.has(id)) continue;
    shown.ids.add(id);
    raise(e);
  }
}

function startRun(run, recent) {
  shown.run = run ?? null;
  shown.floor = recent.reduce((max, e) => Math.max(max, Number(e?.id) || 0), 0);
  shown.ids.clear();
}

/**
 * The state's notification member. The first read, and the first of another launcher run,
 * only marks what is there as seen; later reads show what the stream missed.
 */
export function adoptNotifyState(notify) {
  if (!notify || typeof notify !== 'object') return;
  const recent = Array.isArray(notify.recent) ? notify.recent : [];
  if (notify.run !== shown.run) {
    startRun(notify.run, recent);
    return;
  }
  take(recent);
  // What left the launcher's list cannot come back: the ids below it need no memory.
  const oldest = recent.reduce((min, e) => Math.min(min, Number(e?.id) || Infinity), Infinity);
  if (Number.isFinite(oldest) && oldest - 1 > shown.floor) {
    shown.floor = oldest - 1;
    for (const id of shown.ids) if (id <= shown.floor) shown.ids.delete(id);
  }
}

/** A "notify" message of the event stream: one entry, live. */
export function onNotifyEvent(entry) {
  if (!entry || typeof entry !== 'object') return;
  // Before the first state read nothing is shown; that read takes the entry as seen.
  if (shown.run === null) return;
  // A new launcher run whose state this page has not read yet: its ids start over.
  if (entry.run !== shown.run) startRun(entry.run, []);
  take([entry]);
}

/** The dialog's section: one switch per kind and the hint line. */
export function desktopSectionHtml(switches = {}) {
  const rows = DESKTOP_EVENTS.map((k) => `<label class="notify-switch"><input type="checkbox" data-desktop-event="${esc(k.event)}"${switches[k.event] ? ' checked' : ''}> ${esc(k.label)}</label>`).join('');
  return '<div class="notify-desktop"><div class="notify-desktop-title">🖥 Thông báo trên màn hình</div>'
    + '<div class="muted small">Cửa sổ launcher hiện thông báo; bấm vào thông báo để mở đúng tài khoản. Mỗi loại tối đa 1 lần / 15 phút cho mỗi tài khoản. Bật/tắt được lưu ngay.</div>'
    + `<div class="notify-switches">${rows}</div>`
    + '<div class="notify-hint-row"><span id="notifyDesktopHint" class="notify-hint small" role="status"></span>'
    + '<button id="notifyDesktopAllow" class="btn btn-blue btn-sm" type="button" hidden>Cho phép thông báo</button></div></div>';
}

function hint(text) {
  setText($('notifyDesktopHint'), text);
}

async function save(box, on) {
  const res = await apiPost('/api/notify/desktop', { desktop: { [box.dataset.desktopEvent]: on } });
  if (!res || !res.ok) {
    box.checked = !on;
    hint(`❌ ${(res && res.error) || 'Không lưu được.'}`);
  }
}

function onSwitch(box) {
  if (!box.checked) {
    save(box, false);
    return;
  }
  if (typeof Notification !== 'function') {
    box.checked = false;
    hint(UNSUPPORTED_HINT);
    return;
  }
  // Asked only here, on the click that turns a switch on: a prompt out of the blue gets refused.
  const asked = Notification.permission === 'granted' ? Promise.resolve('granted') : Notification.requestPermission();
  Promise.resolve(asked).catch(() => 'denied').then((permission) => {
    if (permission !== 'granted') {
      box.checked = false;
      // A prompt closed without an answer can be asked again; a refusal only in the settings.
      hint(permission === 'default' ? ASK_AGAIN_HINT : DENIED_HINT);
      return;
    }
    hint('');
    const allow = $('notifyDesktopAllow');
    if (allow) allow.hidden = true;
    save(box, true);
  });
}

function askAgain(allow) {
  Promise.resolve(Notification.requestPermission()).catch(() => 'denied').then((permission) => {
    allow.hidden = permission !== 'default';
    hint(permission === 'granted' ? '✅ Đã cho phép thông báo trên màn hình.' : permission === 'denied' ? DENIED_HINT : ASK_AGAIN_HINT);
  });
}

/** Wires the switches of the open dialog. */
export function wireDesktopSection() {
  const boxes = document.querySelectorAll('[data-desktop-event]');
  for (const box of boxes) box.addEventListener('change', () => onSwitch(box));
  const allow = $('notifyDesktopAllow');
  allow?.addEventListener('click', () => askAgain(allow));
  // A switch left on in a window that may not show notifications says so.
  const anyOn = [...boxes].some((b) => b.checked);
  if (!anyOn || typeof Notification !== 'function') return;
  if (Notification.permission === 'denied') hint(DENIED_HINT);
  if (Notification.permission === 'default') {
    hint(ASK_AGAIN_HINT);
    if (allow) allow.hidden = false;
  }
}
