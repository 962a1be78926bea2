// Scenarios: the quantities, speeds and faults of one practice world, chosen by query
// parameters so that a test or a demo gets a short, deterministic game.

const DEFAULT_ACCOUNTS = 'demo:demo123:1234,alice:alice123:5678,bob:bob123:';

const BASE = {
  scenario: 'normal',
  seed: 1,
  accounts: DEFAULT_ACCOUNTS,
  lines: 4,
  maintLine: -1,
  boardSize: 5,
  killScale: 1,
  quests: '',
  book: '',
  finished: '',
  bagSize: 60,
  prefill: 0,
  flags: '731:3,1330:3,1331:3,1332:3,1333:3,1335:5',
  charms: 5,
  passes: 0,
  gold: 20000,
  goldBind: 0,
  money: 100000,
  dailyCap: 1000,
  remoteBoard: 1,
  remoteFinish: 1,
  ipLimit: 8,
  sessionHoldMs: 20000,
  tokenTtlMs: 7 * 24 * 3600 * 1000,
  tokenSecret: 'practice-world-token',
  latencyMs: 60,
  timeScale: 1,
  walkSpeed: 300,
  flySpeed: 500,
  encounterStep: 350,
  encounterRate: 0.35,
  groupMin: 1,
  groupMax: 3,
  battleMs: 4000,
  npcRadius: 900,
  saved: 0,
  tower: 0,
  unloadedSlots: 0,
  goldPromptLabel: '',
  faults: '',
  dropAfterMs: 60000,
  // The requests the faults "noAnswer" and "lostAnswer" leave unanswered, comma separated.
  noAnswerCalls: 'initCB',
  rateLimitRate: 0.3,
  slowMs: 3000,
  unconfirmedRate: 1,
  xcdsWindow: 'active',
  xcdsRoundsPlayed: 0,
  xcdsMoves: 30,
  xcdsDeadBoard: 0,
  // The event's panel: 1 present, 0 left out, 2 throws on every call.
  xcdsPanel: 1,
  // The game client's helpers beside the raw messages (loop repair and take, ask, send, NPC
  // click) and its mystery channel; 0 leaves them out, so the plain messages are played.
  gameHelpers: 1,
  mysChannel: 1,
  // Every character's level (0 keeps theirs; `level` is read as the same key).
  charLevel: 0,
  // Star palaces (type:level) awakened on every character, and the star war's attempts already
  // used today; starWarNoMax leaves the day's maximum out.
  stars: '',
  starWarUsed: 0,
  starWarNoMax: 0,
  // The illusion tower: its top floor, the saved floor, defeats the world hands out (on one
  // floor when towerLoseFloor is set) and whether a defeat is said, a team, a guard with unknown
  // rows, and world broadcasts every towerBroadcastMs.
  towerTop: 400,
  towerFloor: 1,
  towerLoseTimes: 0,
  towerLoseFloor: 0,
  towerSilentLose: 0,
  towerTeam: 0,
  towerOddGuard: 0,
  towerBroadcastMs: 0,
  // Star palace: flowers in the bag at the start, the palace table (0 among the templates; 1
  // nowhere; 2 only when asked for; 3 asked for answers after 9 s, loading the templates shows
  // it), how late the server's clock is for finishing a training, and the bag's delay after a
  // purchase. The character panel: 0 leaves it out; its begin button's delay (negative: the
  // request is lost); palaces it never marks with the blinking dot.
  starFlowers: 0,
  starNoTable: 0,
  starPanel: 1,
  starPanelLagMs: 0,
  starNoGlow: '',
  starFinishLagMs: 0,
  starBagLagMs: 0,
  // Channels and the travelling merchant.
  guildLine: 2,
  auctionLine: 3,
  guildMember: 1,
  lineRefuse: -1,
  lineListSilent: 0,
  merchantLines: 'all',
  merchantSecretLine: -1,
  merchantBuyLimit: 2,
  merchantRespawnMs: 600000,
  merchantShop: 0,
  merchantConfirm: 0,
  radars: '',
  radarSilent: 0,
  bookPrice: 300,
  spinPrice: 0,
  bagLagMs: 0,
  bagFull: 0,
  decoyPanel: 0,
  // The VIP shop.
  vipCard: 1,
  vipRotateMs: 3 * 3600 * 1000,
  vipRedrawsUsedToday: 0,
  vipSlots: '',
  // Mystery craft: learnt recipe ids, attempts left and bought today, the mystery bag's room,
  // material rows "template:colour:count", a delay on purchase answers, an empty recipe table.
  mysLearned: '',
  mysSkill: 1,
  mysLeft: 10,
  mysBought: 0,
  mysBagCap: 500,
  mysMaterials: '',
  mysBuyDelayMs: 0,
  mysTableEmpty: 0,
  // Soul draws: VIP level, crystals, usable soul bag slots, souls held before the run
  // ("cell:tid[:lock]", "bag:slot:tid[:lock]"), a soul bag that loads this late after entering
  // the world.
  pmLevel: 0,
  soulPnt: 0,
  soulBag: 16,
  preSouls: '',
  soulBagLateMs: 0,
  // The designated board: how often its stone quests are drawn (0: never, unless listed in
  // `quests`), which of them (ids, empty for all), and the stones each character starts with.
  designatedWeight: 0,
  designatedIds: '',
  stones: '',
  petShare: 0,
  petCatchRate: 0.35,
  petFleeRate: 0,
  petTurnMs: 3000,
  // Pet fusion: pets held ("tid:grow[:flags]"), pet bags held ("item:count"), the pet bag's room
  // (0 keeps the game's), a fixed fusion success percentage (-1: the game's odds), the game's
  // divine purple rate, and a delay on the bag push after a gold-shop purchase.
  pets: '',
  petBags: '',
  petMaxNum: 0,
  petJoinRate: -1,
  petRate: 30,
  petBagLateMs: 0,
  guestSide: 0,
  bossRespawnMs: 300000,
  bossBusyRate: 0,
  bossAbsent: '',
  bossCamped: '',
  questBossStrong: 0,
  questBossRetreatOnly: 0,
  questBossBusy: 0,
  // Loop and quest bosses: "line:npc" entries absent or always busy, every boss winning its fight, the roaming
  // speed of air bosses (units per second), the item boss's drop chance.
  loopBossAbsent: '',
  loopBossCamped: '',
  loopBossStrong: 0,
  airBossSpeed: 40,
  itemBossDropRate: 1,
  // The life trades: energy, skill levels, a rod and baits in the bag, points that run dry.
  lifeEnergy: 200,
  lifeCost: 5,
  fishSkill: 4,
  herbSkill: 1,
  plantSkill: 1,
  lifeRod: 1,
  lifeBaits: '2391:2',
  lifePointUses: 0,
  lifeRespawnMs: 120000,
  lifeHidePoints: '',
  farmTakenPlots: '',
  // Loop quests: children per loop (0 = the loop's own), its refresh in seconds (-1 = the loop's
  // own, 0 = none: renewed on the next day), a seeded old state, the gap before the next child,
  // a game that never hands the next child and a repair that never cures.
  loopNum: 0,
  loopRefresh: -1,
  loopSeed: '',
  loopNextDelayMs: 1500,
  loopNoNext: 0,
  loopRepairFails: 0,
  hideAnswers: 0,
  // Thần Tu herbs: the herb child's quest id, handed first when set; a herb seeded dry, and how
  // long a picked herb takes to grow back.
  thanTuHerb: 7672,
  thanTuHerbFirst: 0,
  herbDry: 0,
  herbRegrowMs: 60000,
};

