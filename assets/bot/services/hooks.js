// The one way the bot wraps game functions: an owner member on the host names the bot to act
// for (so a newer bot injected into the same page takes over), a marker member makes the
// install once per host, and the wrapper looks at the call inside a guard before it decides
// to pass it on or to handle it itself.
import { isFn, isObj, safeGet } from './util.js';

// The bot that should act for a hook on `host`: its owner, else the published bot, else the
// bot that installed it.
export function actingBot(host, ownerKey, installer) {
  const owner = safeGet(host, ownerKey);
  if (isObj(owner)) return owner;
  const published = safeGet(installer.win, '__bountyBot');
  return isObj(published) ? published : installer;
}

// Claims `host` for `bot`; answers true when the hook still has to be installed there.
export function claimHost(bot, host, ownerKey, markerKey) {
  if (!isObj(host)) return false;
  try {
    host[ownerKey] = bot;
  } catch {
    // A frozen host cannot be claimed, and cannot be hooked either.
    return false;
  }
  if (safeGet(host, markerKey)) return false;
  return true;
}

export function markHost(host, markerKey) {
  try {
    host[markerKey] = true;
  } catch {
    // Nothing to mark on a frozen host.
  }
}

// Wraps `target[name]`. `look(bot, thisArg, args)` answers true when the bot handled the call,
// which then never reaches the game, or `{ handled: true, value }` when the bot passed the call
// on itself and the caller gets `value`; errors in `look` are swallowed.
export function wrapFunction(bot, target, name, fnMarker, host, ownerKey, look) {
  const original = safeGet(target, name);
  if (!isFn(original) || original[fnMarker]) return false;
  const wrapper = function (...args) {
    let verdict = false;
    try {
      verdict = look(actingBot(host, ownerKey, bot), this, args);
    } catch {
      verdict = false;
    }
    if (verdict === true) return undefined;
    if (isObj(verdict) && verdict.handled === true) return verdict.value;
    return original.apply(this, args);
  };
  wrapper[fnMarker] = true;
  wrapper.__bountyOriginal = original;
  try {
    target[name] = wrapper;
  } catch {
    return false;
  }
  return true;
}
