// Assembles the bot from its frame, services and modes, and publishes it as
// window.__bountyBot. Each installer defines its own members and registers its own jobs; no two
// installers define the same member, so the order below is for reading only.
import { BOT_VERSION, createFrame } from './frame.js';

import * as util from './services/util.js';
import * as engine from './services/engine.js';
import * as tables from './services/tables.js';
import * as readers from './services/readers.js';
import * as quests from './services/quests.js';
import * as questMaps from './services/quest_maps.js';
import * as questTarget from './services/quest_target.js';
import * as popups from './services/popups.js';
import * as stats from './services/stats.js';
import * as exporter from './services/export.js';
import * as movement from './services/movement.js';
import * as gold from './services/gold.js';
import * as goldCommand from './services/gold_command.js';
import * as login from './services/login.js';
import * as channel from './services/channel.js';
import * as npc from './services/npc.js';
import * as dialog from './services/dialog.js';
import * as bossDialog from './services/boss_dialog.js';
import * as gathering from './services/gathering.js';
import * as notices from './services/notices.js';
import * as panels from './services/panels.js';
import * as bagRefresh from './services/bag_refresh.js';
import * as reloadSafe from './services/reload_safe.js';

import * as questRules from './modes/quests/quest_rules.js';
import * as questWork from './modes/quests/quest_work.js';
import * as questLine from './modes/quests/quest_line.js';
import * as questBoss from './modes/quests/quest_boss.js';
import * as bossSearch from './modes/quests/boss_search.js';
import * as petCatch from './modes/quests/pet_catch.js';
import * as loopQuest from './modes/quests/loop_quest.js';
import * as thanTuAnswer from './modes/quests/than_tu_answer.js';
import * as thanTuBoss from './modes/quests/than_tu_boss.js';
import * as thanTuHerb from './modes/quests/than_tu_herb.js';
import * as trainMap from './modes/quests/train_map.js';

import * as bountyBoard from './modes/bounty/bounty_board.js';
import * as bounty from './modes/bounty/bounty.js';
import * as bountyFilter from './modes/bounty/bounty_filter.js';
import * as bountyFiltered from './modes/bounty/bounty_filtered.js';

import * as fieldBoss from './modes/bosses_pets/field_boss.js';
import * as petFusionData from './modes/bosses_pets/pet_fusion_data.js';
import * as petFusionShop from './modes/bosses_pets/pet_fusion_shop.js';
import * as petFusion from './modes/bosses_pets/pet_fusion.js';
import * as soulVip from './modes/bosses_pets/soul_vip.js';
import * as soulParallel from './modes/bosses_pets/soul_parallel.js';

import * as merchant from './modes/trade_shops/merchant.js';
import * as merchantSpin from './modes/trade_shops/merchant_spin.js';
import * as vipShop from './modes/trade_shops/vip_shop.js';

import * as xcdsEvent from './modes/events/xcds_event.js';

import * as lifeSkill from './modes/life_skills/life_skill.js';
import * as plant from './modes/life_skills/plant.js';
import * as mystreCraft from './modes/life_skills/mystre_craft.js';

import * as hmtTower from './modes/tower_stars/hmt_tower.js';
import * as starPalace from './modes/tower_stars/star_palace.js';
import * as starWar from './modes/tower_stars/star_war.js';

export const SERVICES = [
  util, engine, tables, readers, quests, questMaps, questTarget, popups, stats, exporter, movement, gold, goldCommand,
  login, channel, npc, dialog, bossDialog, gathering, notices, panels, bagRefresh, reloadSafe,
];

/** The task-mode installers by family (the folders under modes/). */
export const MODE_FAMILIES = {
  quests: [questRules, questWork, questLine, questBoss, bossSearch, petCatch, loopQuest, thanTuAnswer, thanTuBoss, thanTuHerb, trainMap],
  bounty: [bountyBoard, bounty, bountyFilter, bountyFiltered],
  bosses_pets: [fieldBoss, petFusionData, petFusionShop, petFusion, soulVip, soulParallel],
  trade_shops: [merchant, merchantSpin, vipShop],
  events: [xcdsEvent],
  life_skills: [lifeSkill, plant, mystreCraft],
  tower_stars: [hmtTower, starPalace, starWar],
};

export const INSTALLERS = [...SERVICES, ...Object.values(MODE_FAMILIES).flat()];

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