const PRESETS = {
  // The first-run world: wild pets join a share of patrol battles on their maps, so the story's
  // pet quests can be played, and charms enough for the default queue's travels (the story and
  // a bounty run take some 40 teleports; 20,000 gold alone buys 20).
  normal: {
    petShare: 0.3,
    charms: 60,
  },
  // The short demo: a saved session that logs in by itself, a small board of nearby kill
  // quests, two flags, brisk battles; a bounty run ends within about a minute and a half.
  quick: {
    accounts: 'demo:demo123:1234',
    boardSize: 3,
    killScale: 0.25,
    quests: '9101,9102,9107,9108',
    book: '1001,2001,4003,4001,6001,6003,5014',
    flags: '1335:2',
    charms: 20,
    latencyMs: 40,
    walkSpeed: 900,
    flySpeed: 1200,
    encounterStep: 120,
    encounterRate: 1,
    groupMin: 2,
    battleMs: 1200,
    saved: 1,
    // A short event day: two paid rounds of a few moves left.
    xcdsRoundsPlayed: 18,
    xcdsMoves: 6,
    stars: '1:1,3:7,11:7',
    charLevel: 90,
    starWarUsed: 2,
    starFlowers: 20,
    radars: '1397:20',
    // One book per merchant keeps a full cycle over the four channels near a minute and a half.
    merchantBuyLimit: 1,
    vipSlots: '4291,4283,4285,4335,4293,4346',
    // Short life trades: points run dry after two gathers, energy for about a dozen actions.
    lifeEnergy: 60,
    lifePointUses: 2,
    lifeRespawnMs: 3600000,
    // VIP, so the soul draws can be played here; a short tower whose top is a few minutes' climb.
    pmLevel: 3,
    towerTop: 30,
  },
};

