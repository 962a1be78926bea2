// Draws the practice world into the page and wires its buttons to the client surface.

const FLY_LABEL = ['Bay', 'Đang cất cánh...', 'Hạ cánh', 'Đang hạ...', 'Đang hạ...'];

export function createView({ world, mc, doc, maps, npcs }) {
  const $ = (id) => doc.getElementById(id);
  const el = (tag, props = {}, text = '') => {
    const e = doc.createElement(tag);
    Object.assign(e, props);
    if (text) e.textContent = text;
    return e;
  };
  const canvas = $('map');
  const g2 = canvas.getContext('2d');
  const { flow, screens } = mc;
  let lastKey = '';
  // A frame writes to the page only where its text changed, so a frame with nothing new costs
  // no style, layout or paint.
  const setText = (id, text) => {
    const e = $(id);
    if (e.textContent !== text) e.textContent = text;
  };
  const setHidden = (id, hidden) => {
    const e = $(id);
    if (e.hidden !== hidden) e.hidden = hidden;
  };
  let drawnKey = '';
  let questRows = { w: null, list: [], texts: [] };

  const ws = () => (screens.active && screens.active.game ? screens.active : null);

  $('btn-login').onclick = () => { flow.login.fill($('email').value, $('password').value); flow.login.submit('G'); };
  $('btn-force').onclick = () => { flow.login.fill($('email').value, $('password').value); flow.login.submit('F'); };
  $('btn-logout').onclick = () => { flow.inWorld = false; flow.world = null; flow.start(); };
  $('btn-fly').onclick = () => {
    const w = ws();
    const pf = w?.flight.flights.get(w.player.id);
    if (!pf) return;
    if (pf.flight.state === 0) w.flight.ctrl.beginFlying(pf);
    else w.flight.ctrl.stopFlying(pf);
  };
  $('btn-auto').onclick = () => { const w = ws(); if (!w) return; if (w.game.auto.auto) w.game.auto.stopAuto(); else w.game.auto.startAuto(); };
  $('btn-go').onclick = () => { const w = ws(); if (w) w.links.transToMap(Number($('teleport').value)); };
  $('btn-board').onclick = () => openBoard();
  const sel = $('teleport');
  for (const m of maps.values()) sel.append(el('option', { value: String(m.id) }, `${m.name} (${m.id})`));

  canvas.onclick = (ev) => {
    const w = ws();
    const info = w?.stage.mapInfo;
    if (!info) return;
    const r = canvas.getBoundingClientRect();
    const x = ((ev.clientX - r.left) / r.width) * info.width;
    const y = ((ev.clientY - r.top) / r.height) * info.height;
    const near = npcs.find((n) => n.mapId === w.templateId && Math.hypot(n.x - x, n.y - y) < 80);
    if (near && Math.hypot(near.x - w.player.posX, near.y - w.player.posY) < 300) { w.net.notify('clickNpc', [near.id]); return; }
    w.move.closeTo(x, y);
  };

  async function openBoard() {
    const w = ws();
    if (!w) return;
    const box = $('board');
    box.replaceChildren(el('div', {}, 'Đang mở bảng...'));
    try {
      const res = await w.net.call('initCB', []);
      box.replaceChildren(el('b', {}, `Bảng Treo Thưởng (làm mới hôm nay: ${res.n ?? 0})`));
      if (!res.f) { box.append(el('div', {}, res.msg || 'Không mở được bảng.')); return; }
      for (const [key, raw] of Object.entries(res.data)) {
        const q = raw && w.game.quests.tables.chaFullData(raw);
        const row = el('div', {}, q ? `${q.data.name}: ${q.info} ` : '(đã nhận)');
        if (q) {
          const b = el('button', {}, 'Nhận');
          b.onclick = async () => { const r = await w.net.call('takeCBQuest', [key]); if (!r.f) w.notice.addText(r.msg); openBoard(); };
          row.append(b);
        }
        box.append(row);
      }
      const redraw = el('button', {}, 'Làm mới bằng Lệnh Kỳ');
      redraw.onclick = async () => {
        const index = [5, 0, 1, 2, 3, 4].find((i) => w.game.itemNum(29, [731, 1330, 1331, 1332, 1333, 1335][i]) > 0) ?? 5;
        try { await w.net.call('initCBByItem', [index]); } catch (err) { w.notice.addText(err.message); }
        openBoard();
      };
      box.append(redraw);
    } catch (err) {
      box.replaceChildren(el('div', {}, String(err.message || err)));
    }
  }

  function renderPopups() {
    const host = $('popups');
    const key = screens.popups.map((p) => `${p.name}:${p.text || ''}`).join('|');
    if (host.dataset.key === key) return;
    host.dataset.key = key;
    host.replaceChildren();
    for (const p of screens.popups) {
      if (p.name === 'lines') continue;
      const box = el('div', { className: `popup popup-${p.name}` });
      box.append(el('div', { className: 'popup-text' }, p.text));
      if (p.name === 'password' || p.name === 'goldPassword') {
        const input = el('input', { type: 'password', className: 'popup-password' });
        const ok = el('button', {}, 'Xác nhận');
        ok.onclick = () => p.answer(input.value);
        const cancel = el('button', {}, 'Hủy');
        cancel.onclick = () => p.dismiss();
        box.append(input, ok, cancel);
      } else {
        for (const b of p.buttons || []) {
          const btn = el('button', { className: `popup-${b}` }, b === 'no' ? 'Hủy' : b === 'yes' ? 'Đồng ý' : 'OK');
          btn.onclick = () => p.press(b);
          box.append(btn);
        }
      }
      host.append(box);
    }
  }

  function renderScreens() {
    const state = flow.session?.state || 'none';
    const active = screens.active;
    const showLines = screens.popups.some((p) => p.name === 'lines');
    setHidden('login', !(active?.name === 'login') || showLines);
    setHidden('lines', !showLines);
    setHidden('chars', active?.name !== 'chars');
    setHidden('world', !ws());
    setText('status', `Trạng thái: ${state}${flow.account ? ` · ${flow.account}` : ''}${flow.session?.scene?.closed ? ' · mất kết nối' : ''}`);
    const key = `${state}|${showLines}|${active?.name}|${flow.chars.characterList.length}`;
    if (key === lastKey) return;
    lastKey = key;
    $('login-warn').textContent = flow.login?.warn?._components[0]?.string || '';
    const saved = flow.o.social.accounts();
    $('saved').replaceChildren(...saved.map((a) => {
      const b = el('button', { className: 'saved-btn' }, `Đăng nhập nhanh: ${a.email}`);
      b.onclick = () => flow.startSaved(flow.o.social, a);
      return b;
    }));
    $('line-list').replaceChildren(...(flow.session?.lines || []).map((l) => {
      const b = el('button', { className: 'line-btn' }, `${l.name} (${l.clients}/${l.max})${l.guild ? ' · bang' : ''}${l.auction ? ' · đấu giá' : ''}`);
      b.dataset.id = String(l.id);
      b.disabled = l.status === 20;
      b.onclick = () => flow.pickLine(l);
      return b;
    }));
    $('char-list').replaceChildren(...flow.chars.characterList.map((c) => {
      const b = el('button', { className: 'char-btn' }, `${c.name} (cấp ${c.level})`);
      b.dataset.id = String(c.id);
      b.onclick = () => flow.enter(c.id, c.name);
      return b;
    }));
  }

  function renderWorld() {
    const w = ws();
    if (!w) return;
    const map = maps.get(w.templateId);
    const info = w.stage.mapInfo || { width: 1, height: 1 };
    const pf = w.flight.flights.get(w.player.id);
    const p = w.game.player;
    setText('hud', `[${map?.name || w.templateId}] kênh ${w.mapCtx.lineId + 1} · ${p.name} cấp ${p.level} · (${Math.round(w.player.posX / 10)},${Math.round(w.player.posY / 10)}) · vàng ${p.gold}${w.game.locks.gold ? ' (khóa)' : ''} · bạc ${p.money} · Phù ${w.game.itemNum(29, 1036)}${w.inBattle ? ' · ⚔️ Đang đánh' : ''}`);
    setText('btn-fly', FLY_LABEL[pf?.flight.state ?? 0]);
    setText('btn-auto', `Auto: ${w.game.auto.auto ? 'bật' : 'tắt'}`);
    drawMap(w, map, info, pf);
    renderQuests(w);
    setText('notices', w.notice.lines.slice(-4).map((l) => l.text).join(' · '));
  }

  // The map is drawn again only when something on it moved or changed.
  function drawMap(w, map, info, pf) {
    const sx = canvas.width / info.width;
    const sy = canvas.height / info.height;
    const here = npcs.filter((n) => n.mapId === w.templateId);
    const t = w.move.target;
    const key = [w.templateId, map?.kind, canvas.width, canvas.height, info.width, info.height,
      here.map((n) => (w.npcs.get(n.id) ? 1 : 0)).join(''), t ? `${t.x},${t.y}` : '', w.player.posX, w.player.posY,
      pf?.flight.airborne ? 1 : 0, w.inBattle ? (w.battle?.creatures || []).map((c) => c.name).join(',') : '-'].join('|');
    if (key === drawnKey) return;
    drawnKey = key;
    g2.fillStyle = map?.kind === 'city' ? '#4a4f5a' : map?.kind === 'sky' ? '#3b5f8a' : '#2f4a32';
    g2.fillRect(0, 0, canvas.width, canvas.height);
    g2.font = '12px sans-serif';
    for (const n of here) {
      const loaded = w.npcs.get(n.id);
      g2.fillStyle = loaded ? '#ffd34d' : '#776';
      g2.beginPath(); g2.arc(n.x * sx, n.y * sy, 7, 0, Math.PI * 2); g2.fill();
      g2.fillText(n.name, n.x * sx + 10, n.y * sy + 4);
    }
    if (t) { g2.strokeStyle = '#fff8'; g2.beginPath(); g2.moveTo(w.player.posX * sx, w.player.posY * sy); g2.lineTo(t.x * sx, t.y * sy); g2.stroke(); }
    g2.fillStyle = pf?.flight.airborne ? '#7fd4ff' : '#ff6b6b';
    g2.beginPath(); g2.arc(w.player.posX * sx, w.player.posY * sy, 9, 0, Math.PI * 2); g2.fill();
    if (w.inBattle) {
      g2.fillStyle = '#000a'; g2.fillRect(0, 0, canvas.width, 40);
      g2.fillStyle = '#fff'; g2.fillText(`⚔️ Trận đấu: ${(w.battle?.creatures || []).map((c) => c.name).join(', ')}`, 10, 25);
    }
  }

  // The quest list is built again only when a quest came, went or changed its text; the same
  // quest objects keep their buttons.
  function renderQuests(w) {
    const list = [...w.game.quests.book.questList.values()];
    const texts = list.map((q) => `${q.data.name} [${q.pos.name}] ${q.state === 104 ? '✔ xong' : q.questKill.map((k) => `${k.num} còn lại`).join(', ')} `);
    const last = questRows;
    if (last.w === w && last.list.length === list.length && list.every((q, i) => q === last.list[i] && texts[i] === last.texts[i])) return;
    questRows = { w, list, texts };
    $('quests').replaceChildren(el('b', {}, `Nhiệm vụ (${list.length}/25)`), ...list.map((q, i) => {
      const row = el('div', {}, texts[i]);
      if (q.state === 104) {
        const b = el('button', {}, 'Trả');
        b.onclick = async () => {
          try { const r = await w.game.quests.finish(q, 1, q.data.finishNpc); if (!r.f) w.notice.addText(r.msg); } catch (err) { w.notice.addText(err.message); }
        };
        row.append(b);
      }
      return row;
    }));
  }

  // Draws at the engine's frame rate, as the game does: at the full rate on the display's
  // frames, below it on a timer, so a window out of focus wakes a few times a second and asks
  // the browser for no display frames in between.
  const win = doc.defaultView;
  let drawnAt = -Infinity;
  const rateNow = () => {
    const rate = Number(mc?.cc?.game?.frameRate);
    return rate > 0 ? rate : 60;
  };
  function frame(now = win.performance.now()) {
    const rate = rateNow();
    if (!(now - drawnAt < 1000 / rate - 2)) {
      drawnAt = now;
      try {
        renderScreens(); renderPopups(); renderWorld();
      } catch (err) {
        $('status').textContent = `Lỗi hiển thị: ${err.message}`;
      }
    }
    const next = rateNow();
    if (next >= 60) win.requestAnimationFrame(frame);
    else win.setTimeout(() => frame(win.performance.now()), Math.max(0, drawnAt + 1000 / next - win.performance.now()));
  }
  frame();
  return { world };
}
