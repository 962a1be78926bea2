// The set-up script against a stand-in apt-get: it waits out another install's lock, and every
// failure ends with one line naming the step and how to retry.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
const LOCKED = 'E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)';

/** Runs scripts/setup.sh with every package missing and apt-get answering `answers` in turn. */
function runSetup(answers, { lockWait = 30 } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vesk-setup-'));
  try {
    fs.writeFileSync(path.join(dir, 'answers'), answers.map((a) => `${a.rc} ${a.text}`).join('\n') + '\n');
    // Each call takes the next answer; the last one repeats.
    fs.writeFileSync(path.join(dir, 'apt-get'), `#!/bin/bash
d=${JSON.stringify(dir)}
n=$(cat "$d/calls" 2>/dev/null || echo 0); echo $((n + 1)) > "$d/calls"; echo "$*" >> "$d/args"
total=$(wc -l < "$d/answers"); i=$((n + 1)); [ "$i" -gt "$total" ] && i=$total
line=$(sed -n "\${i}p" "$d/answers"); echo "\${line#* }" >&2; exit "\${line%% *}"
`, { mode: 0o755 });
    fs.writeFileSync(path.join(dir, 'dpkg-query'), '#!/bin/sh\nexit 1\n', { mode: 0o755 });
    const r = spawnSync('bash', [path.join(ROOT, 'scripts/setup.sh')], {
      env: { ...process.env, PATH: `${dir}:${process.env.PATH}`, VESK_APT_GET: path.join(dir, 'apt-get'), VESK_APT_LOCK_WAIT: String(lockWait), VESK_APT_LOCK_POLL: '1' },
      encoding: 'utf8',
      timeout: 60_000,
    });
    const calls = fs.readFileSync(path.join(dir, 'args'), 'utf8').trim().split('\n');
    return { ...r, calls, lines: `${r.stdout}${r.stderr}`.trim().split('\n') };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

const ok = { rc: 0, text: '' };
const locked = { rc: 100, text: LOCKED };

test('a lock held by another install is waited for, said once, and the set-up goes on', { skip: process.getuid?.() !== 0 && 'needs root (else it asks sudo)' }, () => {
  const r = runSetup([locked, locked, ok, locked, ok]);
  assert.equal(r.status, 0, r.lines.join('\n'));
  assert.deepEqual(r.calls.map((c) => c.split(' ')[0]), ['update', 'update', 'update', 'install', 'install']);
  const waits = r.lines.filter((l) => l.startsWith('setup: another package install is running; waiting'));
  assert.equal(waits.length, 2, 'once for each step that had to wait');
  assert.ok(!r.lines.some((l) => l.includes('Could not get lock')), 'the lock message itself is not shown');
});

const failures = [
  { name: 'a lock that is never released ends the wait', answers: [locked], lockWait: 2,
    last: /^setup: failed while updating the package lists \(apt-get update\); another package install still holds the lock; let it finish, then run 'make setup' again\.$/ },
  { name: 'an install that fails names the install step', answers: [ok, { rc: 100, text: 'E: Unable to locate package nope' }],
    last: /^setup: failed while installing .*fonts-noto-color-emoji.* \(apt-get install\); then run 'make setup' again\.$/ },
];
for (const c of failures) {
  test(c.name, { skip: process.getuid?.() !== 0 && 'needs root (else it asks sudo)' }, () => {
    const r = runSetup(c.answers, { lockWait: c.lockWait });
    assert.notEqual(r.status, 0);
    assert.match(r.lines.at(-1), c.last, r.lines.join('\n'));
  });
}
