// Assembles the bot from its frame, services and modes, and publishes it as
// window.__bountyBot. Later files replace the stand-ins installed before them, so the order
// of INSTALLERS matters: stand-ins first, real services and modes after.
import { BOT_VERSION, createFrame } from './frame.js';
import * as util from './services/util.js';
import * as pending from './services/pending.js';
import * as engine from './services/engine.js';
import * as tables from './services/tables.js';
import * as readers from './services/readers.js';
import * as quests from './services/quests.js';
import * as popups from './services/popups.js';
import * as stats from './services/stats.js';
import * as pendingModes from './modes/pending.js';
import * as movement from './services/movement.js';
import * as gold from './services/gold.js';
import * as login from './services/login.js';
import * as bountyBoard from './modes/bounty_board.js';
import * as bounty from './modes/bounty.js';
import * as bountyFilter from './modes/bounty_filter.js';
import * as bountyFiltered from './modes/bounty_filtered.js';
import * as xcdsEvent from './modes/xcds_event.js';
import * as starWar from './modes/star_war.js';
import * as hmtTower from './modes/hmt_tower.js';
import * as starPalace from './modes/star_palace.js';
import * as mystreCraft from './modes/mystre_craft.js';
import * as soulVip from './modes/soul_vip.js';
import * as soulParallel from './modes/soul_parallel.js';
import * as petFusionData from './modes/pet_fusion_data.js';
import * as petFusionShop from './modes/pet_fusion_shop.js';
import * as petFusion from './modes/pet_fusion.js';
import * as exporter from './services/export.js';
import * as questMaps from './services/quest_maps.js';
import * as questRules from './modes/quest_rules.js';
import * as questWork from './modes/quest_work.js';
import * as questLine from './modes/quest_line.js';
import * as petCatch from './modes/pet_catch.js';
import * as bossDialog from './services/boss_dialog.js';
import * as fieldBoss from './modes/field_boss.js';
import * as questBoss from './modes/quest_boss.js';
import * as trainMap from './modes/train_map.js';
import * as channel from './services/channel.js';
import * as npc from './services/npc.js';
import * as dialog from './services/dialog.js';
import * as gathering from './services/gathering.js';
import * as notices from './services/notices.js';
import * as panels from './services/panels.js';
import * as goldCommand from './services/gold_command.js';
import * as bagRefresh from './services/bag_refresh.js';
import * as merchant from './modes/merchant.js';
import * as merchantSpin from './modes/merchant_spin.js';
import * as vipShop from './modes/vip_shop.js';
import * as lifeSkill from './modes/life_skill.js';
import * as plant from './modes/plant.js';
import * as loopQuest from './modes/loop_quest.js';
import * as thanTuAnswer from './modes/than_tu_answer.js';
import * as thanTuHerb from './modes/than_tu_herb.js';
import * as reloadSafe from './services/reload_safe.js';
import * as questTarget from './services/quest_target.js';
import * as bossSearch from './modes/boss_search.js';
import * as thanTuBoss from './modes/than_tu_boss.js';

export const INSTALLERS = [
  util, pending, pendingModes, engine, tables, readers, quests, popups, stats, exporter, movement, gold, login, bountyBoard, bounty, bountyFilter, bountyFiltered, xcdsEvent,
  mystreCraft, soulVip, soulParallel, petFusionData, petFusionShop, petFusion,
  questMaps, questRules, questWork, questLine, petCatch, trainMap,
  channel, npc, dialog, gathering, notices, panels, goldCommand, bagRefresh, merchant, merchantSpin, vipShop, starWar, hmtTower, starPalace,
  bossDialog, fieldBoss, questBoss, questTarget, bossSearch, thanTuBoss,
  lifeSkill, plant, loopQuest, thanTuAnswer, thanTuHerb,
  reloadSafe,
];

// A complete bot reading the game through `win` (the page window, or a practice window in tests).
export function createBot(win, { clock } = {}) {
  const bot = createFrame(win, { clock });
  for (const m of INSTALLERS) m.install(bot);
  return bot;
}

// Publishes a bot on `win` unless one of this version is already there. A newer bot replaces
// an older one; the hooks the old one installed find the new one through their owner members.
export function installBot(win, opts = {}) {
  const existing = win.__bountyBot;
  if (existing && existing.__v === BOT_VERSION) return existing;
  const bot = createBot(win, opts);
  win.__bountyBot = bot;
  return bot;
}

if (typeof window !== 'undefined' && window && typeof window === 'object') installBot(window);
