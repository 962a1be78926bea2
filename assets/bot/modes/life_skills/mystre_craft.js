// Mystery-treasure crafting "Chế Tạo Mật Bảo": the learnt recipes of one level crafted in turn
// at the game's pace, attempts bought ahead in the background within the gold limits, and
// every craft counted only once the game has taken it.
import { isFn, isObj, numOf, safeGet } from '../../services/util.js';
import { endAnswer } from '../../services/job_end.js';

export const MYSTRE_CRAFT_GAP_MS = 510;
export const MYSTRE_ASK_TIMEOUT_MS = 8_000;
export const MYSTRE_STEP_CRAFTS = 20;
export const MYSTRE_STEP_MS = 9_000;
export const MYSTRE_RESYNC_CRAFTS = 100;
export const MYSTRE_CHECK_CRAFTS = 10;
export const MYSTRE_UNCONFIRMED_STOP = 5;
export const MYSTRE_FIRST_ATTEMPT_WAIT_MS = 8_000;
export const MYSTRE_BUY_STUCK_MS = 20_000;
export const MYSTRE_BUY_GAP_MS = 400;
export const MYSTRE_DAY_BUY_LIMIT = 40;
const TAG = '[Mật Bảo]';
const PRICE_STEPS = [[5, 20], [10, 30], [15, 40], [20, 50], [25, 60], [40, 70]];
const RECIPE_NAMES = [
  'Thái Cổ Thần Binh', 'Thái Cổ Chiến Trang', 'Thái Cổ Pháp Sức', 'Cổ Tịch Vô Ưu', 'Di Vật Thánh Điện',
  'Mật Bảo Hang Động', 'Mật Bảo Đại Mạc', 'Mật Bảo Di Cảnh', 'Mật Bảo Liệt Diễm', 'Mật Bảo Lang Huyệt', 'Mật Bảo Lạc Viên',
];
const ODD = [7, 18, 22, 25, 27, 16];
const EVEN = [24, 21, 23, 26, 28, 16];
const LEVEL_MATERIALS = {
  1: [ODD, [2, 2, 2, 2, 2, 0], [1, 1, 1, 1, 1, 1]],
  2: [EVEN, [2, 2, 2, 2, 2, 1], [2, 2, 2, 2, 2, 1]],
  3: [ODD, [3, 3, 3, 3, 3, 2], [1, 1, 1, 1, 1, 1]],
  4: [EVEN, [3, 3, 3, 3, 3, 3], [2, 2, 2, 2, 2, 1]],
  5: [ODD, [4, 4, 4, 4, 4, 4], [1, 1, 1, 1, 1, 1]],
  6: [EVEN, [4, 4, 4, 4, 4, 4], [2, 2, 2, 2, 2, 1]],
};

/** Gold for one attempt when `bought` were bought today. */
export function mystreAttemptPrice(bought) {
  for (const [below, price] of PRICE_STEPS) if (bought < below) return price;
  return PRICE_STEPS.at(-1)[1];
}

/** The built-in recipe table, for a game whose own table reads empty. */
export function mystreFallbackRecipes() {
  const rows = [];
  for (let level = 1; level <= 6; level++) {
    const [t, q, n] = LEVEL_MATERIALS[level];
    RECIPE_NAMES.forEach((name, i) => {
      const row = { id: (level - 1) * 11 + i + 1, name: `${name} Cấp ${level}`, level };
      for (let s = 0; s < 6; s++) { row[`t${s + 1}`] = t[s]; row[`q${s + 1}`] = q[s]; row[`n${s + 1}`] = n[s]; }
      rows.push(row);
    });
  }
  return rows;
}

/** The cfg keys of the mode, with their rules for missing and old values. */
export function mystreSettings(cfg) {
  const level = Math.min(6, Math.max(1, Math.trunc(numOf(cfg.mystreLevel)) || 1));
  let limit = Math.max(0, Math.trunc(numOf(cfg.mystreMaxRuns)));
  if (limit === 10 && cfg.mystreMaxRunsMigratedV76 !== true) limit = 0;
  const rawAhead = cfg.mystreBuyAhead;
  let ahead = rawAhead === undefined || rawAhead === null ? 20 : Math.trunc(Number(rawAhead));
  if (!Number.isFinite(ahead) || ahead < 1) ahead = 1;
  ahead = Math.min(MYSTRE_DAY_BUY_LIMIT, ahead);
  return {
    level, limit, ahead,
    maxGold: Math.max(0, numOf(cfg.mystreMaxGold)),
    autoBuy: cfg.mystreAutoBuyTimes !== false,
    spendOff: cfg.autoSpendGold === false,
  };
}

