#pragma once
// The batch scheduler: runs the alt list through one job in at most `maxConcurrent` game windows
// ("slots"), moving alt after alt through each window by account switches, and records results.
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "batch/alt_list.h"
#include "core/json.h"
#include "core/result.h"
#include "launcher/worker_records.h"

namespace vesk {

struct LauncherServer;
class ConfigStore;

// The scheduler's clocks: `steady` for its waits, `wall` for result times and the local day.
struct BatchClock {
  std::function<std::chrono::steady_clock::time_point()> steady = [] { return std::chrono::steady_clock::now(); };
  std::function<std::chrono::system_clock::time_point()> wall = [] { return std::chrono::system_clock::now(); };
};

inline constexpr std::chrono::seconds BATCH_LAUNCH_SPACING{7};
// A window just started announces itself within a few milliseconds: while one is awaited, passes
// come this often instead of at the poll period, for at most BATCH_FRESH_WINDOW_WATCH.
inline constexpr std::chrono::milliseconds BATCH_FRESH_WINDOW_PASS_GAP{250};
inline constexpr std::chrono::seconds BATCH_FRESH_WINDOW_WATCH{5};
// A slot with no status for this long (since its (re)assignment or its last status) is given up.
inline constexpr std::chrono::seconds BATCH_WINDOW_WAIT{18};
// A window a Stop meant to close that had not registered yet is still closed when it registers
// this long after: a slot launched just before the Stop can take far longer than the status wait
// to start on a loaded machine, and would otherwise be left open with nobody using it.
inline constexpr std::chrono::minutes BATCH_LATE_CLOSE_WAIT{3};
// An alt not in the world this long after its switch is skipped.
inline constexpr std::chrono::minutes BATCH_LOGIN_DEADLINE{10};
// A job that reports a stop ("⛔") and stays stopped this long is skipped with that phase.
inline constexpr std::chrono::seconds BATCH_STOPPED_JOB_WAIT{60};

inline constexpr const char* BATCH_EMPTY_LIST_ERROR =
    "danh sách nick phụ (.txt) đang trống hoặc sai định dạng (cần: taikhoan|matkhau)";
inline constexpr const char* BATCH_ALREADY_RUNNING_ERROR = "Đang chạy xoay vòng, hãy bấm ■ Dừng trước.";

struct BatchSlotState {
  std::string slotId;
  int slotNum = 0;
  AltCredential alt;
  bool assignedSent = false;
  bool sawRunning = false;
  std::chrono::steady_clock::time_point startedAt;
  std::string lastPhase;
  // Beyond the record: when a status was last seen, and what tells this alt's statuses apart.
  std::chrono::steady_clock::time_point lastSeenAt;
  std::chrono::steady_clock::time_point switchedAt;
  std::optional<int64_t> seqBefore;  // the window's switch count before this alt's switch
  bool inWorldSeen = false;
  // The account the window last said it was logged in as for this alt; empty until it says.
  std::string loginUser;
  bool needsRespawn = false;  // the window was closing when the switch came: start a new one
  uint64_t assignment = 0;    // tells a later alt in the same slot from this one
  std::string stopPhase;
  std::chrono::steady_clock::time_point stopPhaseSince;
};

struct BatchResultItem {
  std::string username;
  std::string status;  // "done" or "skipped"
  std::string reason;
  std::string time;
};

// The alt list a batch was started from: edits to the file after the start reach the next batch.
struct BatchListSource {
  std::string path;    // the list file's full path
  std::string digest;  // AltListDigest of the accounts it gave
};

class BatchManager {
 public:
  using Spawner = std::function<Result<void>(LauncherServer&, const std::string& slotId)>;
  // Asks for a scheduling pass after the delay; the default is RequestPollPassIn.
  using PassRequester = std::function<void(LauncherServer&, std::chrono::milliseconds delay)>;
  explicit BatchManager(BatchClock clock = {});

  // Replaces how slot processes start (tests count them); the default is spawnBatchSlotProcess.
  void SetSpawner(Spawner spawner);
  void SetPassRequester(PassRequester requester);

  // Starts a batch of `alts` with the saved, normalised configuration; an error text on refusal.
  // The batch keeps its own copy of the accounts: the list file may change while it runs.
  std::optional<std::string> Start(LauncherServer& server, const std::vector<AltCredential>& alts, const Json& config,
                                   BatchListSource source = {});
  void Stop(LauncherServer& server, bool closeWindows);
  // One scheduling pass; runs after every poll pass.
  void Tick(LauncherServer& server);
  // The state for the interface; reads the store, never writes.
  Json Snapshot(const ConfigStore& store);
  bool Active();

 private:
  struct Send {
    std::string slotId;
    uint64_t assignment;
    WorkerSyncRequest req;
  };
  void CloseLateWindows(LauncherServer& server);
  std::string Today();
  std::string ClockText();

  BatchClock clock_;
  std::mutex mu_;
  Spawner spawner_;
  PassRequester requestPass_;
  bool active_ = false;
  Json cfg_ = Json::object();
  int total_ = 0;
  std::vector<AltCredential> pending_;
  BatchListSource list_;
  std::string listStartedAt_;
  std::map<std::string, BatchSlotState> slots_;
  std::vector<BatchResultItem> results_;
  std::optional<std::chrono::steady_clock::time_point> lastLaunchAt_;
  // Slots a Stop meant to close whose window had not registered yet (just launched): closed as
  // soon as they report, or forgotten after BATCH_LATE_CLOSE_WAIT.
  std::map<std::string, std::chrono::steady_clock::time_point> closeLater_;
  uint64_t nextAssignment_ = 0;
};

// "batch_slot_<n>".
std::string BatchSlotId(int slotNum);

// Starts a worker for the slot from the program's own executable; no account record is needed.
Result<void> spawnBatchSlotProcess(LauncherServer& server, const std::string& slotId);

// The command that puts an alt into a slot's window.
WorkerSyncRequest buildBatchSwitchReq(int slotNum, const std::string& username, const std::string& password,
                                      const std::string& characterName, const std::string& goldPassword,
                                      const Json& config);

}  // namespace vesk
