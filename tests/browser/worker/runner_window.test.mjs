// The runner in a real worker window: the worker opens a loopback page, injects the bot and the
// runner, and the page itself synthesises the mouse and the F1-F3 keys a user would press.
// What the user sees is checked where it lands: /status, the queue-state file, the page's toast.
import test from 'node:test';
import assert from 'node:assert/strict';
import { servePages, startWorker, until, workerUnavailable } from './worker_harness.mjs';

// A stand-in game page: a full-window canvas that records the clicks it receives, and a command
// loop that moves the mouse, presses keys and reads the overlay when the test asks.
const GAME_PAGE = `<!doctype html><meta charset="utf-8"><title>runner check</title>
<body style="margin:0;overflow:hidden"><canvas id="c" style="display:block;width:100vw;height:100vh"></canvas><script>
const send = (e) => fetch('/event', { method: 'POST', body: JSON.stringify(e) });
const canvas = document.getElementById('c');
canvas.addEventListener('click', (ev) => send({ type: 'click', x: ev.clientX, y: ev.clientY }));
canvas.addEventListener('contextmenu', (ev) => send({ type: 'contextmenu', x: ev.clientX, y: ev.clientY }));
const text = (id) => { const el = document.getElementById(id); return el ? el.textContent : ''; };
(async () => {
  for (;;) {
    let cmd;
    try { cmd = await (await fetch('/cmd')).json(); } catch { await new Promise((r) => setTimeout(r, 200)); continue; }
    if (cmd.kind === 'stop') return;
    if (cmd.kind === 'move') document.dispatchEvent(new PointerEvent('pointermove', { clientX: cmd.x, clientY: cmd.y, bubbles: true }));
    if (cmd.kind === 'key') document.dispatchEvent(new KeyboardEvent('keydown', { key: cmd.key, code: cmd.key, bubbles: true, cancelable: true }));
    await send({ type: 'done', id: cmd.id, w: innerWidth, h: innerHeight, toast: text('__vesk_vip_toast'), hud: text('__vesk_vip_hud') });
  }
})();
</script>`;

const skip = workerUnavailable();
const round3 = (v) => Math.round(v * 1000) / 1000;

