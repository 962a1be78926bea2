#include "worker/stuck_watch.h"

#include <string_view>

namespace vesk {
namespace {

// Phases kept per run; a run that shows more distinct ones than this is plainly moving.
constexpr size_t SEEN_PHASES_MAX = 256;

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

}  // namespace

Json ProgressMark(const Json& stats, SoulBeside soul) { return Strip(stats, soul); }

void StuckWatch::Start(const std::string& job, TimePoint now) {
  watching_ = true;
  job_ = job;
  phase_.clear();
  seen_.clear();
  hasMark_ = false;
  mark_ = nullptr;
  since_ = now;
}

void StuckWatch::Stop() {
  watching_ = false;
  job_.clear();
  seen_.clear();
}

void StuckWatch::Observe(const std::string& phase, const Json* stats, SoulBeside soul, TimePoint now) {
  if (!watching_) return;
  bool moved = false;
  if (!phase.empty()) {
    phase_ = phase;
    if (seen_.size() >= SEEN_PHASES_MAX) seen_.clear();
    moved = seen_.insert(phase).second;
  }
  if (stats) {
    Json mark = ProgressMark(*stats, soul);
    if (!hasMark_ || mark != mark_) {
      mark_ = std::move(mark);
      hasMark_ = true;
      moved = true;
    }
  }
  if (moved) since_ = now;
}

bool StuckWatch::Overdue(TimePoint now, std::chrono::minutes limit) const {
  return watching_ && limit.count() > 0 && now - since_ >= limit;
}

}  // namespace vesk
