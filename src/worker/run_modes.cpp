#include "worker/run_modes.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>

#include "worker/text_case.h"

namespace vesk {
namespace {

bool Has(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

bool HasAny(const std::string& text, std::initializer_list<const char*> words) {
  return std::any_of(words.begin(), words.end(), [&](const char* w) { return Has(text, w); });
}

// The value at a dotted path of objects, or null.
const Json* At(const Json& root, std::initializer_list<const char*> path) {
  const Json* cur = &root;
  for (const char* key : path) {
    if (!cur->is_object()) return nullptr;
    auto it = cur->find(key);
    if (it == cur->end()) return nullptr;
    cur = &*it;
  }
  return cur;
}

bool IsTrue(const Json* v) { return v && v->is_boolean() && v->get<bool>(); }
bool IsNonEmptyText(const Json* v) { return v && v->is_string() && !v->get<std::string>().empty(); }

}  // namespace

std::vector<std::string> ValidQueue(const std::vector<std::string>& queue) {
  std::vector<std::string> out;
  for (const auto& id : queue) {
    if (IsJobId(id) && std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
  }
  return out;
}

std::string RefineQuestMode(const std::string& mode, const SortedJson& settings) {
  if (mode != "main_and_side") return mode;
  if (settings.is_object()) {
    auto it = settings.find("questMainSideMode");
    if (it != settings.end() && it->is_string()) {
      const auto& v = it->get_ref<const std::string&>();
      if (v == "main_only" || v == "side_only" || v == "main_and_side") return v;
    }
  }
  return mode;
}

std::string EffectiveRunMode(const std::vector<std::string>& queue, int64_t queueIndex, bool queueActive,
                             const std::string& runMode, bool running, const SortedJson& settings) {
  if (running && !queueActive && IsJobId(runMode)) return RefineQuestMode(runMode, settings);
  auto valid = ValidQueue(queue);
  if (!valid.empty()) {
    int64_t idx = std::clamp<int64_t>(queueIndex, 0, static_cast<int64_t>(valid.size()) - 1);
    const std::string& entry = valid[static_cast<size_t>(idx)];
    if (queueActive || running) {
      if (entry != SOUL_MODE) return RefineQuestMode(entry, settings);
      for (const auto& e : valid) {
        if (e != SOUL_MODE) return RefineQuestMode(e, settings);
      }
      return SOUL_MODE;
    }
    if (std::find(valid.begin(), valid.end(), runMode) != valid.end()) return RefineQuestMode(runMode, settings);
    return RefineQuestMode(entry, settings);
  }
  if (running && IsJobId(runMode)) return RefineQuestMode(runMode, settings);
  return "";
}

bool IsUnavailablePhase(const std::string& phase) { return Has(phase, UNAVAILABLE_PHASE_MARK); }

namespace {
constexpr std::string_view STOP_MARK = "⛔";
constexpr std::string_view EMOJI_STYLE = "\xEF\xB8\x8F";  // U+FE0F, which may follow the mark
}  // namespace

bool IsStopPhase(const std::string& phase) { return Has(phase, "⛔"); }

std::string StopReason(const std::string& phase) {
  std::string out = phase;
  const auto at = out.find(STOP_MARK);
  if (at == std::string::npos) return TrimSpace(out);
  size_t begin = at, end = at + STOP_MARK.size();
  if (out.compare(end, EMOJI_STYLE.size(), EMOJI_STYLE) == 0) end += EMOJI_STYLE.size();
  // One space goes with the mark, so "[Tag] ⛔ why" reads "[Tag] why".
  if (end < out.size() && out[end] == ' ') ++end;
  else if (begin > 0 && out[begin - 1] == ' ') --begin;
  out.erase(begin, end - begin);
  return TrimSpace(out);
}

std::string StatsStopReason(const std::string& mode, const Json& stats) {
  if (mode != "pet_fusion_only") return "";
  const Json* fusion = At(stats, {"petFusion"});
  if (!fusion || !fusion->is_object() || IsTrue(At(*fusion, {"done"}))) return "";
  const Json* why = At(*fusion, {"stopReason"});
  return IsNonEmptyText(why) ? why->get<std::string>() : "";
}

bool FinishedDespiteStopMark(const std::string& mode, const std::string& phase, const Json& stats) {
  // A quest line that has no quest left has done all it can; one held up by blocked quests has not.
  if (mode == "main_and_side" || mode == "main_only" || mode == "side_only") {
    const std::string lower = LowerUnicode(phase);
    return Has(lower, "không còn nhiệm vụ") && Has(lower, "dừng chế độ");
  }
  const char* key = mode == "tru_ma_only" ? "truMa" : mode == "than_tu_only" ? "thanTu" : nullptr;
  if (!key) return false;
  const std::string lower = LowerUnicode(phase);
  return IsTrue(At(stats, {"otherQuests", key, "finished"})) || Has(lower, "đã xong vòng") ||
         Has(lower, "đã hoàn thành vòng");
}

namespace {

bool BountyBoardDone(const std::string& lower) {
  return !Has(lower, "đang làm nốt nv") &&
         HasAny(lower, {"đã chạm trần làm mới bảng", "hết lệnh kỳ làm mới", "hết lệnh kỳ tìm nhiệm vụ",
                        "hết lượt làm mới bảng"});
}

}  // namespace

bool JobDoneSignal(const std::string& mode, const std::string& phase, const Json& stats) {
  // Ends the job whatever its own test reads (statistics for pet fusion, "Hoàn tất" for the board),
  // so a queue never waits on a job the bot cannot run.
  if (IsJobId(mode) && IsUnavailablePhase(phase)) return true;
  const std::string lower = LowerUnicode(phase);
  const bool stopMark = Has(phase, "⛔");
  if (mode == "main_and_side" || mode == "main_only" || mode == "side_only") {
    return (Has(lower, "tạm bị chặn") && Has(lower, "đã dừng")) ||
           (Has(lower, "không còn nhiệm vụ") && Has(lower, "dừng chế độ"));
  }
  if (mode == "bounty_only") return BountyBoardDone(lower);
  // A loop stop (level, no loop, full book, a child that cannot be worked) is final for the job:
  // the bot marks it, so the queue and a batch slot move on instead of waiting for ever.
  if (mode == "tru_ma_only") {
    return IsTrue(At(stats, {"otherQuests", "truMa", "finished"})) || Has(lower, "đã xong vòng") || stopMark;
  }
  if (mode == "than_tu_only") {
    return IsTrue(At(stats, {"otherQuests", "thanTu", "finished"})) || Has(lower, "đã xong vòng") || stopMark;
  }
  // The match board's day is over: all rounds played, or nothing left it may do today (no free
  // round and no gold rounds allowed, no gold, the event over, no event data, the gold ledger
  // full). A closed event that has not opened yet and the start back-off are waits, not ends.
  if (mode == "xcds_only") {
    return Has(phase, "Đại Tiêu Trừ") &&
           HasAny(phase, {"Hoàn tất", "Đã xong ván miễn phí", "Hết vàng mua ván mới", "đã kết thúc",
                          "Không tải được dữ liệu sự kiện", "Sổ vàng chung đã chạm giới hạn"});
  }
  // A combo hands over to the bounty board once the match board is finished for the day, and
  // ends when that board ends too; a bounty word while rounds are still played ends nothing.
  // The board's own "Hoàn tất" phase counts as well; a combo step hands over before showing it.
  if (mode == "combo") {
    return (Has(phase, "Hoàn tất") && Has(phase, "Đại Tiêu Trừ")) ||
           (IsTrue(At(stats, {"xcds", "finishedAllToday"})) && BountyBoardDone(lower));
  }
  if (mode == "merchant_only") return IsNonEmptyText(At(stats, {"merchant", "stopReason"})) || stopMark;
  if (mode == "pet_fusion_only") {
    const Json* fusion = At(stats, {"petFusion"});
    if (!fusion || !fusion->is_object()) return false;
    return IsTrue(At(*fusion, {"done"})) || IsNonEmptyText(At(*fusion, {"stopReason"}));
  }
  if (mode == "star_war_only" || mode == "vip_shop_only" || mode == "hmt_tower_only" ||
      mode == "train_map_only" || mode == "field_boss_only") {
    return stopMark || Has(lower, "đã dừng") || Has(lower, "đã xong");
  }
  if (mode == "star_palace_only") {
    if (Has(lower, "đang tăng tư chất")) return false;
    return stopMark || Has(lower, "đã dừng") ||
           (Has(lower, "đang chờ tu luyện") && (Has(lower, "đã xong/dừng") || Has(lower, "đang tắt")));
  }
  if (mode == "mystre_craft_only" || mode == "fishing_only" || mode == "herb_only" || mode == "plant_only" ||
      mode == SOUL_MODE) {
    return stopMark || Has(lower, "đã dừng");
  }
  return false;
}

}  // namespace vesk

namespace vesk {
std::string ModeLabel(const std::string& mode) { return IsJobId(mode) ? JobLabel(mode) : ""; }
}  // namespace vesk