test('runner in a real worker window: loop, F2, F3, F1 and a queued capture', { skip, timeout: 90_000 }, async (t) => {
  const pages = await servePages({ '/game': ['text/html; charset=utf-8', GAME_PAGE] });
  const worker = await startWorker({ gameUrl: `${pages.base}/game`, autoclickDefaultWaitMs: 400 });
  t.after(async () => { await worker.stop(); await pages.close(); });

  // Keys pressed closer than the runner's repeat guard (220 ms) count once, so each press waits
  // for the page's answer and then a little more.
  const press = async (key) => {
    const r = await pages.command({ kind: 'key', key });
    await new Promise((res) => setTimeout(res, 260));
    return r;
  };
  const toastAfter = (want) => until(async () => {
    const r = await pages.command({ kind: 'look' });
    return r.toast.includes(want) ? r : null;
  }, { timeout: 10_000, what: `toast "${want}"` });
  const filePoints = () => worker.fileAccount()?.autoclickPoints || [];

  const size = await pages.command({ kind: 'look' });

  await t.test('the loop fetches the task, steps the bot and reports: the phase in /status is the bot\'s', async () => {
    const st = await until(async () => {
      const s = await worker.status();
      return s.phase && s.phase !== 'Đang tải trang game...' ? s : null;
    }, { what: 'a reported phase' });
    // No game client on this page: the bot says so, and nothing runs.
    assert.equal(st.phase, 'Chưa vào trong thế giới game');
    assert.equal(st.inWorld, false);
    assert.equal(st.running, false);
    // The overlay pill shows the same report.
    const look = await until(async () => {
      const r = await pages.command({ kind: 'look' });
      return r.hud ? r : null;
    }, { what: 'the overlay pill' });
    assert.equal(look.hud, '⚪ Vesk VIP · Chưa vào trong thế giới game');
  });

  let first;
  await t.test('F2 stores the hovered point in the account, in window percentages', async () => {
    const x = Math.round(size.w * 0.25);
    const y = Math.round(size.h * 0.5);
    await pages.command({ kind: 'move', x, y });
    await press('F2');
    const xPct = round3((x / size.w) * 100);
    const yPct = round3((y / size.h) * 100);
    first = { xPct, yPct, waitMs: 400, button: 'left' };
    const points = await until(() => (filePoints().length === 1 ? filePoints() : null), { what: 'the point in hang_doi_viec.json' });
    assert.deepEqual(points[0], first);
    await toastAfter(`🎯 Đã lưu điểm F2 (${xPct.toFixed(1)}%, ${yPct.toFixed(1)}%) — riêng cửa sổ này`);
    const st = await worker.status();
    assert.deepEqual(st.autoclickPoints, [first]);
    assert.ok(worker.logs.includes(`🖱 [Auto Click] Đã lưu điểm #1 (F2): ngang ${xPct.toFixed(1)}%, dọc ${yPct.toFixed(1)}%, chờ 400ms.`), worker.logs.join('\n'));
  });

  await t.test('capture_mouse through /sync reaches the page with the next task and stores the mouse there', async () => {
    const x = Math.round(size.w * 0.75);
    const y = Math.round(size.h * 0.25);
    await pages.command({ kind: 'move', x, y });
    const answer = await worker.sync({ action: 'capture_mouse' });
    assert.equal(answer.ok, true);
    const points = await until(() => (filePoints().length === 2 ? filePoints() : null), { what: 'the second point' });
    assert.deepEqual(points[1], { xPct: round3((x / size.w) * 100), yPct: round3((y / size.h) * 100), waitMs: 400, button: 'left' });
    await toastAfter('🖱 Đã lưu điểm chuột (75.0%, 25.0%)');
  });

  await t.test('F3 switches replay on, the canvas gets clicks at both points, F3 again switches it off', async () => {
    const before = pages.events.length;
    await press('F3');
    await toastAfter('▶ [Auto Click] Đã bật Auto Click (2 điểm) riêng cửa sổ này (F3)!');
    assert.equal((await worker.status()).autoclickRunning, true);
    const clicks = await until(() => {
      const c = pages.events.slice(before).filter((e) => e.type === 'click');
      return c.length >= 3 ? c : null;
    }, { what: 'replayed clicks' });
    // The replay starts at the first point and takes them in turn.
    const at = (p) => ({ x: Math.round((size.w * p.xPct) / 100), y: Math.round((size.h * p.yPct) / 100) });
    assert.deepEqual({ x: clicks[0].x, y: clicks[0].y }, at(first));
    assert.deepEqual({ x: clicks[1].x, y: clicks[1].y }, at(filePoints()[1]));
    assert.deepEqual({ x: clicks[2].x, y: clicks[2].y }, at(first));

    await press('F3');
    await toastAfter('■ [Auto Click] Đã dừng Auto Click riêng cửa sổ này (F3).');
    assert.equal((await worker.status()).autoclickRunning, false);
  });

  await t.test('F1 clears the points of this window; F3 then only warns', async () => {
    await press('F1');
    await toastAfter('🗑 Đã xóa hết 2 điểm Auto Click của cửa sổ này (F1)');
    await until(() => filePoints().length === 0, { what: 'the points gone from hang_doi_viec.json' });
    const st = await worker.status();
    assert.equal(st.autoclickPoints, undefined);
    assert.equal(st.autoclickRunning, false);
    assert.ok(worker.logs.includes('🗑 [Auto Click] Đã xóa hết 2 điểm của cửa sổ này (F1).'), worker.logs.join('\n'));

    await press('F3');
    await toastAfter('⚠️ [Auto Click] Cửa sổ này chưa có điểm nào — di chuột vào nút cần bấm rồi nhấn F2 trước!');
    assert.equal((await worker.status()).autoclickRunning, false);
  });
});