const dayStamp = (ms) => { const d = new Date(ms); return `${d.getMonth()}|${d.getDate()}`; };
const limitText = (limit) => (limit > 0 ? String(limit) : '∞');
const leftText = (left) => (left === null || left === undefined ? '?' : String(left));
const quoted = (s) => `"${s}"`;

function freshState() {
  return {
    stopped: false, finished: false, stopReason: '', runs: 0, spentGold: 0, boughtTimes: 0, _buyBlockDone: false,
    _sync: false, _needResync: false, _syncLevel: 0, _craftsSinceSync: 0, _learned: new Set(), _skiLvl: 1, _skiPt: 0,
    _left: null, _bagCount: 0, _recipes: [], _learnedRecipes: [], _candidates: [],
    lastRecipeId: 0, _lastCraftAt: 0, _sessionStartAt: 0, _consumed: new Map(), _index: new Map(),
    _buying: null, _buyingAt: 0, _buyBlock: '', _addTimesKnown: false, _buyGen: 0,
    // Crafts sent whose answer has not come; crafts refused in a row; the last count check.
    _inFlight: 0, _unanswered: 0, _refusedRow: 0, _bagMark: null, _runsAtMark: 0, _sentSinceCheck: 0, _checkBag: null, _unconfirmedRow: 0,
    learnedLogKey: '', _skipLogKey: '', _fallbackLogged: false,
  };
}

