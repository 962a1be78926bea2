// Runs one account's queue on a real launcher until the queue ends ("✅ [Hàng đợi] …") or the
// deadline passes, and answers the launcher's log texts and the account as it then stands.
import assert from 'node:assert/strict';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function runQueueToEnd(l, { gameUrl, queue, goldPassword = '', settings, deadlineMs = 120_000 }) {
  const st = await l.api('/api/state');
  const acc = st.accounts[0];
  assert.ok(acc, 'a default account exists');
  const saved = await l.api('/api/account/save', {
    ...acc,
    gameUrl,
    queue,
    queueIndex: 0,
    goldPassword,
    ...(settings ? { settings: { ...acc.settings, ...settings } } : {}),
  });
  assert.equal(saved.ok, true, JSON.stringify(saved));
  const started = await l.api('/api/worker/action', { accountId: acc.id, action: 'start_queue' });
  assert.equal(started.ok, true, JSON.stringify(started));

  const deadline = Date.now() + deadlineMs;
  let logs = [];
  let state = null;
  while (Date.now() < deadline) {
    await sleep(1_000);
    state = await l.api('/api/state');
    logs = Array.isArray(state.logs) ? state.logs : [];
    const a = state.accounts.find((x) => x.id === acc.id);
    if (a && a.queueActive === false && logs.some((e) => String(e.message).startsWith('✅ [Hàng đợi]'))) break;
  }
  const text = logs.map((e) => String(e.message));
  assert.ok(text.some((m) => m.startsWith('✅ [Hàng đợi]')), `no queue end; last lines:\n${text.slice(-15).join('\n')}`);
  const account = state.accounts.find((x) => x.id === acc.id);
  assert.equal(account.queueActive, false);
  return { text, account, state };
}
