#pragma once
// The clock that runs timed entries: after every poll pass it looks at the time, starts and
// stops accounts' queues and the batch as their entries say, logs each step ("⏰ [Hẹn giờ] ...")
// and writes what it did to the state file, so a restart never runs an entry twice.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "launcher/config_store.h"
#include "launcher/schedule.h"
#include "launcher/schedule_book.h"

namespace vesk {

struct LauncherServer;

inline constexpr const char* SCHEDULE_LOG_PREFIX = "⏰ [Hẹn giờ] ";

// What the clock does to accounts and the batch: the launcher's own, or a test's.
struct ScheduleControl {
  // Whether a queue or a job runs in the account's window now.
  std::function<bool(const std::string& accountId)> accountRunning;
  // Starts the account's queue, opening its window when it is closed; an error text on failure.
  std::function<std::optional<std::string>(const std::string& accountId)> startQueue;
  std::function<void(const std::string& accountId)> stopAccount;
  std::function<bool()> batchRunning;
  // Starts the batch with its saved settings and list; an error text on refusal.
  std::function<std::optional<std::string>()> startBatch;
  std::function<void()> stopBatch;
};

// The launcher's own: its worker windows (commands, or a new window for a closed one) and the
// batch runner as installed by SetScheduledBatch.
ScheduleControl LauncherScheduleControl(LauncherServer& server);

// The machine's local time and the time since it started.
ClockReading ReadScheduleClock();

class ScheduleTicker {
 public:
  ScheduleTicker(std::shared_ptr<ConfigStore> store, ScheduleControl control,
                 std::function<ClockReading()> clock = ReadScheduleClock);

  // One look at the clock. Looks run one at a time (the poll loop's passes do).
  void Tick();

 private:
  struct Owned {
    OwnerSchedule schedule;
    std::vector<ScheduleEvent> events;
  };
  void Run(const Owned& owned, const ClockReading& now);
  void Log(const ScheduleOwner& owner, const std::string& text);
  bool Running(const ScheduleOwner& owner, const ClockReading& now);
  void ArmStop(const ScheduleOwner& owner, const std::string& entryId, int64_t stopAt);

  std::shared_ptr<ConfigStore> store_;
  ScheduleControl control_;
  std::function<ClockReading()> clock_;
  std::mutex mu_;  // guards the members below
  std::optional<ClockReading> previous_;
  // What this run of the launcher did, by owner key: ahead of the file when a write failed.
  std::map<std::string, std::map<std::string, EntryRunState>> memory_;
  // Owners the clock started lately, by the boot clock: their windows may not report yet.
  std::map<std::string, std::chrono::milliseconds> startedAt_;
};

// Installs the clock on `server` (once) and its tick after every poll pass.
void InstallScheduleTicker(LauncherServer& server);

// How the clock reaches the batch runner, which installs it; without it batch entries only log.
struct ScheduledBatch {
  std::function<bool(LauncherServer&)> running;
  std::function<std::optional<std::string>(LauncherServer&)> start;
  std::function<void(LauncherServer&)> stop;
};
void SetScheduledBatch(ScheduledBatch batch);

}  // namespace vesk