const NUMERIC = Object.keys(BASE).filter((k) => typeof BASE[k] === 'number');
// A key → its older name, read when the key itself is not given.
const ALIASES = { charLevel: 'level' };

function readParam(params, key) {
  if (!params) return undefined;
  if (typeof params.get === 'function') {
    const v = params.get(key);
    return v == null ? undefined : v;
  }
  return params[key] == null ? undefined : String(params[key]);
}

/** The scenario settings for a preset name, a seed and URLSearchParams-like parameters. */
export function resolveScenario({ scenario, seed, params } = {}) {
  const name = readParam(params, 'scenario') ?? scenario ?? 'normal';
  const cfg = { ...BASE, ...(PRESETS[name] || {}), scenario: PRESETS[name] ? name : 'normal' };
  if (seed != null) cfg.seed = Number(seed) || 1;
  for (const key of Object.keys(BASE)) {
    if (key === 'scenario') continue;
    const raw = readParam(params, key) ?? (ALIASES[key] ? readParam(params, ALIASES[key]) : undefined);
    if (raw === undefined) continue;
    if (NUMERIC.includes(key)) {
      const n = Number(raw);
      if (Number.isFinite(n)) cfg[key] = n;
    } else {
      cfg[key] = raw;
    }
  }
  cfg.timeScale = cfg.timeScale > 0 ? cfg.timeScale : 1;
  cfg.accountList = parseAccounts(cfg.accounts);
  cfg.flagCounts = parseCounts(cfg.flags);
  cfg.stoneCounts = parseCounts(cfg.stones);
  cfg.designatedIdList = String(cfg.designatedIds || '').split(',').map(Number).filter((n) => n > 0);
  cfg.questIds = String(cfg.quests || '').split(',').map(Number).filter((n) => n > 0);
  cfg.bookIds = String(cfg.book || '').split(',').map(Number).filter((n) => n > 0);
  cfg.finishedIds = String(cfg.finished || '').split(',').map(Number).filter((n) => n > 0);
  cfg.faultSet = new Set(String(cfg.faults || '').split(',').map((s) => s.trim()).filter(Boolean));
  cfg.noAnswerSet = new Set(String(cfg.noAnswerCalls || '').split(',').map((s) => s.trim()).filter(Boolean));
  return cfg;
}

/**
 * "name:password:goldPassword[:Char1/Char2],..." → [{ email, password, goldPassword, characters }].
 * `characters` is empty when the entry names none (the server then gives its default names).
 */
export function parseAccounts(text) {
  return String(text || '').split(',').map((s) => s.trim()).filter(Boolean).map((entry) => {
    const [email, password = '', goldPassword = '', names = ''] = entry.split(':');
    const characters = names.split('/').map((n) => n.trim()).filter(Boolean);
    return { email, password, goldPassword, characters };
  }).filter((a) => a.email);
}

/** "731:3,1335:2" → Map item id → count. */
export function parseCounts(text) {
  const out = new Map();
  for (const part of String(text || '').split(',')) {
    const [id, n] = part.split(':').map(Number);
    if (id > 0 && n >= 0) out.set(id, n);
  }
  return out;
}
