// End to end, the first run as a new user lives it: a fresh launcher, its default account left as
// it is (bare practice address, default queue, default settings), "▶ Vào game", then the queue
// started as "▶ Chạy Auto" starts it, at the world's normal pace in a real headless window. The
// default queue's first job must end and hand over to the bounty board.
//
// VESK_FIRST_RUN_MINUTES bounds the wait (default 35). VESK_FIRST_RUN_QUERY (e.g. "timeScale=0.5")
// plays the same story on the same host with the world's durations scaled; it is not the default
// story and is meant only for a quicker look by hand.
import test from 'node:test';
import assert from 'node:assert/strict';
import { launcherUnavailable, startLauncher } from '../ui/launcher_harness.mjs';
import { RelayCounter, clockTextMs, defaultQueue, lineSource } from '../../js/soak/harness.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const skip = await launcherUnavailable();
const BARE = 'https://practice.vesk-vip.invalid/';
const MINUTES = Number(process.env.VESK_FIRST_RUN_MINUTES) || 35;
const QUERY = process.env.VESK_FIRST_RUN_QUERY || '';

test('first run: the default account on the bare practice address gets from its first job to the bounty board', { skip, timeout: (MINUTES + 3) * 60_000 }, async (t) => {
  const l = await startLauncher();
  try {
    let acc = (await l.api('/api/state')).accounts[0];
    assert.ok(acc, 'a fresh launcher has its default account');
    assert.equal(acc.gameUrl, BARE);
    assert.deepEqual(acc.queue, defaultQueue());
    if (QUERY) {
      // Another query shows the login screen unless it asks for the saved session too.
      const saved = await l.api('/api/account/save', { ...acc, gameUrl: `${BARE}?saved=1&${QUERY}` });
      assert.equal(saved.ok, true, JSON.stringify(saved));
      acc = (await l.api('/api/state')).accounts[0];
    }

    const launched = await l.api('/api/worker/launch', { accountId: acc.id });
    assert.equal(launched.ok, true, JSON.stringify(launched));
    const lines = [];
    const seen = new Set();
    const relay = new RelayCounter();
    const t0 = Date.now();
    let w = null;
    const poll = async () => {
      const state = await l.api('/api/state');
      for (const e of Array.isArray(state.logs) ? state.logs : []) {
        const key = `${e.seq ?? e.time ?? ''}|${e.message}`;
        if (seen.has(key)) continue;
        seen.add(key);
        lines.push(String(e.message));
        if (e.accountId === acc.id) relay.add(e.message, clockTextMs(e.time) ?? Date.now() - t0);
      }
      w = state.workers?.[acc.id] || null;
      return state;
    };
    // The demo character logs in by itself; the user presses "▶ Chạy Auto" once it is in the world.
    while (Date.now() - t0 < 120_000 && !w?.inWorld) { await sleep(1_000); await poll(); }
    assert.ok(w?.inWorld, `the window never reached the world; last lines:\n${lines.slice(-15).join('\n')}`);
    const started = await l.api('/api/worker/action', { accountId: acc.id, action: 'start_queue' });
    assert.equal(started.ok, true, JSON.stringify(started));

    const deadline = Date.now() + MINUTES * 60_000;
    const handedOver = () => lines.find((m) => m.startsWith('⏭ [Hàng đợi]') && m.includes('việc 2/2'));
    let onBoard = false;
    while (Date.now() < deadline && !onBoard) {
      await sleep(2_000);
      await poll();
      onBoard = !!w && w.activeMode === 'bounty_only' && w.queueIndex === 1 && w.queueActive === true;
      // The window may pass the board's whole run between two looks; the hand-over line stays.
      if (!onBoard && w?.queueActive === false && handedOver()) break;
    }
    const took = ((Date.now() - t0) / 60_000).toFixed(1);
    const floods = relay.floods().slice(0, 5).map((f) => `${f.perMinute}×/min: ${f.text.slice(0, 140)} [${lineSource(f.text)}]`);
    t.diagnostic(`after ${took} min: activeMode ${w?.activeMode}, queueIndex ${w?.queueIndex}, queueActive ${w?.queueActive}; phase: ${w?.phase}`);
    if (floods.length) t.diagnostic(`repeated lines:\n${floods.join('\n')}`);
    assert.ok(onBoard || handedOver(),
      `the queue never reached bounty_only in ${took} min (activeMode ${w?.activeMode}, queueIndex ${w?.queueIndex}); ` +
      `phase: ${w?.phase}\nlast lines:\n${lines.slice(-25).join('\n')}`);
    assert.ok(handedOver(), 'the hand-over is told');
    t.diagnostic(`hand-over: ${handedOver()}`);
  } finally {
    await l.stop();
  }
});
