// The account dialog: name, game address, preferred character and channel, gold and window options.
import { state, currentAcc, isOpen, SERVER_PRESETS, DEFAULT_GAME_URL } from './state.js';
import { esc } from './escape.js';
import { $ } from './dom.js';
import { openModal, closeModal, modalButton } from './modal.js';
import { saveAccount, sendAction } from './actions.js';
import { refreshAllUI } from './ui_hooks.js';
import { dataFolderNote } from './data_folder.js';
import { scheduleSectionHtml, wireScheduleSection, readScheduleEntries, scheduleProblem, saveSchedule } from './schedule_fields.js';

const CUSTOM = 'custom';

/** A draft for a new account; the launcher fills in the remaining defaults. */
export function newAccountDraft() {
  const cur = currentAcc();
  return {
    id: '',
    name: `Tài khoản ${state.accounts.length + 1}`,
    gameUrl: (cur && cur.gameUrl) || DEFAULT_GAME_URL,
    queue: ['main_and_side', 'bounty_only'],
    goldLimit: 0,
    settings: { autoReconnect: true, preferredLineId: -1 },
  };
}

function checkbox(id, label, checked) {
  return `<label class="field check full"><input id="${id}" type="checkbox"${checked ? ' checked' : ''}> <span>${esc(label)}</span></label>`;
}

/** Reads a limit box (gold, memory): the integer read, 0 when none, never below 0. */
export function readGoldLimit(text) {
  const n = parseInt(String(text ?? ''), 10);
  return Number.isFinite(n) && n > 0 ? n : 0;
}

/** Reads the minutes box: blank keeps the default 15, 0 is off, held to 0..1440. */
export function readStuckMinutes(text) {
  const raw = String(text ?? '').trim();
  if (raw === '') return 15;
  const n = parseInt(raw, 10);
  if (!Number.isFinite(n)) return 15;
  return Math.min(1440, Math.max(0, n));
}

