// Running counts of what this page's bot has seen done: quests turned in, quest creatures
// credited and mystery crafts. They only rise while the page lives, whatever mode runs; the
// launcher's history turns them into each day's figures.
import { isObj, numOf, safeGet } from './util.js';
import { collectionValues } from './table_shapes.js';
import { claimHost, markHost, wrapFunction } from './hooks.js';

const OWNER = '__bountyTallyOwner';
const MARKER = '__bountyTallyHooked';

export const freshTallyState = () => ({
  questsDone: 0,
  kills: 0,
  crafts: 0,
  // What the last look saw: held quest id -> { done, kills: [have, need] per kill row }.
  held: null,
  playerName: '',
  // Quest ids the game was asked to turn in since the last look.
  finishAsked: new Set(),
  craftRuns: 0,
});

function guarded(fn, fallback) {
  try {
    return fn();
  } catch {
    return fallback;
  }
}

const questIdOf = (q) => numOf(safeGet(safeGet(q, 'data'), 'id') ?? safeGet(q, 'id'));

export function installTally(bot) {
  bot.tallyState = freshTallyState();

  // Every turn-in goes through the game's one call; a quest that completes and is turned in
  // within one step is never seen done, but is seen asked for.
  bot.ensureTallyHook = (ws) => {
    const quests = safeGet(safeGet(ws, 'game'), 'quests');
    if (!claimHost(bot, quests, OWNER, MARKER)) return;
    const wrapped = wrapFunction(bot, quests, 'finish', MARKER, quests, OWNER, (b, _this, args) => {
      const id = isObj(args[0]) ? questIdOf(args[0]) : numOf(args[0]);
      if (id && b.tallyState) b.tallyState.finishAsked.add(id);
      return false;
    });
    // A book without the call yet is looked at again next time.
    if (wrapped) markHost(quests, MARKER);
  };

  const readHeld = (ws, list) => {
    const now = new Map();
    for (const q of list) {
      const id = questIdOf(q);
      if (!id) continue;
      const p = guarded(() => bot.getQuestProgress(q, ws), null) || { rows: [], done: false };
      const kills = (Array.isArray(p.rows) ? p.rows : []).filter((r) => r && r.kind === 'kill')
        .map((r) => [numOf(r.have), numOf(r.need)]);
      now.set(id, { done: !!p.done, kills });
    }
    return now;
  };

  // One look per statistics record: a quest that left the book after it was done or asked to
  // be turned in was turned in, with the kills it still lacked; a kill row's count that rose is
  // creatures credited; crafts follow the craft mode's own counter.
  bot.collectTally = (ws) => {
    const t = bot.tallyState;
    guarded(() => bot.ensureTallyHook(ws), null);
    const game = safeGet(ws, 'game');
    const name = String(safeGet(safeGet(game, 'player'), 'name') ?? '');
    const book = safeGet(safeGet(game, 'quests'), 'book');
    const list = collectionValues(safeGet(book, 'questList'));
    // An empty book with nothing turned in is a book not loaded yet (login, reconnect).
    if (name && isObj(book) && (list.length > 0 || t.finishAsked.size > 0)) {
      const now = readHeld(ws, list);
      if (t.held && t.playerName === name) {
        for (const [id, was] of t.held) {
          const is = now.get(id);
          if (!is) {
            if (!was.done && !t.finishAsked.has(id)) continue;
            t.questsDone += 1;
            for (const [have, need] of was.kills) t.kills += Math.max(0, need - have);
            continue;
          }
          is.kills.forEach(([have], i) => {
            const before = was.kills[i] ? was.kills[i][0] : have;
            if (have > before) t.kills += have - before;
          });
        }
      }
      t.held = now;
      t.playerName = name;
      t.finishAsked.clear();
    }
    const runs = numOf(safeGet(bot.mystreState, 'runs'));
    // The craft mode's counter starts over with each run of the job.
    t.crafts += runs >= t.craftRuns ? runs - t.craftRuns : runs;
    t.craftRuns = runs;
    return { questsDone: t.questsDone, kills: t.kills, crafts: t.crafts };
  };
}