export function install(bot) {
  const now = () => bot.clock.now();
  bot.mystreState = freshState();
  bot.cachedMystreRecipes = [];
  bot.resetMystreFlag = () => {
    // A purchase still in flight sees the new state object and ends before its next try.
    bot.mystreState = freshState();
  };

  bot.mystreAsk = (ws, name, args = []) => {
    const mystery = safeGet(safeGet(ws, 'game'), 'mystery');
    const net = safeGet(ws, 'net') || safeGet(safeGet(ws, 'game'), 'net');
    let req;
    try {
      if (isObj(mystery) && isFn(mystery.ask)) req = mystery.ask(name, args);
      else if (isObj(net) && isFn(net.call)) req = net.call(name, args);
      else return Promise.resolve(undefined);
    } catch {
      return Promise.resolve(undefined);
    }
    return bot.raceTimeout(req, MYSTRE_ASK_TIMEOUT_MS);
  };

  // `done`: the run did what was asked, or nothing is left for it today (attempts, recipes it can
  // make, its own gold limit); else it could not go on, the profile's shared gold limit included.
  bot.mystreStop = (reason, logs, done = false) => {
    const st = bot.mystreState;
    if (!(st.stopped && st.stopReason === reason)) logs.push(done ? `✅ ${TAG} Đã xong: ${reason}` : `⛔ ${TAG} Đã dừng: ${reason}`);
    st.stopped = true;
    st.finished = !!done;
    st.stopReason = reason;
    return stopPhase();
  };
  const stopPhase = () => {
    const st = bot.mystreState;
    return st.finished ? `${TAG} ✅ Đã dừng vì đã xong: ${st.stopReason}` : `${TAG} ⛔ Đã dừng: ${st.stopReason}`;
  };

  bot.mystreTemplateName = (ws, tid) => {
    const item = safeGet(safeGet(safeGet(safeGet(ws, 'game'), 'data'), 'templates'), 'item');
    let row = null;
    try { row = isObj(item) && isFn(item.get) ? item.get(numOf(tid)) : null; } catch { row = null; }
    const name = safeGet(row, 'name');
    return name ? String(name) : `item ${tid}`;
  };

  const templateSources = (ws) => {
    const a = safeGet(safeGet(safeGet(ws, 'game'), 'data'), 'templates');
    const b = safeGet(safeGet(ws, 'ui'), 'templatesShared');
    return [safeGet(a, 'mystre_recipe'), safeGet(a, 'mystreRecipe'), safeGet(b, 'mystre_recipe'), safeGet(b, 'mystreRecipe')];
  };
  const firstRows = (sources) => {
    for (const src of sources) {
      const rows = bot.mystreNormalizeRecipes(src);
      if (rows.length) return rows;
    }
    return [];
  };
  bot.mystreRecipes = (ws) => (bot.cachedMystreRecipes.length ? bot.cachedMystreRecipes : firstRows(templateSources(ws)));

  bot.mystreLoadRecipes = async (ws, logs) => {
    if (bot.cachedMystreRecipes.length) return bot.cachedMystreRecipes;
    let rows = firstRows(templateSources(ws));
    const ui = safeGet(ws, 'ui');
    const synced = (list) => {
      bot.cachedMystreRecipes = list;
      logs.push(`🏺 ${TAG} Đã đồng bộ bảng công thức mystre_recipe: ${list.length} công thức.`);
      return list;
    };
    if (rows.length) return (bot.cachedMystreRecipes = rows);
    if (isFn(safeGet(ui, 'table'))) {
      let tbl;
      try { tbl = await bot.raceTimeout(ui.table('mystre_recipe'), MYSTRE_ASK_TIMEOUT_MS); } catch { tbl = undefined; }
      rows = bot.mystreNormalizeRecipes(tbl);
      if (rows.length) return synced(rows);
    }
    if (isFn(safeGet(ui, 'loadTemplates'))) {
      try { await bot.raceTimeout(ui.loadTemplates(), MYSTRE_ASK_TIMEOUT_MS); } catch { /* the sources are read again below */ }
      rows = firstRows(templateSources(ws));
      if (rows.length) return synced(rows);
    }
    rows = mystreFallbackRecipes();
    bot.cachedMystreRecipes = rows;
    const st = bot.mystreState;
    if (!st._fallbackLogged) {
      st._fallbackLogged = true;
      logs.push(`🏺 ${TAG} Bảng mystre_recipe đọc rỗng, dùng thẳng learnedRec + dữ liệu công thức dự phòng ${rows.length} công thức để chế theo cấp đã chọn.`);
    }
    return rows;
  };

  const bagSum = (bag) => (isObj(bag) ? Object.values(bag).reduce((n, v) => n + Math.max(0, numOf(safeGet(v, 'num'))), 0) : null);

  async function synchronise(ws, logs, st, set) {
    const [make, limit, bag] = await Promise.all([
      bot.mystreAsk(ws, 'onGetMysMakeData', []), bot.mystreAsk(ws, 'onGetMakeLimitTimes', []), bot.mystreAsk(ws, 'onGetMysBagData', []),
    ]);
    const levelChanged = st._sync && st._syncLevel !== set.level;
    if (!isObj(make)) {
      if (!st._sync) {
        return bot.mystreStop('không đọc được dữ liệu chế tạo Mật Bảo (onGetMysMakeData), hãy mở tab Nhân vật > Mật Bảo một lần rồi bật lại, bấm "📋 Sao chép nhật ký" ở thẻ Nhật ký rồi gửi kèm ảnh.', logs);
      }
    } else {
      st._learned = new Set(Object.values(isObj(make.learnedRec) ? make.learnedRec : {}).map(numOf).filter((n) => n > 0));
      st._skiLvl = numOf(make.skiLvl) || 1;
      st._skiPt = numOf(make.skiPt);
    }
    const n = safeGet(limit, 'n');
    if (typeof n === 'number' && Number.isFinite(n)) st._left = n;
    else if (levelChanged) st._left = null;
    if (levelChanged) {
      st._buyBlock = ''; st._buyBlockDone = false;
      st._addTimesKnown = false;
      if (st._buying && now() - st._buyingAt > MYSTRE_BUY_STUCK_MS) forgetPurchase(st);
    }
    const count = bagSum(bag);
    if (count !== null) {
      // A craft whose answer was lost (a dropped line) but that the game took shows in the bag.
      if (st._bagMark !== null) {
        const rose = count - st._bagMark;
        const counted = st.runs - st._runsAtMark;
        if (rose > counted) st.runs += rose - counted;
      }
      st._bagMark = count;
      st._runsAtMark = st.runs;
      st._bagCount = count;
      st._checkBag = count;
      st._sentSinceCheck = 0;
    }
    st._recipes = await bot.mystreLoadRecipes(ws, logs);
    st._sync = true;
    st._needResync = false;
    st._syncLevel = set.level;
    st._craftsSinceSync = 0;
    st._consumed = new Map();
    // The overlay and the bag it corrects start together; a purchase in flight reads both.
    st._index = materialIndex(ws);
    st._learnedRecipes = st._recipes.filter((r) => st._learned.has(numOf(r.id)))
      .sort((a, b) => numOf(a.level) - numOf(b.level) || numOf(a.id) - numOf(b.id));
    st._candidates = st._learnedRecipes.filter((r) => numOf(r.level) === set.level);
    logLearned(st, logs);
    return '';
  }

  function logLearned(st, logs) {
    const key = st._learnedRecipes.map((r) => `${numOf(r.level)}:${numOf(r.id)}`).join(',') || `none:${[...st._learned].join(',')}`;
    if (key === st.learnedLogKey) return;
    st.learnedLogKey = key;
    let list;
    if (!st._learnedRecipes.length && st._learned.size) {
      list = `không khớp bảng công thức (learnedRec: ${[...st._learned].join(', ')}, bảng có ${st._recipes.length} công thức)`;
    } else {
      const levels = [...new Set(st._learnedRecipes.map((r) => numOf(r.level)))].sort((a, b) => a - b);
      list = levels.map((lv) => `cấp ${lv}: ${st._learnedRecipes.filter((r) => numOf(r.level) === lv).map((r) => quoted(r.name)).join(', ')}`).join('; ');
    }
    if (list) logs.push(`🏺 ${TAG} Công thức đã học đọc được: ${list}.`);
  }

  // Bag rows grouped under "{template}:{colour}", in bag order.
  function materialIndex(ws) {
    const index = new Map();
    for (const row of bot.merchantBagRows(ws)) {
      let tid = numOf(row.tid) || numOf(row.templateId);
      let color = row.color === undefined || row.color === null ? null : numOf(row.color);
      if (!tid || color === null) {
        const inst = bot.bagRowInstance(ws, row);
        if (!tid) tid = numOf(safeGet(inst, 'tid'));
        if (color === null) {
          const c = safeGet(inst, 'color');
          color = c === undefined || c === null ? -1 : numOf(c);
        }
      }
      if (!tid) continue;
      const key = `${tid}:${color}`;
      if (!index.has(key)) index.set(key, []);
      index.get(key).push({ id: row.id ?? row.sid, stack: bot.bagRowStack(row) });
    }
    return index;
  }

  // What is left of a row once the overlay of crafts the bag does not show yet is taken off.
  // A bag that shows only some of them (a craft answered late) keeps the rest on the overlay:
  // taken as caught up, the row would promise crafts, and buy attempts, it cannot give.
  function rowStack(st, row) {
    const key = String(row.id);
    const o = st._consumed.get(key);
    if (!o) return row.stack;
    const shown = Math.max(0, o.base - row.stack);
    if (shown >= o.used) {
      st._consumed.delete(key);
      return row.stack;
    }
    if (shown > 0) { o.base = row.stack; o.used -= shown; }
    return row.stack - o.used;
  }

  // Plans one recipe; `extra` holds counts already taken by earlier plans of a simulation.
  function planRecipe(ws, st, index, recipe, extra) {
    const slots = {};
    const counts = {};
    const picks = [];
    const missing = [];
    const taken = new Map();
    for (let s = 1; s <= 6; s++) {
      const t = numOf(recipe[`t${s}`]);
      const need = numOf(recipe[`n${s}`]);
      if (!(t > 0 && need > 0)) continue;
      const q = numOf(recipe[`q${s}`]);
      const rows = index.get(`${t}:${q}`) || [];
      // Two slots on the same row need the sum of their counts.
      const row = rows.find((r) => rowStack(st, r) - (extra?.get(String(r.id)) || 0) - (taken.get(String(r.id)) || 0) >= need);
      if (!row) {
        missing.push(`${bot.mystreTemplateName(ws, t)} màu ${q} cần ${need}`);
        continue;
      }
      taken.set(String(row.id), (taken.get(String(row.id)) || 0) + need);
      slots[s] = { idx: row.id };
      counts[s] = need;
      picks.push({ id: String(row.id), count: need, stack: row.stack });
    }
    return { recipe, slots, counts, picks, missing, taken };
  }

  // Crafts the materials still allow, planned greedily in turn over the candidates.
  function craftsPossible(ws, st, index, cap) {
    const extra = new Map();
    let n = 0;
    let progress = true;
    while (n < cap && progress) {
      progress = false;
      for (const r of st._candidates) {
        if (n >= cap) break;
        const plan = planRecipe(ws, st, index, r, extra);
        if (plan.missing.length) continue;
        for (const [id, c] of plan.taken) extra.set(id, (extra.get(id) || 0) + c);
        n++;
        progress = true;
      }
    }
    return n;
  }

  function orderedCandidates(st) {
    const list = st._candidates;
    const at = list.findIndex((r) => numOf(r.id) === st.lastRecipeId);
    return at < 0 ? list.slice() : [...list.slice(at + 1), ...list.slice(0, at + 1)];
  }

  function forgetPurchase(st) {
    st._buyGen++;
    st._buying = null;
    st._buyingAt = 0;
  }

  // The background purchase of attempts. It ends before its next try once the mode stopped,
  // the state was replaced or the purchase was forgotten.
  function startPurchase(ws, cfg, logs, st, set, targetOf) {
    const gen = ++st._buyGen;
    // A new world screen (a reconnect) ends the purchase: its questions would go to a closed
    // connection, and the next step synchronises afresh.
    const sameWorld = () => (!bot.__lastWs || bot.__lastWs === ws) && safeGet(safeGet(ws, 'net'), 'connected') !== false;
    const live = () => bot.mystreState === st && !st.stopped && st._buyGen === gen && sameWorld();
    st._buyingAt = now();
    const run = (async () => {
      st._buyBlock = ''; st._buyBlockDone = false;
      const started = now();
      const add = await bot.mystreAsk(ws, 'onGetMysAddTimes', []);
      if (!live()) return;
      if (isObj(add) && typeof add.n === 'number') {
        const today = String(add.t) === dayStamp(now()) ? Math.max(0, add.n) : 0;
        // Attempts the game sold whose answer never reached an earlier purchase are paid for:
        // they count against the gold limit and are attempts the crafts can use.
        if (st._addTimesKnown && today > st.boughtTimes) {
          for (let i = st.boughtTimes; i < today; i++) st.spentGold += mystreAttemptPrice(i);
          if (st._left !== null) st._left += today - st.boughtTimes;
        }
        st.boughtTimes = today;
      }
      st._addTimesKnown = true;
      // The purchase starts from the server's own count of attempts left.
      const fresh = safeGet(await bot.mystreAsk(ws, 'onGetMakeLimitTimes', []), 'n');
      if (!live()) return;
      if (typeof fresh === 'number') st._left = Math.min(st._left === null ? fresh : st._left, fresh);
      bot.setGoldSpendContext('mua thêm lượt chế tạo Mật Bảo', 30_000);
      const unlocked = await bot.ensureGoldUnlocked(ws, cfg, logs, 'mua thêm lượt chế tạo Mật Bảo');
      if (!live()) return;
      if (!unlocked) { st._buyBlock = 'chờ mở khóa vàng để mua thêm lượt'; st._buyBlockDone = false; return; }
      const prices = [];
      let bought = 0;
      while (live() && (st._left ?? 0) < targetOf() && bought < set.ahead + 5) {
        if (st.boughtTimes >= MYSTRE_DAY_BUY_LIMIT) { st._buyBlock = 'đã mua đủ 40 lượt hôm nay.'; st._buyBlockDone = true; break; }
        const price = mystreAttemptPrice(st.boughtTimes);
        if (set.maxGold > 0 && st.spentGold + price > set.maxGold) {
          st._buyBlock = `mua thêm lượt cấp ${set.level} cần ${price} vàng/lượt vượt giới hạn chi ${set.maxGold} (đã chi ${st.spentGold}).`;
          st._buyBlockDone = true;
          break;
        }
        if (!bot.reserveSharedGold(cfg, price, `mua lượt chế tạo Mật Bảo cấp ${set.level}`, logs)) {
          const limit = Math.max(0, numOf(cfg.sharedGoldLimit));
          st._buyBlock = `mua lượt cấp ${set.level} sẽ vượt giới hạn vàng chung của profile (sổ chung ${bot.goldState.sharedSpent}/${limit}, Xủ Quẻ nền + việc chính cộng chung).`;
          st._buyBlockDone = false;
          break;
        }
        bot.markGoldContextReserved(price);
        let granted = false;
        let tryAt = now();
        for (let attempt = 1; attempt <= 3 && !granted; attempt++) {
          if (!live()) break;
          tryAt = now();
          // A purchase that is still asking is not stuck, however long its batch takes.
          st._buyingAt = tryAt;
          const ans = await bot.mystreAsk(ws, 'addLimitMakeTimes', []);
          // A purchase forgotten meanwhile counts nothing: the next one reads the game's count.
          if (st._buyGen !== gen) break;
          if (isObj(ans) && typeof ans.n === 'number') {
            st._left = (st._left ?? 0) + 1;
            granted = true;
            break;
          }
          // A lost answer may hide a granted try: the day's count of attempts bought says so
          // whatever the crafts did to the attempts left meanwhile, so no second one is paid.
          const after = await bot.mystreAsk(ws, 'onGetMysAddTimes', []);
          if (isObj(after) && typeof after.n === 'number' && String(after.t) === dayStamp(now()) && after.n > st.boughtTimes) {
            st._left = (st._left ?? 0) + 1;
            granted = true;
            break;
          }
          const check = safeGet(await bot.mystreAsk(ws, 'onGetMakeLimitTimes', []), 'n');
          if (typeof check === 'number' && check > (st._left ?? 0)) {
            st._left = check;
            granted = true;
            break;
          }
          if (attempt < 3 && live()) {
            const wait = 700 * attempt;
            logs.push(`🏺 ${TAG} Cấp ${set.level}: mua lượt giá ${price} vàng chưa được cấp (nút mua có thể ẩn/khóa do mua nhanh), chờ ${wait}ms cho nút hiện lại rồi mua tiếp lần ${attempt + 1}/3, lượt còn ${leftText(st._left)}.`);
            await bot.sleep(wait);
          }
        }
        if (!granted) {
          bot.releaseSharedGold(price);
          if (!sameWorld()) { st._needResync = true; break; }
          if (live()) {
            st._buyBlockDone = false;
            st._buyBlock = `server chưa cấp lượt mới khi mua lượt cấp ${set.level} (giá ${price} vàng/lượt, đã chờ nút mua hiện lại và thử 3 lần); kiểm tra vàng khóa/túi Mật Bảo rồi bấm "📋 Sao chép nhật ký" ở thẻ Nhật ký rồi gửi kèm ảnh.`;
            st._needResync = true;
          }
          break;
        }
        st.spentGold += price;
        st.boughtTimes += 1;
        bought++;
        prices.push(price);
        const gap = MYSTRE_BUY_GAP_MS - (now() - tryAt);
        if (gap > 0 && (st._left ?? 0) < targetOf()) await bot.sleep(gap);
      }
      if (bought > 0) {
        const distinct = [...new Set(prices)].map((p) => `${p} vàng/lượt`).join(', ');
        const gold = prices.reduce((a, p) => a + p, 0);
        logs.push(`🏺 ${TAG} Cấp ${set.level}: mua nền ${bought} lượt giá ${distinct} hết ${gold} vàng trong ${now() - started}ms (đã mua ${st.boughtTimes}/40 lượt hôm nay, đã chi ${st.spentGold}/${limitText(set.maxGold)}, lượt còn ${leftText(st._left)}), chế không phải chờ mua.`);
      }
    })().catch(() => { st._needResync = true; }).finally(() => {
      if (st._buyGen === gen) { st._buying = null; st._buyingAt = 0; }
    });
    st._buying = run;
    return run;
  }

  // Counts the game confirmed since the last check: a mystery bag that did not grow while
  // crafts went out means the game is refusing them.
  async function checkCounts(ws, st) {
    const bag = bagSum(await bot.mystreAsk(ws, 'onGetMysBagData', []));
    const left = safeGet(await bot.mystreAsk(ws, 'onGetMakeLimitTimes', []), 'n');
    if (typeof left === 'number') st._left = left;
    if (bag === null) return;
    const sent = st._sentSinceCheck;
    const rose = st._checkBag === null ? sent : Math.max(0, bag - st._checkBag);
    st._unconfirmedRow = rose > 0 ? 0 : st._unconfirmedRow + sent;
    if (st._unanswered > 0) {
      st.runs += Math.min(rose, st._unanswered);
      st._unanswered = 0;
    }
    st._bagCount = bag;
    st._checkBag = bag;
    st._sentSinceCheck = 0;
  }

  const UNCONFIRMED_REASON = 'lệnh chế Mật Bảo không được server nhận (túi Mật Bảo đầy?)';

  function sendCraft(ws, st, plan) {
    const mystery = safeGet(safeGet(ws, 'game'), 'mystery');
    const args = [numOf(plan.recipe.id), plan.slots, plan.counts];
    if (isObj(mystery) && isFn(mystery.send)) {
      const p = mystery.send('makeMysTre', args);
      st._inFlight++;
      Promise.resolve(p).then(() => {
        st._inFlight = Math.max(0, st._inFlight - 1);
        st.runs++;
        st._refusedRow = 0;
      }, () => {
        st._inFlight = Math.max(0, st._inFlight - 1);
        st._refusedRow++;
        st._needResync = true;
      });
      return true;
    }
    const net = safeGet(ws, 'net') || safeGet(safeGet(ws, 'game'), 'net');
    net.notify('makeMysTre', args, { queue: true });
    // Without an answer the craft is counted once the mystery bag shows it.
    st._unanswered++;
    return false;
  }

  const settleInFlight = async (st) => {
    for (let i = 0; i < 150 && st._inFlight > 0; i++) await bot.sleep(20);
  };

  bot.stepMystreCraft = async (ws, cfg, logs) => {
    const phase = await mystreStepBody(ws, cfg, logs);
    const st = bot.mystreState;
    return st.stopped ? endAnswer(stopPhase(), st.finished, st.stopReason) : phase;
  };

  async function mystreStepBody(ws, cfg, logs) {
    const st = bot.mystreState;
    if (st.stopped) return stopPhase();
    const set = mystreSettings(cfg);
    const atLimit = () => set.limit > 0 && st.runs >= set.limit;
    if (atLimit()) {
      return bot.mystreStop(`đã chế tạo đủ ${st.runs}/${limitText(set.limit)} lần trong phiên (đã chi ${st.spentGold} vàng mua lượt).`, logs, true);
    }
    if (st._refusedRow >= MYSTRE_UNCONFIRMED_STOP || st._unconfirmedRow >= MYSTRE_UNCONFIRMED_STOP) {
      return bot.mystreStop(UNCONFIRMED_REASON, logs);
    }
    if (!st._sync || st._needResync || st._syncLevel !== set.level || st._craftsSinceSync >= MYSTRE_RESYNC_CRAFTS) {
      await settleInFlight(st);
      const stop = await synchronise(ws, logs, st, set);
      if (stop) return stop;
    }
    if (!st._learnedRecipes.length && !st._candidates.length) {
      if (!st._learned.size) {
        return bot.mystreStop(`chưa học công thức Mật Bảo nào (kỹ năng chế tạo cấp ${st._skiLvl}, độ thuần thục ${st._skiPt}); hãy học công thức trong tab Nhân vật > Mật Bảo > Chế Tạo trước rồi bật lại.`, logs);
      }
    }
    if (!st._candidates.length) {
      const levels = [...new Set(st._learnedRecipes.map((r) => numOf(r.level)))].sort((a, b) => a - b);
      const lv = levels.length ? levels.join(', ') : 'không đọc được bảng công thức';
      return bot.mystreStop(`chưa học công thức Mật Bảo cấp ${set.level} nào (công thức đã học ở cấp: ${lv}); chọn cấp đã học trong cài đặt hoặc học công thức cấp ${set.level} trong tab Mật Bảo > Chế Tạo trước.`, logs);
    }

    // One index per step, kept in the state: the background purchase sizes its batch against
    // the newest bag, never against the one of the step that started it (stale against the
    // overlay of later steps, it counts materials already used).
    st._index = materialIndex(ws);
    const index = st._index;
    const stepStart = now();
    let sent = 0;
    const limitLeft = () => (set.limit > 0 ? Math.max(0, set.limit - st.runs - st._inFlight) : Infinity);
    const buyOn = () => set.autoBuy && !set.spendOff;
    // Attempts worth having: no more than the batch, the run limit and what the materials allow;
    // until the game has taken a craft of this run, only the one attempt the next craft needs.
    const targetOf = () => Math.min(st.runs > 0 ? set.ahead : 1, limitLeft(), craftsPossible(ws, st, st._index, set.ahead));

    while (sent < MYSTRE_STEP_CRAFTS && now() - stepStart < MYSTRE_STEP_MS && limitLeft() > 0 && !st._needResync && !st.stopped) {
      if (st._refusedRow >= MYSTRE_UNCONFIRMED_STOP) return bot.mystreStop(UNCONFIRMED_REASON, logs);
      let plan = null;
      const skipped = [];
      for (const r of orderedCandidates(st)) {
        const p = planRecipe(ws, st, index, r);
        if (!p.missing.length) { plan = p; break; }
        skipped.push(`${quoted(r.name)} thiếu ${p.missing.join(', ')}`);
      }
      if (!plan) {
        // A craft the bag does not show yet, or one still unanswered, may be why nothing fits:
        // read the game afresh before calling the materials spent.
        if (st._inFlight > 0 || st._consumed.size > 0) {
          await settleInFlight(st);
          st._needResync = true;
          return `${TAG} Đồng bộ lại túi đồ trước khi kết luận thiếu nguyên liệu...`;
        }
        return bot.mystreStop(`đã chế hết công thức làm được ở cấp ${set.level}: ${st._candidates.length} công thức đã học cấp ${set.level} đều thiếu nguyên liệu (${skipped.join('; ')}). Đã chế ${st.runs} lần, chi ${st.spentGold} vàng mua lượt. Bổ sung nguyên liệu vào túi đồ rồi bật lại.`, logs, true);
      }
      if (skipped.length) {
        const key = skipped.join('; ');
        if (key !== st._skipLogKey) {
          st._skipLogKey = key;
          logs.push(`🏺 ${TAG} Cấp ${set.level}: bỏ qua ${key}; chuyển sang chế "${plan.recipe.name}".`);
        }
      }
      if (st._left === null) {
        const n = safeGet(await bot.mystreAsk(ws, 'onGetMakeLimitTimes', []), 'n');
        if (typeof n === 'number') st._left = n;
        else {
          st._left = 0;
          logs.push(`🏺 ${TAG} Cấp ${set.level}: chưa đọc được lượt chế còn, coi như hết lượt và mua đợt ${set.ahead} lượt trong giới hạn vàng.`);
        }
      }
      if (st._buying && now() - st._buyingAt > MYSTRE_BUY_STUCK_MS) {
        logs.push(`🏺 ${TAG} Đợt mua lượt nền trước kẹt quá 20 giây, bỏ cờ kẹt và mua lại.`);
        forgetPurchase(st);
      }
      if (st._left < targetOf() && buyOn() && !st._buying && !st._buyBlock) {
        // Crafts already sent are confirmed before gold goes out for more attempts.
        await settleInFlight(st);
        await checkCounts(ws, st);
        if (st._unconfirmedRow >= MYSTRE_UNCONFIRMED_STOP || st._refusedRow >= MYSTRE_UNCONFIRMED_STOP) return bot.mystreStop(UNCONFIRMED_REASON, logs);
        if (st._left < targetOf()) startPurchase(ws, cfg, logs, st, set, targetOf);
      }
      if (st._left <= 0) {
        if (!set.autoBuy) return bot.mystreStop('hết lượt chế tạo hôm nay và tự mua thêm lượt đang tắt.', logs, true);
        if (set.spendOff) return bot.mystreStop('hết lượt nhưng Tự động tiêu vàng đang tắt, không mua thêm lượt.', logs, true);
        const waitStart = now();
        const waitMs = Math.min(MYSTRE_FIRST_ATTEMPT_WAIT_MS, Math.max(0, bot.stepTimeLeft() - 1_000));
        while (st._left <= 0 && st._buying && now() - waitStart < waitMs) await bot.sleep(20);
        if (st._left <= 0) {
          // A purchase still under way is waited for in later steps, never taken for a failure.
          if (st._buying) return `${TAG} Đang chờ mua lượt…`;
          return bot.mystreStop(st._buyBlock || 'đã mua thêm lượt nhưng server chưa cấp lượt mới; kiểm tra vàng/túi Mật Bảo rồi bấm "📋 Sao chép nhật ký" ở thẻ Nhật ký rồi gửi kèm ảnh.', logs, !!st._buyBlock && st._buyBlockDone);
        }
        logs.push(`🏺 ${TAG} Cấp ${set.level}: chờ lượt đầu ${now() - waitStart}ms, chế ngay, lượt còn lại mua nền tiếp.`);
      }
      const gapWait = MYSTRE_CRAFT_GAP_MS - (now() - st._lastCraftAt);
      if (st._lastCraftAt > 0 && gapWait > 0) await bot.sleep(gapWait);
      if (st._needResync || st.stopped || bot.mystreState !== st) break;
      const sentAt = now();
      const gap = st._lastCraftAt > 0 ? sentAt - st._lastCraftAt : 0;
      const first = st._lastCraftAt === 0;
      st._lastCraftAt = sentAt;
      if (!st._sessionStartAt) st._sessionStartAt = sentAt;
      try {
        sendCraft(ws, st, plan);
      } catch {
        st._needResync = true;
        return `${TAG} Gửi lệnh chế tạo lỗi, đồng bộ lại...`;
      }
      sent++;
      st._sentSinceCheck++;
      st._craftsSinceSync++;
      st.lastRecipeId = numOf(plan.recipe.id);
      if (st._left !== null) st._left -= 1;
      const before = st._bagCount;
      st._bagCount += 1;
      for (const pick of plan.picks) {
        const o = st._consumed.get(pick.id);
        if (o) o.used += pick.count;
        else st._consumed.set(pick.id, { base: pick.stack, used: pick.count });
      }
      const elapsed = sentAt - st._sessionStartAt;
      const made = st.runs + st._inFlight;
      const rate = elapsed >= 1000 && made >= 2 ? ((made - 1) * 60_000 / elapsed).toFixed(1) : '117.6';
      logs.push(`🏺 ${TAG} Chế lần ${made}/${limitText(set.limit)} "${plan.recipe.name}" cấp ${set.level}: túi ${before}->${st._bagCount}, lượt còn ${leftText(st._left)}${first ? '' : `, cách lệnh trước ${gap}ms`}, gửi ${now() - sentAt}ms, TB ${rate} lần/phút.`);
      if (st._sentSinceCheck >= MYSTRE_CHECK_CRAFTS) {
        await settleInFlight(st);
        await checkCounts(ws, st);
        if (st._unconfirmedRow >= MYSTRE_UNCONFIRMED_STOP) return bot.mystreStop(UNCONFIRMED_REASON, logs);
      }
    }
    if (set.limit > 0 && st.runs + st._inFlight >= set.limit) {
      await settleInFlight(st);
      if (atLimit()) return bot.mystreStop(`đã chế tạo đủ ${st.runs}/${limitText(set.limit)} lần trong phiên (đã chi ${st.spentGold} vàng mua lượt).`, logs, true);
    }
    return `${TAG} Đã chế tạo ${st.runs}/${limitText(set.limit)} lần, lượt còn ${leftText(st._left)}`;
  }

  bot.registerTask('mystre_craft_only', { step: (ws, cfg, logs) => bot.stepMystreCraft(ws, cfg, logs) });
}
