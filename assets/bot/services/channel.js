// The in-world channel switch shared by every mode that walks channels: the channel host
// reader with its time-out and filters, the one switching record (owner, target, deadline,
// attempts), the game's 5 s gap between leaving and entering, and the arrival check.
import { errText, isFn, isObj, numOf, safeGet } from './util.js';

export const CHANNEL_LIST_TIMEOUT_MS = 8_000;
export const CHANNEL_LINE_WAIT_MS = 5_000;
export const CHANNEL_SWITCH_TIMEOUT_MS = 120_000;
export const CHANNEL_ARRIVAL_GRACE_MS = 20_000;

export function install(bot) {
  const now = () => bot.clock.now();
  // The record lives in the merchant's state block, where every user of the switch finds it.
  const record = () => safeGet(bot.merchantState, 'switching') || null;
  const setRecord = (r) => { if (bot.merchantState) bot.merchantState.switching = r; };

  bot.channelHost = (ws) => {
    const host = safeGet(safeGet(ws, 'game'), 'lineHost');
    return isObj(host) && isFn(safeGet(host, 'drop')) && isFn(safeGet(host, 'change')) ? host : null;
  };

  // The game's channel list sorted by id, or null when it gives none within the limit.
  bot.readChannels = async (ws) => {
    const host = safeGet(safeGet(ws, 'game'), 'lineHost');
    if (!isObj(host) || !isFn(safeGet(host, 'lines'))) return null;
    let list;
    try {
      list = await bot.raceTimeout(host.lines(), CHANNEL_LIST_TIMEOUT_MS);
    } catch {
      list = undefined;
    }
    if (!Array.isArray(list) || !list.length) return null;
    return list.filter((l) => isObj(l) && Number.isFinite(Number(l.id))).map((l) => ({ ...l, id: Number(l.id) }))
      .sort((a, b) => a.id - b.id);
  };

  // Why a channel cannot be entered now: "full", "closed" (status 20) or "".
  bot.channelBlock = (line) => {
    if (numOf(safeGet(line, 'status')) === 20) return 'closed';
    const max = numOf(safeGet(line, 'max'));
    if (max > 0 && numOf(safeGet(line, 'clients')) >= max) return 'full';
    return '';
  };

  bot.currentLineId = (ws) => {
    const id = safeGet(safeGet(ws, 'mapCtx'), 'lineId');
    return id === undefined || id === null || id === '' ? -1 : numOf(id);
  };

  // A switch counts as under way only before its deadline; past it nothing may hold the page.
  const socketGone = (err) => safeGet(err, 'code') === 'CLOSED' || /^(CLOSED|socket closed|connection closed)$/i.test(errText(err).trim());

  // The socket dropped under a live switch: the reconnect must run now, onto the target.
  bot.channelSwitchSocketLost = () => bot.channelSwitchLive() && record().socketLost === true;

  bot.channelSwitchLive = () => {
    const sw = record();
    return !!sw && !(numOf(sw.deadline) > 0 && now() > numOf(sw.deadline));
  };

  // Starts leaving the current channel for `lineId`; false when the game has no channel host.
  bot.startChannelSwitch = (ws, { owner, label, lineId, lineObj }) => {
    const host = bot.channelHost(ws);
    if (!host) return false;
    const last = record();
    const attempts = last && last.targetLineId === lineId ? numOf(last.attempts) + 1 : 1;
    const t = now();
    setRecord({
      owner, label, targetLineId: lineId, lineObj: lineObj || { id: lineId }, host,
      dropAt: t, changeAt: 0, deadline: t + CHANNEL_SWITCH_TIMEOUT_MS, attempts, changeError: '',
    });
    if (bot.savedSession) bot.savedSession.lineId = lineId;
    try {
      Promise.resolve(host.drop()).catch(() => {});
    } catch {
      // A failed drop shows as a switch that never enters; the deadline ends it.
    }
    return true;
  };

  // One tick of the switch. Answers { phase } while waiting, { expired: record } once the
  // deadline has passed (the record is dropped then, for every owner), or {} without a switch.
  bot.tickChannelSwitch = (logs, channelName) => {
    const sw = record();
    if (!sw) return {};
    const t = now();
    const name = channelName(sw.targetLineId, sw.lineObj);
    if (t > numOf(sw.deadline)) {
      setRecord(null);
      return { expired: sw };
    }
    if (!sw.changeAt) {
      const wait = sw.dropAt + CHANNEL_LINE_WAIT_MS - t;
      if (wait > 0) return { phase: `[${sw.label}] Chờ ${Math.ceil(wait / 1000)}s để chuyển sang ${name}...` };
      sw.changeAt = t;
      logs.push(`🔀 [${sw.label}] Đã chờ đủ 5 giây, vào ${name}...`);
      const fail = (err) => {
        sw.changeError = errText(err);
        // A socket gone under the change is a disconnect, not a refusal: the reconnect takes over
        // at once and keeps the target, with a fresh deadline for the login.
        if (socketGone(err)) { sw.socketLost = true; sw.deadline = now() + CHANNEL_SWITCH_TIMEOUT_MS; }
        (bot.merchantState?.pendingLogs || logs).push(`⚠️ [${sw.label}] Chuyển kênh lỗi: ${errText(err)}`);
      };
      try {
        Promise.resolve(sw.host.change(sw.lineObj)).catch(fail);
      } catch (err) {
        fail(err);
      }
    }
    return { phase: `[${sw.label}] Đang vào ${name}...` };
  };

  // Where a switch stands once the page is back in a world: "arrived", "wrong" (another
  // channel, past the grace time) or "pending".
  bot.channelArrival = (ws) => {
    const sw = record();
    if (!sw) return 'none';
    const here = bot.currentLineId(ws);
    const inWorld = safeGet(safeGet(bot.win, '__mc')?.flow, 'inWorld') !== false;
    if (inWorld && sw.changeAt && here === sw.targetLineId) return 'arrived';
    if (inWorld && sw.changeAt && now() - sw.changeAt > CHANNEL_ARRIVAL_GRACE_MS) return 'wrong';
    return 'pending';
  };

  bot.clearChannelSwitch = () => setRecord(null);
}
