// Runs one account's queue on a real launcher until the queue ends or the deadline passes, and answers every log text seen on the way (the launcher keeps only its newest
// lines, so a long run collects them as it polls) and the account as it then stands.
import assert from 'node:assert/strict';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/**
 * The line that closes a queue: "✅ [Hàng đợi] Đã hoàn thành toàn bộ …" when every job finished,
 * else "⏭ [Hàng đợi] <the last job>, hàng đợi đã hết việc (<counts>)." once any stopped or was passed over.
 */
export const isQueueEnd = (m) => m.startsWith('✅ [Hàng đợi]') || (m.startsWith('⏭ [Hàng đợi]') && m.includes('hàng đợi đã hết việc'));

export async function runQueueToEnd(l, { gameUrl, queue, goldPassword = '', settings, deadlineMs = 120_000, pollMs = 1_000 }) {
  const st = await l.api('/api/state');
  const acc = st.accounts[0];
  assert.ok(acc, 'a default account exists');
  const saved = await l.api('/api/account/save', {
    ...acc,
    gameUrl,
    queue,
    queueIndex: 0,
    goldPassword,
    ...(settings ? { settings: { ...(acc.settings || {}), ...settings } } : {}),
  });
  assert.equal(saved.ok, true, JSON.stringify(saved));
  const started = await l.api('/api/worker/action', { accountId: acc.id, action: 'start_queue' });
  assert.equal(started.ok, true, JSON.stringify(started));

  const deadline = Date.now() + deadlineMs;
  const text = [];
  const seen = new Set();
  let state = null;
  while (Date.now() < deadline) {
    await sleep(pollMs);
    state = await l.api('/api/state');
    for (const e of Array.isArray(state.logs) ? state.logs : []) {
      const key = `${e.seq ?? e.time ?? ''}|${e.message}`;
      if (!seen.has(key)) { seen.add(key); text.push(String(e.message)); }
    }
    const a = state.accounts.find((x) => x.id === acc.id);
    if (a && a.queueActive === false && text.some(isQueueEnd)) break;
  }
  assert.ok(text.some(isQueueEnd), `no queue end; last lines:\n${text.slice(-25).join('\n')}`);
  const account = state.accounts.find((x) => x.id === acc.id);
  assert.equal(account.queueActive, false);
  return { text, account, state };
}
