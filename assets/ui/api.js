// Calls to the launcher API; the per-run token travels in the session cookie.

async function readAnswer(res) {
  const text = await res.text();
  try {
    return JSON.parse(text);
  } catch {
    // Missing accounts and malformed requests answer plain text.
    return { ok: false, error: text.trim() || `HTTP ${res.status}` };
  }
}

/** GET a JSON answer. Throws on a network failure. */
export async function apiGet(path) {
  const res = await fetch(path, { credentials: 'same-origin', cache: 'no-store' });
  return readAnswer(res);
}

/** POST a JSON body; answers the parsed reply or `{ ok: false, error }`. */
export async function apiPost(path, body = {}) {
  try {
    const res = await fetch(path, {
      method: 'POST',
      credentials: 'same-origin',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
    });
    return await readAnswer(res);
  } catch (err) {
    return { ok: false, error: String(err?.message || err) };
  }
}

/** Sends a command to an account's game window. */
export function workerAction(accountId, action, extra = {}) {
  return apiPost('/api/worker/action', { accountId, action, ...extra });
}
