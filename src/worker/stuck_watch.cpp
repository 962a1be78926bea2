#include "worker/stuck_watch.h"

#include <functional>
#include <string_view>

namespace vesk {
namespace {

uint64_t HashOf(const std::string& text) { return static_cast<uint64_t>(std::hash<std::string>{}(text)); }

bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

bool MovesByItself(std::string_view key, SoulBeside soul) {
  // Timestamps and countdowns ("nextRecheckAt", "spinWaitRemainingSec") change with the clock.
  if (EndsWith(key, "At") || EndsWith(key, "Sec") || EndsWith(key, "Ms")) return true;
  // A character walking its patrol or met by monsters on the way has not got any closer to the
  // thing it waits for.
  for (std::string_view k : {"mapId", "mapName", "lineId", "currentLine", "inBattle", "autoOn"})
    if (key == k) return true;
  if (key == "parallelSoul") return true;
  if (soul == SoulBeside::Yes && (key == "gold" || key == "goldBind")) return true;
  return false;
}

Json Strip(const Json& v, SoulBeside soul) {
  if (v.is_object()) {
    Json out = Json::object();
    for (auto it = v.begin(); it != v.end(); ++it)
      if (!MovesByItself(it.key(), soul)) out[it.key()] = Strip(*it, soul);
    return out;
  }
  if (v.is_array()) {
    Json out = Json::array();
    for (const auto& e : v) out.push_back(Strip(e, soul));
    return out;
  }
  return v;
}

// After a unit, a letter (ASCII or any byte of a multi-byte character) means a longer word
// ("3 sói", "5 sao"): not a time.
bool WordEnds(std::string_view s, size_t at) {
  if (at >= s.size()) return true;
  const unsigned char c = static_cast<unsigned char>(s[at]);
  return !(c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
}

}  // namespace

std::string PhaseShape(const std::string& phase) {
  static constexpr std::string_view kUnits[] = {"ms", "s", "giây", "phút", "p"};
  std::string out;
  out.reserve(phase.size());
  const std::string_view s = phase;
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] < '0' || s[i] > '9') {
      out += s[i++];
      continue;
    }
    size_t j = i;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
    const size_t u = j < s.size() && s[j] == ' ' ? j + 1 : j;
    bool isTime = false;
    for (std::string_view unit : kUnits)
      if (s.substr(u, unit.size()) == unit && WordEnds(s, u + unit.size())) {
        isTime = true;
        break;
      }
    out += isTime ? std::string_view("#") : s.substr(i, j - i);
    i = j;
  }
  return out;
}

std::string PhaseSeenKey(const std::string& phase) {
  std::string out;
  out.reserve(phase.size());
  for (size_t i = 0; i < phase.size();) {
    if (phase[i] < '0' || phase[i] > '9') {
      out += phase[i++];
      continue;
    }
    while (i < phase.size() && phase[i] >= '0' && phase[i] <= '9') ++i;
    out += '#';
  }
  return out;
}

bool RecentSet::Insert(uint64_t key) {
  if (auto it = index_.find(key); it != index_.end()) {
    order_.splice(order_.begin(), order_, it->second);
    return false;
  }
  if (capacity_ == 0) return true;
  if (index_.size() >= capacity_) {
    index_.erase(order_.back());
    order_.pop_back();
  }
  order_.push_front(key);
  index_.emplace(key, order_.begin());
  return true;
}

void RecentSet::Clear() {
  order_.clear();
  index_.clear();
}

Json ProgressMark(const Json& stats, SoulBeside soul) { return Strip(stats, soul); }

void StuckWatch::Start(const std::string& job, TimePoint now) {
  watching_ = true;
  job_ = job;
  phase_.clear();
  seenPhases_.Clear();
  seenMarks_.Clear();
  since_ = now;
}

void StuckWatch::Stop() {
  watching_ = false;
  job_.clear();
  seenPhases_.Clear();
  seenMarks_.Clear();
}

void StuckWatch::Observe(const std::string& phase, const Json* stats, SoulBeside soul, TimePoint now) {
  if (!watching_) return;
  bool moved = false;
  if (!phase.empty()) {
    phase_ = phase;
    moved = seenPhases_.Insert(HashOf(PhaseSeenKey(phase)));
  }
  // A mark seen before is touched again: a loop's few states stay the most recent ones and are
  // never the ones the set forgets.
  if (stats && seenMarks_.Insert(HashOf(DumpJson(ProgressMark(*stats, soul))))) moved = true;
  if (moved) since_ = now;
}

bool StuckWatch::Overdue(TimePoint now, std::chrono::minutes limit) const {
  return watching_ && limit.count() > 0 && now - since_ >= limit;
}

}  // namespace vesk
