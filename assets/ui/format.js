// Pure text helpers shared by the tabs.

/** Host of a game address without a leading "www.", or "server" when it does not parse. */
export function hostLabel(gameUrl) {
  try {
    const host = new URL(String(gameUrl || '')).hostname;
    if (!host) return 'server';
    return host.replace(/^www\./i, '');
  } catch {
    return 'server';
  }
}

/** Gold with Vietnamese digit grouping (1.234.567). */
export function formatGold(n) {
  const v = Math.trunc(Number(n) || 0);
  const sign = v < 0 ? '-' : '';
  return sign + String(Math.abs(v)).replace(/\B(?=(\d{3})+(?!\d))/g, '.');
}

/** Name shown in account selectors, marked while its window runs or is open. */
export function selectorLabel(acc, worker) {
  if (worker?.open && worker.running) return `${acc.name} (Đang chạy)`;
  if (worker?.open) return `${acc.name} (Đang mở)`;
  return acc.name;
}

/** Avatar letter: the name's first character in upper case, "N" for an empty name. */
export function avatarLetter(name) {
  const first = Array.from(String(name || '').trim())[0];
  return first ? first.toUpperCase() : 'N';
}

/** Share code of an account: its record without the gold password, as compact JSON. */
export function shareCode(acc) {
  const copy = JSON.parse(JSON.stringify(acc));
  delete copy.goldPassword;
  return JSON.stringify(copy);
}

/** Appends one log entry, keeping the newest 1000 once the list passes 1200. */
export function appendLog(logs, entry) {
  logs.push(entry);
  if (logs.length > 1200) logs.splice(0, logs.length - 1000);
  return logs;
}

/**
 * True when a log entry's number jumps past the next one expected: the launcher numbers every
 * entry and sends each one, so a jump means the stream dropped messages. 0 means nothing seen yet.
 */
export function skipsLogs(lastSeq, entry) {
  const seq = Number(entry?.seq);
  return lastSeq > 0 && Number.isFinite(seq) && seq > lastSeq + 1;
}

/**
 * Adds the entries of a state document the page has not seen yet, oldest first. An empty
 * document list means the launcher holds none; a newest entry numbered below the last one seen
 * that the page does not hold as such means the launcher started over (an update restarts it).
 * Either way its list replaces the page's.
 */
export function mergeLogs(logs, docLogs, lastSeq) {
  const incoming = Array.isArray(docLogs) ? docLogs : [];
  if (!incoming.length) return [];
  const newest = incoming.at(-1);
  const known = logs.find((e) => e.seq === newest.seq);
  const sameRun = Number(newest.seq) >= lastSeq || (known && known.time === newest.time && known.message === newest.message);
  if (!sameRun) return incoming.slice();
  const seen = new Set(logs.map((e) => e.seq));
  const merged = logs.concat(incoming.filter((e) => !seen.has(e.seq)));
  merged.sort((a, b) => a.seq - b.seq);
  if (merged.length > 1200) merged.splice(0, merged.length - 1000);
  return merged;
}

/**
 * Opening mark of a technical log line (ids, states, versions, settings dumps). The line keeps
 * it through the worker's log, the relay and the event stream, so the page can tell it apart.
 */
export const TECH_LOG_MARK = '🔧';

// Area tags whose lines are diagnostics by nature, when they open the message.
const TECH_TAG = /^\s*(?:\S+\s+)?\[(?:Chẩn đoán|Khám phá NV)\]/u;

/**
 * True when a log message is a technical detail rather than words for the player: it opens with
 * the technical mark, or with a diagnostic area tag. A failure or stop (⛔, ❌) is always the
 * player's to see, whatever its tag.
 */
export function isTechnicalLog(message) {
  const m = String(message ?? '');
  if (m.trimStart().startsWith(TECH_LOG_MARK)) return true;
  if (/⛔|❌/.test(m)) return false;
  return TECH_TAG.test(m);
}

/** Footer hint for a new log entry, cut to 115 characters. */
export function logHint(entry) {
  return Array.from(`[${entry?.account ?? ''}] ${entry?.message ?? ''}`).slice(0, 115).join('');
}

/** Sidebar status pill from the accounts and worker statuses. */
export function sidebarStatus(accounts, workers) {
  const all = Object.values(workers || {});
  const openWorkers = all.filter((w) => w && w.open);
  const runningWorkers = openWorkers.filter((w) => w.running);
  if (openWorkers.length > 0) {
    return { live: true, text: `Hoạt động · ${openWorkers.length} cửa sổ (${runningWorkers.length} auto)` };
  }
  return { live: false, text: `Sẵn sàng · ${(accounts || []).length} tài khoản` };
}
