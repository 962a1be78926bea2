/*
 * Turns a worker's queue, index, flags and settings into the one mode to run or show, and judges
 * from a phase text and statistics whether and why a job ended. The functions keep no state, so
 * callers pass in a consistent snapshot, as the worker does under its lock. Mode choice filters
 * the queue first and then narrows the quest mode; the end tests look the mode up in the job
 * catalogue and answer false or "" for an id it lacks.
 */
#include "worker/run_modes.h"

#include <algorithm>
#include <string_view>

#include "core/job_catalog.h"
#include "worker/text_case.h"

namespace vesk {
namespace {

bool Has(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

// Null, absent and non-boolean values all count as false, so a number 1 or the text "true" does
// not pass.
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

// A missing, non-text or unknown setting leaves the mode as it came, so a damaged settings record
// still yields a runnable mode.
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
  // A job running outside the queue wins over any saved queue entries.
  if (running && !queueActive && IsJobId(runMode)) return RefineQuestMode(runMode, settings);
  auto valid = ValidQueue(queue);
  if (!valid.empty()) {
    // The clamp needs the non-empty check above. With three valid entries, index 7 becomes 2 and
    // -1 becomes 0.
    int64_t idx = std::clamp<int64_t>(queueIndex, 0, static_cast<int64_t>(valid.size()) - 1);
    const std::string& entry = valid[static_cast<size_t>(idx)];
    if (queueActive || running) {
      // The soul job gives way to the first other entry, searched from the front: a queue of soul
      // then X at index 0 yields X.
      if (entry != SOUL_MODE) return RefineQuestMode(entry, settings);
      for (const auto& e : valid) {
        if (e != SOUL_MODE) return RefineQuestMode(e, settings);
      }
      return SOUL_MODE;
    }
    // Nothing runs here, so the selected mode is shown if it is queued, else the entry at the
    // index.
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
  // When the mark ends the text, `end` equals the size, which compare accepts, simply finding no
  // match.
  if (out.compare(end, EMOJI_STYLE.size(), EMOJI_STYLE) == 0) end += EMOJI_STYLE.size();
  // One space goes with the mark, so "[Tag] ⛔ why" reads "[Tag] why".
  if (end < out.size() && out[end] == ' ') ++end;
  else if (begin > 0 && out[begin - 1] == ' ') --begin;
  out.erase(begin, end - begin);
  return TrimSpace(out);
}

std::string StatsStopReason(const std::string& mode, const Json& stats) {
  const JobInfo* job = FindJob(mode);
  if (!job || job->statsStop.reasonPath.empty()) return "";
  // Only a literal true cancels the stop; a missing flag lets the reason count.
  if (!job->statsStop.unlessPath.empty() && IsTrue(JsonAtPath(stats, job->statsStop.unlessPath))) return "";
  const Json* why = JsonAtPath(stats, job->statsStop.reasonPath);
  return IsNonEmptyText(why) ? why->get<std::string>() : "";
}

bool FinishedDespiteStopMark(const std::string& mode, const std::string& phase, const Json& stats) {
  const JobInfo* job = FindJob(mode);
  return job && job->doneDespiteStop && job->doneDespiteStop->Holds(phase, LowerUnicode(phase), stats);
}

bool JobDoneSignal(const std::string& mode, const std::string& phase, const Json& stats) {
  const JobInfo* job = FindJob(mode);
  if (!job) return false;
  // Ends the job whatever its own test reads (statistics for pet fusion, "Hoàn tất" for the board),
  // so a queue never waits on a job the bot cannot run.
  if (IsUnavailablePhase(phase)) return true;
  return job->done && job->done->Holds(phase, LowerUnicode(phase), stats);
}

}  // namespace vesk

namespace vesk {
std::string ModeLabel(const std::string& mode) { return IsJobId(mode) ? JobLabel(mode) : ""; }
}  // namespace vesk
