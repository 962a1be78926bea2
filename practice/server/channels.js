// The in-world channel change: a character leaves its channel (the scene closes, the session
// keeps the character) and, once the game's 5 s channel wait is over, enters another channel
// at the same map and place. Refusals: too early, unknown, full, maintenance, guild channel
// without a guild, and a channel a scenario closes on purpose.

export const LINE_CHANGE_WAIT_MS = 5000;

export function installChannelRules(server) {
  const { clock, cfg, ledger } = server;
  ledger.lineChanges = 0;
  ledger.lineChangeRefusals = 0;
  ledger.lineDrops = 0;

  const ownSession = (conn) => {
    const email = conn.session?.email;
    const s = email && server.sessions.get(email);
    return s && s.conn === conn ? s : null;
  };
  const refuse = (text) => {
    ledger.lineChangeRefusals++;
    server.refuse('changeLine', text);
    return { ok: false, text };
  };

  server.on('lineList', () => {
    if (cfg.lineListSilent) return new Promise(() => {});
    return server.lines.map((l) => ({ ...l }));
  }, { world: false });

  server.on('dropLine', ({ conn }) => {
    const sess = ownSession(conn);
    if (!sess || sess.state !== 'world') return { ok: false };
    const line = server.lines[sess.lineId];
    if (line) line.clients = Math.max(0, line.clients - 1);
    server.scene.leave(sess.charId);
    sess.state = 'switching';
    sess.droppedAt = clock.now();
    ledger.lineDrops++;
    return { ok: true };
  }, { world: false });

  server.on('changeLine', ({ conn, args }) => {
    const sess = ownSession(conn);
    if (!sess || sess.state !== 'switching') return refuse('Không ở trạng thái đổi kênh.');
    if (clock.now() - sess.droppedAt < server.scale(LINE_CHANGE_WAIT_MS)) return refuse('Hãy chờ 5 giây rồi mới đổi kênh.');
    const line = server.lines[Number(args[0])];
    if (!line) return refuse('Kênh không tồn tại.');
    if (line.status === 20) return refuse('Kênh đang bảo trì, vui lòng chọn kênh khác.');
    if (line.clients >= line.max) return refuse('Kênh đã đầy, vui lòng chọn kênh khác.');
    if (line.guild && !cfg.guildMember) return refuse('Bạn chưa có bang hội, không vào được kênh bang hội.');
    if (line.id === cfg.lineRefuse) return refuse('Không vào được kênh này lúc này.');
    const ch = server.characters.get(sess.charId);
    const account = server.accounts.get(conn.session.email);
    sess.lineId = line.id;
    sess.state = 'world';
    ch.goldLocked = !!account.goldDigest;
    line.clients++;
    ledger.lineChanges++;
    server.scene.enter(ch, conn);
    return { ok: true, snapshot: server.snapshot(ch, sess) };
  }, { world: false });

  /** The channel a character stands on, or -1 outside the world. */
  server.lineOf = (ch) => {
    const sess = ch && server.sessions.get(ch.account);
    return sess && sess.state === 'world' && sess.charId === ch.id ? sess.lineId : -1;
  };
}
