// One client connection to the game server: requests and one-way messages by name, pushes
// back to the client, all delayed by the network latency on the shared clock.

/** An error the connection raises for a refused or failed request; `code` names the kind. */
export class NetError extends Error {
  constructor(message, code = 'REFUSED') {
    super(message);
    this.name = 'NetError';
    this.code = code;
  }
}

/** What a handler returns for a request the server never answers: the call stays pending. */
export const NO_ANSWER = Symbol('no answer');

let nextConnId = 1;

/** A connection between one client window and the server's message handler. */
export function createConnection({ clock, latency, handle, ip = '127.0.0.1' }) {
  const pushHandlers = new Map(); // name -> Set(handler)
  const closeHandlers = new Set();
  const conn = {
    id: nextConnId++,
    ip,
    open: true,
    closeReason: '',
    // Server side: sends a push that reaches the client after half the latency.
    push(name, args = []) {
      if (!conn.open) return;
      clock.setTimeout(() => {
        if (!conn.open) return;
        for (const h of [...(pushHandlers.get(name) || [])]) {
          try { h(args); } catch { /* a client handler that throws must not break delivery */ }
        }
        for (const h of [...(pushHandlers.get('*') || [])]) {
          try { h(name, args); } catch { /* ignored */ }
        }
      }, latency().push);
    },
    // Client side: a request answered after the round trip; refusals reject with their text.
    call(name, args = []) {
      return new Promise((resolve, reject) => {
        if (!conn.open) { reject(new NetError('CLOSED', 'CLOSED')); return; }
        const { up, down } = latency();
        clock.setTimeout(() => {
          if (!conn.open) { reject(new NetError('CLOSED', 'CLOSED')); return; }
          let result, error;
          try { result = handle(conn, name, Array.isArray(args) ? args : [args], false); } catch (err) { error = err; }
          if (result === NO_ANSWER) return;
          clock.setTimeout(() => {
            if (!conn.open) reject(new NetError('CLOSED', 'CLOSED'));
            else if (error) reject(error);
            else resolve(result);
          }, down);
        }, up);
      });
    },
    notify(name, args = []) {
      if (!conn.open) return;
      clock.setTimeout(() => {
        if (!conn.open) return;
        try { handle(conn, name, Array.isArray(args) ? args : [args], true); } catch { /* one-way: nothing to answer */ }
      }, latency().up);
    },
    onPush(name, handler) {
      if (!pushHandlers.has(name)) pushHandlers.set(name, new Set());
      pushHandlers.get(name).add(handler);
      return () => pushHandlers.get(name)?.delete(handler);
    },
    onClose(handler) {
      closeHandlers.add(handler);
      return () => closeHandlers.delete(handler);
    },
    // Either side: closes the socket; the client hears of it through its close handlers.
    close(reason = 'closed') {
      if (!conn.open) return;
      conn.open = false;
      conn.closeReason = reason;
      for (const h of [...closeHandlers]) {
        try { h(reason); } catch { /* ignored */ }
      }
    },
  };
  return conn;
}
