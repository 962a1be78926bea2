// Which entries the page shows as desktop notifications, from state reads and stream messages:
// never one from before its first read or from before another launcher run, never one twice.
import { test } from 'node:test';
import assert from 'node:assert/strict';

const shownTags = [];
globalThis.Notification = class {
  static permission = 'granted';
  constructor(title, options) { shownTags.push(options.tag); }
};

const entry = (run, id) => ({ id, run, event: 'stuck', accountId: 'a', account: 'A', text: 't' });
const read = (run, ...ids) => ({ read: { run, recent: ids.map((id) => entry(run, id)) } });
const live = (run, id) => ({ live: entry(run, id) });

const cases = [
  { name: 'the first read shows nothing it lists', steps: [read('r1', 1, 2)], want: [] },
  { name: 'a live entry is shown once, and not again by the next read', steps: [read('r1', 1), live('r1', 2), read('r1', 1, 2)], want: ['r1-2'] },
  { name: 'a read after a missed message shows what was missed', steps: [read('r1'), read('r1', 1, 2)], want: ['r1-1', 'r1-2'] },
  { name: 'a stream message before any read is left to that read', steps: [live('r1', 1), read('r1', 1)], want: [] },
  { name: 'a repeated message is not shown again', steps: [read('r1'), live('r1', 2), live('r1', 2), read('r1', 2)], want: ['r1-2'] },
  { name: 'two entries heard out of order are both shown', steps: [read('r1'), live('r1', 2), live('r1', 1), read('r1', 1, 2)], want: ['r1-2', 'r1-1'] },
  { name: 'an entry listed at the first read is old when heard again', steps: [read('r1', 1, 2), live('r1', 2), live('r1', 3)], want: ['r1-3'] },
  { name: 'entries that left the list are forgotten, the ones above stay seen', steps: [read('r1'), live('r1', 1), live('r1', 3), read('r1', 3, 4), live('r1', 2), live('r1', 4)], want: ['r1-1', 'r1-3', 'r1-4'] },
  { name: 'a restarted launcher: its earlier entries are old, its live ones new', steps: [read('r1', 1, 2, 3), read('r2', 1), live('r2', 2), read('r2', 1, 2)], want: ['r2-2'] },
  { name: 'a restarted launcher heard on the stream before its state', steps: [read('r1', 5), live('r2', 1), read('r2', 1)], want: ['r2-1'] },
];

for (const [i, c] of cases.entries()) {
  test(c.name, async () => {
    // A module of its own per case: what it has shown starts empty.
    const mod = await import(`../../../assets/ui/desktop_notify.js?case=${i}`);
    shownTags.length = 0;
    for (const step of c.steps) {
      if (step.read) mod.adoptNotifyState(step.read);
      else mod.onNotifyEvent(step.live);
    }
    assert.deepEqual(shownTags, c.want.map((t) => `vesk-${t}`));
  });
}