/** Opens the dialog on a copy of an account; saving writes the fields back and stores the record. */
export function openAccountEditModal(acc, { isNew }) {
  const s = acc.settings || {};
  const url = acc.gameUrl || DEFAULT_GAME_URL;
  const presetIndex = SERVER_PRESETS.findIndex((p) => p.url === url);
  const presetOptions = SERVER_PRESETS.map((p, i) =>
    `<option value="${i}"${i === presetIndex ? ' selected' : ''}>${esc(p.label)}</option>`).join('')
    + `<option value="${CUSTOM}"${presetIndex < 0 ? ' selected' : ''}>Server tùy chỉnh (nhập bên dưới)</option>`;
  const lineId = Number.isInteger(s.preferredLineId) ? s.preferredLineId : -1;
  const lineOptions = [[-1, 'Tự động (Kênh cũ / vắng)'], ...Array.from({ length: 8 }, (_, i) => [i, `Kênh ${i + 1}`])]
    .map(([v, label]) => `<option value="${v}"${v === lineId ? ' selected' : ''}>${esc(label)}</option>`).join('');

  const body = `<div class="form-grid">
<label class="field full"><span>Tên gợi nhớ tài khoản</span><input id="accName" type="text" value="${esc(acc.name || '')}"></label>
<label class="field full"><span>Ghi chú</span><textarea id="accNote" rows="2" placeholder="Ghi chú riêng cho tài khoản này (không bắt buộc)">${esc(acc.note || '')}</textarea></label>
<label class="field full"><span>Chọn nhanh Server</span><select id="accPreset">${presetOptions}</select></label>
<label class="field full"><span>Địa chỉ URL Webgame</span><input id="accUrl" type="text" value="${esc(url)}" spellcheck="false"></label>
<label class="field"><span>Nhân vật ưu tiên (tự kết nối lại)</span><input id="accChar" type="text" placeholder="Để trống = nhân vật gần nhất" value="${esc(s.preferredCharacterName || '')}"></label>
<label class="field"><span>Kênh ưu tiên</span><select id="accLine">${lineOptions}</select></label>
<label class="field"><span>Trần chi Vàng chung (0 = không giới hạn)</span><input id="accGoldLimit" type="number" min="0" value="${esc(Number(acc.goldLimit) || 0)}"></label>
<label class="field"><span>Mật khẩu mở khóa Vàng (tự động lưu)</span><input id="accGoldPw" type="password" autocomplete="new-password" placeholder="Nhập 1 lần để tự mở khóa" value="${esc(acc.goldPassword || '')}"></label>
<label class="field"><span>Dừng việc đứng yên sau (phút, 0 = tắt)</span><input id="accStuckMinutes" type="number" min="0" max="1440" value="${esc(Number.isInteger(acc.stuckMinutes) ? acc.stuckMinutes : 15)}"></label>
<label class="field"><span>Giới hạn RAM mỗi cửa sổ (MB)</span><input id="accRamLimit" type="number" min="0" step="10" placeholder="0 = tắt" value="${esc(Number(acc.ramLimitMb) || 0)}"></label>
${checkbox('accReconnect', 'Tự động đăng nhập lại nhân vật & kênh khi rớt mạng', s.autoReconnect === undefined ? true : !!s.autoReconnect)}
${checkbox('accLowPower', '⚡ Tối ưu đa cửa sổ (Smart FPS: 6 FPS khi ẩn/thu nhỏ, 60 FPS khi xem — giảm ~70% GPU/CPU)', s.lowPowerMode === undefined ? true : !!s.lowPowerMode)}
${checkbox('accMute', '🔇 Tắt âm thanh cửa sổ game (giảm tải khi mở nhiều acc; áp dụng khi mở lại cửa sổ)', s.muteAudio === undefined ? true : !!s.muteAudio)}
${scheduleSectionHtml(state.schedule?.accounts?.[acc.id], { ns: 'acc', what: 'hàng đợi' })}
</div>${dataFolderNote()}`;
  const title = isNew ? 'Thêm tài khoản mới' : `Cài đặt — ${acc.name}`;
  openModal(title, body, modalButton('accCancel', 'Hủy') + modalButton('accSave', '💾 Lưu cấu hình', 'btn-pink'));

  $('accPreset').addEventListener('change', (ev) => {
    const p = SERVER_PRESETS[Number(ev.target.value)];
    if (ev.target.value !== CUSTOM && p) $('accUrl').value = p.url;
  });
  const pw = $('accGoldPw');
  // A stored password arrives as the launcher's mask: an edit starts a new password instead of
  // extending or trimming the mask, which would then be saved as the password.
  pw.addEventListener('beforeinput', () => {
    if (acc.goldPassword && pw.value === acc.goldPassword) pw.value = '';
  });
  wireScheduleSection($('accSchedule'), 'acc');
  $('accCancel').addEventListener('click', closeModal);
  $('accSave').addEventListener('click', async () => {
    const entries = readScheduleEntries($('accSchedule'));
    const problem = scheduleProblem(entries);
    if (problem) { alert(problem); return; }
    const urlBefore = acc.gameUrl;
    acc.name = $('accName').value.trim() || 'Tài khoản mới';
    acc.note = $('accNote').value.trim();
    acc.gameUrl = $('accUrl').value.trim() || DEFAULT_GAME_URL;
    acc.settings = { ...(acc.settings || {}) };
    acc.settings.preferredCharacterName = $('accChar').value.trim();
    acc.settings.preferredLineId = parseInt($('accLine').value, 10);
    acc.goldLimit = readGoldLimit($('accGoldLimit').value);
    acc.goldPassword = pw.value;
    acc.stuckMinutes = readStuckMinutes($('accStuckMinutes').value);
    acc.ramLimitMb = readGoldLimit($('accRamLimit').value);
    acc.settings.autoReconnect = $('accReconnect').checked;
    acc.settings.lowPowerMode = $('accLowPower').checked;
    acc.settings.muteAudio = $('accMute').checked;
    $('accSave').disabled = true;
    const res = await saveAccount(acc);
    const stored = res && res.account;
    if (stored) {
      state.selectedAccId = stored.id;
      const scheduled = await saveSchedule('account', stored.id, entries);
      if (scheduled.ok !== true) {
        $('accSave').disabled = false;
        alert(scheduled.error || 'Không lưu được lịch hẹn giờ.');
        return;
      }
      state.schedule = scheduled.schedule || state.schedule;
      if (!isNew && stored.gameUrl !== urlBefore && isOpen(stored.id)) {
        await sendAction(stored.id, 'navigate', { url: stored.gameUrl });
      }
    }
    closeModal();
    refreshAllUI('full');
  });
  $('accName').focus();
}
