// Process figures read from /proc: the tree under a process, its proportional memory and the CPU
// time it used.
import fs from 'node:fs';
import path from 'node:path';

export const CLOCK_TICKS = 100; // USER_HZ on Linux

function readStat(pid) {
  try {
    const s = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    const rest = s.slice(s.lastIndexOf(')') + 2).split(' ');
    return { state: rest[0], ppid: Number(rest[1]), ticks: Number(rest[11]) + Number(rest[12]) };
  } catch {
    return null;
  }
}

/** Every live process under `root`, `root` itself first when `self`. */
export function tree(root, { self = true } = {}) {
  const children = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    const st = readStat(name);
    if (!st || st.state === 'Z') continue;
    if (!children.has(st.ppid)) children.set(st.ppid, []);
    children.get(st.ppid).push(Number(name));
  }
  const out = self ? [root] : [];
  const walk = (pid) => { for (const c of children.get(pid) || []) { out.push(c); walk(c); } };
  walk(root);
  return out;
}

/** PSS of one process in kB (0 once it is gone). */
export function pssKb(pid) {
  try {
    const text = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    return Number((/^Pss:\s+(\d+) kB/m.exec(text) || [])[1] || 0);
  } catch {
    return 0;
  }
}

/** CPU ticks (user + system) of one process so far. */
export function cpuTicks(pid) {
  return readStat(pid)?.ticks || 0;
}

/**
 * CPU ticks of a set of processes between two samples: processes seen in either sample, each
 * counted from its first sample (a process born in between from 0).
 */
export function ticksSample(pids) {
  return new Map(pids.map((p) => [p, cpuTicks(p)]));
}
export function ticksBetween(a, b) {
  let n = 0;
  for (const [pid, t] of b) n += Math.max(0, t - (a.get(pid) ?? 0));
  return n;
}

export function findBrowser() {
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    for (const dir of (process.env.PATH || '').split(':')) {
      const p = path.join(dir, name);
      try { fs.accessSync(p, fs.constants.X_OK); return p; } catch { /* next */ }
    }
  }
  return null;
}

export const quantile = (xs, q) => {
  if (!xs.length) return NaN;
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(q * s.length))];
};
