#pragma once
// Watches the running job for progress: its phase text and the statistics that say what it has
// achieved. A job that shows neither moving for too long is waiting for something that will not
// come, and the worker stops it.
#include <chrono>
#include <string>
#include <unordered_set>

#include "core/json.h"

namespace vesk {

// Whether the background soul job runs beside the main job: its draws move the gold figures.
enum class SoulBeside { No, Yes };

// The phase with its countdowns folded ("(21s)", "5 giây", "3 phút" → "#s", "# giây", "# phút"): a
// wait that counts down shows a new text every step without getting any closer.
std::string PhaseShape(const std::string& phase);

// The statistics without the figures that move while nothing is achieved: clocks and timestamps,
// where the character stands or whether it fights, and the background job's own counts.
Json ProgressMark(const Json& stats, SoulBeside soul);

class StuckWatch {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  // Starts watching `job` afresh: the wait runs from `now`.
  void Start(const std::string& job, TimePoint now);
  // Forgets the job; the next Start begins a new wait.
  void Stop();
  bool Watching(const std::string& job) const { return watching_ && job_ == job; }

  // One step of the watched job. A phase the job has not shown before in this run, or statistics
  // whose mark differs from the last ones, restart the wait; `stats` is null for a step without
  // any. A phase shown before (by its shape, see PhaseShape) is no progress: a retry loop swings
  // between the same few texts, a back-off counts down.
  void Observe(const std::string& phase, const Json* stats, SoulBeside soul, TimePoint now);

  // True once a watched job has gone `limit` without progress; never for a limit of 0.
  bool Overdue(TimePoint now, std::chrono::minutes limit) const;

  // The last non-empty phase the job showed.
  const std::string& LastPhase() const { return phase_; }

 private:
  bool watching_ = false;
  std::string job_;
  std::string phase_;
  std::unordered_set<std::string> seen_;  // the phases of this run
  bool hasMark_ = false;
  Json mark_;
  TimePoint since_{};
};

}  // namespace vesk
