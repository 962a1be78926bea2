#pragma once
// The job catalogue: every job's id, label, the bot's task name, how its end is recognised, and
// whether a batch may run it, read once from the embedded assets/jobs.json.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace vesk {

// A test over a step's phase and statistics, compiled from the catalogue's end rules.
struct JobCondition {
  enum class Kind {
    Phase,     // the phase contains one of `words`
    Lower,     // the lower-cased phase contains one of `words`
    Stat,      // the statistics value at `path` is true
    StatText,  // the statistics value at `path` is non-empty text
    All,       // every one of `parts` holds
    Any,       // one of `parts` holds
    Not,       // the one of `parts` does not hold
  };
  Kind kind = Kind::All;
  std::vector<std::string> words;
  std::string path;
  std::vector<JobCondition> parts;

  // `lower` is `phase` lower-cased by the caller, which knows the letters the game uses.
  bool Holds(const std::string& phase, const std::string& lower, const Json& stats) const;
};

// A stop the statistics tell apart from a finish: the text at `reasonPath` unless `unlessPath`
// is true (dotted paths into the statistics).
struct JobStatsStop {
  std::string reasonPath;
  std::string unlessPath;
};

struct JobInfo {
  std::string id;
  std::string label;       // the name the worker's lines and the status give the job
  std::string activeTask;  // the bot's task name in the step result
  // When the job is over; none: never by its own test.
  std::optional<JobCondition> done;
  // When a phase with the stop mark still tells a finished day; none: never.
  std::optional<JobCondition> doneDespiteStop;
  JobStatsStop statsStop;  // empty reasonPath: none
  int batchPosition = 0;   // place in the batch's job list; 0: a batch may not run it
};

// Reads a catalogue text. Unknown rule words, rules named but not defined, duplicate ids and
// missing labels are errors, so a mistake in the file never reads as a job that cannot end.
Result<std::vector<JobInfo>> ParseJobCatalog(std::string_view text);

// The statistics value at a dotted path of objects ("petFusion.stopReason"), or null.
const Json* JsonAtPath(const Json& root, std::string_view path);

// The jobs that may stand in a queue or in runMode, in catalogue order (empty if the embedded
// catalogue could not be read, which a build-time check rules out).
const std::vector<JobInfo>& JobCatalogue();
// The catalogue entry of `id`, or null.
const JobInfo* FindJob(const std::string& id);
bool IsJobId(const std::string& id);
// The job's label, or the id itself when it is not in the catalogue.
std::string JobLabel(const std::string& id);

}  // namespace vesk
