// Small shared utilities: numbers, waits on the bot's clock, text folding and MD5.

// The value as a number when it is a finite number and not null or empty text; else 0.
export function numOf(v) {
  if (v === null || v === undefined || v === '') return 0;
  const n = Number(v);
  return Number.isFinite(n) ? n : 0;
}

// Folds Vietnamese text so that names compare without accents or case.
export function foldText(text) {
  return String(text ?? '')
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .replace(/đ/g, 'd')
    .replace(/Đ/g, 'D')
    .trim()
    .toLowerCase();
}

// The local calendar day of a time in ms, as a key to compare; '' for no time.
export function localDayKey(ms) {
  if (!Number.isFinite(ms)) return '';
  const d = new Date(ms);
  return `${d.getFullYear()}-${d.getMonth()}-${d.getDate()}`;
}

// A game date in ms: a number as it is, "YYYY-MM-DD hh:mm:ss" read as UTC, else any date text;
// NaN when unreadable.
export function parseGameDate(text) {
  if (typeof text === 'number') return text;
  const t = String(text || '').trim();
  if (!t) return NaN;
  const iso = Date.parse(t.includes('T') ? t : `${t.replace(' ', 'T')}Z`);
  return Number.isFinite(iso) ? iso : Date.parse(t);
}

// Reads a member without letting a hostile getter or proxy break the caller.
export function safeGet(obj, key) {
  if (obj === null || obj === undefined) return undefined;
  try {
    return obj[key];
  } catch {
    return undefined;
  }
}

export const isObj = (v) => v !== null && (typeof v === 'object' || typeof v === 'function');
export const isFn = (v) => typeof v === 'function';

// Error text as the logs show it.
export function errText(err) {
  if (err && typeof err === 'object' && 'message' in err) return String(err.message);
  return String(err);
}

// MD5 (RFC 1321) of the UTF-8 bytes of the input's text, as 32 lower-case hex digits.
export function md5Hex(input) {
  const bytes = utf8Bytes(input === null || input === undefined ? '' : String(input));
  const len = bytes.length;
  const words = new Uint32Array((((len + 8) >>> 6) + 1) * 16);
  for (let i = 0; i < len; i++) words[i >>> 2] |= bytes[i] << ((i % 4) * 8);
  words[len >>> 2] |= 0x80 << ((len % 4) * 8);
  const bitLen = len * 8;
  words[words.length - 2] = bitLen >>> 0;
  words[words.length - 1] = Math.floor(bitLen / 0x100000000) >>> 0;

  let a0 = 0x67452301, b0 = 0xefcdab89, c0 = 0x98badcfe, d0 = 0x10325476;
  for (let off = 0; off < words.length; off += 16) {
    let a = a0, b = b0, c = c0, d = d0;
    for (let i = 0; i < 64; i++) {
      let f, g;
      if (i < 16) { f = (b & c) | (~b & d); g = i; }
      else if (i < 32) { f = (d & b) | (~d & c); g = (5 * i + 1) % 16; }
      else if (i < 48) { f = b ^ c ^ d; g = (3 * i + 5) % 16; }
      else { f = c ^ (b | ~d); g = (7 * i) % 16; }
      const tmp = d;
      d = c;
      c = b;
      const sum = (a + f + MD5_K[i] + words[off + g]) | 0;
      b = (b + ((sum << MD5_S[i]) | (sum >>> (32 - MD5_S[i])))) | 0;
      a = tmp;
    }
    a0 = (a0 + a) | 0; b0 = (b0 + b) | 0; c0 = (c0 + c) | 0; d0 = (d0 + d) | 0;
  }
  return [a0, b0, c0, d0].map(wordHexLE).join('');
}

const MD5_S = [
  7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
  5, 9, 14, 20, 5, 9, 14, 20, 5, 9, 14, 20, 5, 9, 14, 20,
  4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
  6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21,
];
const MD5_K = Array.from({ length: 64 }, (_, i) => Math.floor(Math.abs(Math.sin(i + 1)) * 0x100000000) | 0);

function wordHexLE(w) {
  let s = '';
  for (let i = 0; i < 4; i++) s += ((w >>> (i * 8)) & 0xff).toString(16).padStart(2, '0');
  return s;
}

function utf8Bytes(text) {
  if (typeof TextEncoder !== 'undefined') return new TextEncoder().encode(text);
  const out = [];
  for (const ch of text) {
    let cp = ch.codePointAt(0);
    if (cp < 0x80) out.push(cp);
    else if (cp < 0x800) out.push(0xc0 | (cp >> 6), 0x80 | (cp & 63));
    else if (cp < 0x10000) out.push(0xe0 | (cp >> 12), 0x80 | ((cp >> 6) & 63), 0x80 | (cp & 63));
    else out.push(0xf0 | (cp >> 18), 0x80 | ((cp >> 12) & 63), 0x80 | ((cp >> 6) & 63), 0x80 | (cp & 63));
  }
  return Uint8Array.from(out);
}

// Installs the utilities as bot methods; sleep runs on the bot's clock.
export function install(bot) {
  bot.numOf = numOf;
  bot.md5Hex = md5Hex;
  bot.normalizeMapName = foldText;
  bot.normalizeQuestText = foldText;
  bot.sleep = (ms) => bot.clock.sleep(Math.max(0, numOf(ms)));
  // Settles with the value, or with undefined once ms pass or the value rejects; the timer is
  // always cleared so that no stray timer outlives the wait.
  bot.raceTimeout = (valueOrPromise, ms) => {
    let p;
    try {
      p = Promise.resolve(valueOrPromise);
    } catch {
      return Promise.resolve(undefined);
    }
    return new Promise((resolve) => {
      let done = false;
      const h = bot.clock.setTimeout(() => {
        if (!done) { done = true; resolve(undefined); }
      }, ms);
      p.then(
        (v) => { if (!done) { done = true; bot.clock.clearTimeout(h); resolve(v); } },
        () => { if (!done) { done = true; bot.clock.clearTimeout(h); resolve(undefined); } },
      );
    });
  };
}
