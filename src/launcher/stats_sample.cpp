/*
 * Turns a worker's status JSON into a flat sample, and turns two samples in a row into the amounts
 * to add to a day. The sample builder reads figures leniently, leaving a gauge absent rather than
 * zero when it cannot be read. AdvanceStats compares that sample with the account's cursor and
 * fills a new cursor, which the JSON pair can store and restore. Merging, the emptiness test and
 * the counter lookup all walk one column table.
 */
#include "launcher/stats_sample.h"

#include <algorithm>

namespace vesk {
namespace {

const Json* Member(const Json& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

std::optional<int64_t> Whole(const Json* v) {
  if (!v || !v->is_number()) return std::nullopt;
  if (v->is_number_integer()) return v->get<int64_t>();
  double d = v->get<double>();
  // Written as a negated range test so that NaN, which fails both comparisons, is refused too;
  // converting it or an out-of-range double to int64_t is undefined. Fractions are cut toward
  // zero, so 12.9 gives 12.
  if (!(d > -9.2e18 && d < 9.2e18)) return std::nullopt;
  return static_cast<int64_t>(d);
}

std::optional<int64_t> WholeAt(const Json& obj, const char* key) { return Whole(Member(obj, key)); }

std::optional<int64_t> FlagTotal(const Json& stats) {
  const Json* flags = Member(stats, "flags");
  if (!flags || !flags->is_object()) return std::nullopt;
  int64_t total = 0;
  bool any = false;
  for (const auto& [k, v] : flags->items()) {
    if (auto n = Whole(&v)) {
      total += std::max<int64_t>(0, *n);
      any = true;
    }
  }
  // With no numeric entry the total is absent, not 0; a 0 would look like every flag having been
  // spent.
  return any ? std::optional<int64_t>(total) : std::nullopt;
}

}  // namespace

// A DailyStats field without a row here is skipped by Merge and Empty. The key must equal the
// counter name in a sample, or AdvanceStats drops that counter's additions.
const StatsColumn kStatsColumns[10] = {
    {"questsDone", "Nhiệm vụ đã trả", "quests_done", &DailyStats::questsDone},
    {"flagsSpent", "Cờ đã dùng", "flags_spent", &DailyStats::flagsSpent},
    {"goldSpent", "Vàng đã tiêu", "gold_spent", &DailyStats::goldSpent},
    {"goldGained", "Vàng nhận được", "gold_gained", &DailyStats::goldGained},
    {"rounds", "Ván Đại Tiêu Trừ", "rounds", &DailyStats::rounds},
    {"bestScore", "Điểm cao nhất", "best_score", &DailyStats::bestScore},
    {"booksBought", "Sách đã mua", "books_bought", &DailyStats::booksBought},
    {"crafts", "Lượt chế tạo", "crafts", &DailyStats::crafts},
    {"kills", "Quái đã hạ (nhiệm vụ)", "kills", &DailyStats::kills},
    {"secondsInWorld", "Thời gian trong game (giây)", "seconds_in_world", &DailyStats::secondsInWorld},
};

StatsSample StatsSampleFromStatus(const WorkerStatus& status, int64_t at) {
  StatsSample s;
  s.accountId = status.accountId;
  s.accountName = status.accountName;
  // Process id and switch number, such as "4120:2"; a missing switch number counts as 0.
  s.source = std::to_string(status.pid) + ":" + std::to_string(status.switchSeq.value_or(0));
  s.at = at;
  s.inWorld = status.open && status.inWorld;
  const Json& st = status.stats;
  const std::string name = JsonString(st, "playerName");
  // Out of the world the record reads as zeros; those are no figures of the character.
  if (s.inWorld && !name.empty()) {
    s.character = name;
    s.gold = WholeAt(st, "gold");
    s.flags = FlagTotal(st);
  }
  if (const Json* x = Member(st, "xcds"); x && JsonBool(*x, "loaded")) {
    s.roundsToday = std::max<int64_t>(0, WholeAt(*x, "roundToday").value_or(0));
    s.bestScore = std::max<int64_t>(0, WholeAt(*x, "highestScore").value_or(0));
  }
  if (const Json* t = Member(st, "tally")) {
    for (const char* k : {"questsDone", "kills", "quests_done", "crafts"})
      if (auto n = WholeAt(*t, k)) s.counters[k] = *n;
  }
  if (const Json* m = Member(st, "merchant"))
    if (auto n = WholeAt(*m, "buysTotal")) s.counters["booksBought"] = *n;
  return s;
}

// Rounds and best score arrive as the day's figure so far, so adding them per sample would count
// them repeatedly: 3 then 4 rounds must give 4, not 7. Any other column is summed.
void DailyStats::Merge(const DailyStats& d) {
  for (const auto& c : kStatsColumns) {
    if (c.field == &DailyStats::rounds || c.field == &DailyStats::bestScore)
      this->*c.field = std::max(this->*c.field, d.*c.field);
    else
      this->*c.field += d.*c.field;
  }
}

bool DailyStats::Empty() const {
  for (const auto& c : kStatsColumns)
    if (this->*c.field != 0) return false;
  return true;
}

Json StatsCursorToJson(const StatsCursor& c) {
  Json j{{"source", c.source}, {"character", c.character}, {"at", c.at}, {"inWorld", c.inWorld}};
  // Absent gauges are left out, so they load back as absent instead of as a real zero.
  if (c.gold) j["gold"] = *c.gold;
  if (c.flags) j["flags"] = *c.flags;
  Json counters = Json::object();
  for (const auto& [k, v] : c.counters) counters[k] = v;
  j["counters"] = std::move(counters);
  return j;
}

StatsCursor StatsCursorFromJson(const Json& j) {
  StatsCursor c;
  c.source = JsonString(j, "source");
  c.character = JsonString(j, "character");
  c.at = JsonInt(j, "at");
  c.inWorld = JsonBool(j, "inWorld");
  c.gold = WholeAt(j, "gold");
  c.flags = WholeAt(j, "flags");
  if (const Json* counters = Member(j, "counters"); counters && counters->is_object())
    for (const auto& [k, v] : counters->items())
      if (auto n = Whole(&v)) c.counters[k] = *n;
  return c;
}

// `next` must not be the cursor held in `prev`: it is reset before the old figures are read.
DailyStats AdvanceStats(const std::optional<StatsCursor>& prev, const StatsSample& s, StatsCursor& next) {
  DailyStats d;
  d.rounds = s.roundsToday;
  d.bestScore = s.bestScore;
  const bool sameSource = prev && prev->source == s.source;
  const bool sameCharacter = sameSource && !s.character.empty() && prev->character == s.character;

  next = StatsCursor{};
  next.source = s.source;
  next.at = s.at;
  next.inWorld = s.inWorld;
  // A sample without a character keeps the last figures, so the change across a short
  // reconnect still counts once it is back.
  next.character = s.character.empty() && sameSource ? prev->character : s.character;
  // Another character's gold or flags must not become the baseline, so they are dropped on a
  // change of character.
  const bool keepGauges = sameSource && (s.character.empty() || sameCharacter);
  next.gold = s.gold ? s.gold : (keepGauges ? prev->gold : std::nullopt);
  next.flags = s.flags ? s.flags : (keepGauges ? prev->flags : std::nullopt);
  // Carried over so a counter missing from one sample keeps its baseline; otherwise its whole
  // total would be added again when it returns.
  if (sameSource) next.counters = prev->counters;
  for (const auto& [k, v] : s.counters) next.counters[k] = v;

  if (sameSource && prev->inWorld && s.inWorld) {
    const int64_t gap = s.at - prev->at;
    if (gap > 0 && gap <= kMaxWorldGapSeconds) d.secondsInWorld = gap;
  }
  if (sameCharacter) {
    if (s.gold && prev->gold) {
      // Only the net change is visible: 500 to 320 is 180 spent, while spending 100 and gaining
      // 300 between samples counts as 200 gained.
      const int64_t delta = *s.gold - *prev->gold;
      (delta < 0 ? d.goldSpent : d.goldGained) = delta < 0 ? -delta : delta;
    }
    // A rise in flags is not recorded, only a fall.
    if (s.flags && prev->flags && *s.flags < *prev->flags) d.flagsSpent = *prev->flags - *s.flags;
  }
  for (const auto& [k, v] : s.counters) {
    // This full value stands for a first sample or a new source. Within one source, 7 then 9 adds
    // 2, and 7 then 3 adds 3.
    int64_t add = std::max<int64_t>(0, v);
    if (sameSource) {
      auto it = prev->counters.find(k);
      const int64_t last = it == prev->counters.end() ? 0 : it->second;
      // A drop is a new run counting from zero: everything it shows is new.
      if (v >= last) add = v - last;
    }
    int64_t DailyStats::*field = nullptr;
    for (const auto& c : kStatsColumns)
      if (k == c.key) field = c.field;
    if (field) d.*field += add;
  }
  return d;
}

}  // namespace vesk
