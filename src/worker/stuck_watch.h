#pragma once
// Watches the running job for progress: its phase text and the statistics that say what it has
// achieved. A job that shows neither moving for too long is waiting for something that will not
// come, and the worker stops it.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>

#include "core/json.h"

namespace vesk {

// Whether the background soul job runs beside the main job: its draws move the gold figures.
enum class SoulBeside { No, Yes };

// The phase with its countdowns folded ("(21s)", "5 giây", "3 phút" → "#s", "# giây", "# phút"): a
// wait that counts down shows a new text every step without getting any closer.
std::string PhaseShape(const std::string& phase);

// The phase with every digit run folded ("cách 806", "32 trận", "HP 120/300", "(3p25s)" → "#"):
// the key by which the watch tells a phase it has seen before. Distances, counters and hit points
// move on every step of a loop that gets nowhere; what a job achieves shows in its statistics.
std::string PhaseSeenKey(const std::string& phase);

// A bounded set of hashes that forgets the entry unseen for longest once it is full. A loop keeps
// touching its own few entries, so they are never the ones forgotten.
class RecentSet {
 public:
  explicit RecentSet(size_t capacity) : capacity_(capacity) {}
  // True when `key` was not in the set; either way it becomes the most recently seen.
  bool Insert(uint64_t key);
  void Clear();
  size_t Size() const { return index_.size(); }

 private:
  size_t capacity_;
  std::list<uint64_t> order_;  // most recently seen first
  std::unordered_map<uint64_t, std::list<uint64_t>::iterator> index_;
};

// The statistics without the figures that move while nothing is achieved: clocks and timestamps,
// where the character stands or whether it fights, and the background job's own counts.
Json ProgressMark(const Json& stats, SoulBeside soul);

class StuckWatch {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  // Entries each seen set keeps; a run that shows more distinct ones than this is plainly moving.
  static constexpr size_t SEEN_MAX = 4096;

  // Starts watching `job` afresh: the wait runs from `now`.
  void Start(const std::string& job, TimePoint now);
  // Forgets the job; the next Start begins a new wait.
  void Stop();
  bool Watching(const std::string& job) const { return watching_ && job_ == job; }

  // One step of the watched job. A phase or a statistics mark the job has not shown before in this
  // run restarts the wait; `stats` is null for a step without any. One shown before is no
  // progress, however long ago: a retry loop swings between the same few texts and the same few
  // states (A, B, A, B…), a back-off counts down, a counter in the phase only counts attempts
  // (see PhaseSeenKey).
  void Observe(const std::string& phase, const Json* stats, SoulBeside soul, TimePoint now);

  // True once a watched job has gone `limit` without progress; never for a limit of 0.
  bool Overdue(TimePoint now, std::chrono::minutes limit) const;

  // The last non-empty phase the job showed.
  const std::string& LastPhase() const { return phase_; }

 private:
  bool watching_ = false;
  std::string job_;
  std::string phase_;
  RecentSet seenPhases_{SEEN_MAX};  // hashes of the phase keys of this run
  RecentSet seenMarks_{SEEN_MAX};   // hashes of the statistics marks of this run
  TimePoint since_{};
};

}  // namespace vesk
