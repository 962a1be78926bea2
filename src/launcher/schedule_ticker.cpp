#include "launcher/schedule_ticker.h"

#include <ctime>
#include <set>

#include "launcher/launcher_server.h"
#include "launcher/supervisor.h"
#include "platform/boot_clock.h"

namespace vesk {
namespace {

using namespace std::chrono_literals;

// A window the clock just opened takes a moment to report that its queue runs; meanwhile a second
// entry must not start it again.
constexpr auto STARTED_HOLD = 90s;

constexpr const char* BATCH_LOG_ID = "batch";
constexpr const char* BATCH_LOG_NAME = "Xoay vòng";

std::mutex g_batchMu;
ScheduledBatch g_batch;

ScheduledBatch InstalledBatch() {
  std::lock_guard lock(g_batchMu);
  return g_batch;
}

std::string DurationText(int64_t seconds) {
  const int64_t minutes = std::max<int64_t>(1, (seconds + 59) / 60);
  const int64_t days = minutes / 1440, hours = minutes % 1440 / 60, rest = minutes % 60;
  std::string out;
  if (days) out += std::to_string(days) + " ngày";
  if (hours) out += (out.empty() ? "" : " ") + std::to_string(hours) + " giờ";
  if (rest || out.empty()) out += (out.empty() ? "" : " ") + std::to_string(rest) + " phút";
  return out;
}

// "08:00", or "08:00 ngày 04/05" when it is not today's.
std::string OccurrenceText(int64_t at, const ClockReading& now) {
  const WallTime t = WallFromSeconds(at);
  std::string text = ClockMinuteText(t.hour * 60 + t.minute);
  if (at / 86400 != WallSeconds(now.wall) / 86400) {
    char buf[16];
    std::snprintf(buf, sizeof buf, " ngày %02d/%02d", t.day, t.month);
    text += buf;
  }
  return text;
}

}  // namespace

ScheduleControl LauncherScheduleControl(LauncherServer& s) {
  ScheduleControl c;
  c.accountRunning = [&s](const std::string& id) {
    std::shared_lock lock(s.mu);
    auto it = s.workerStatus.find(id);
    return it != s.workerStatus.end() && (JsonBool(it->second, "running") || JsonBool(it->second, "queueActive"));
  };
  c.startQueue = [&s](const std::string& id) -> std::optional<std::string> {
    auto account = s.store->GetAccount(id);
    if (!account) return std::string("tài khoản không tồn tại");
    WorkerSyncRequest cmd;
    cmd.action = "start_queue";
    cmd.account = *account;
    auto sent = sendToWorker(s, id, cmd);
    if (sent.accepted) {
      RequestPollPass(s);
      return std::nullopt;
    }
    if (sent.closing) return std::string("cửa sổ game cũ của tài khoản vẫn đang đóng");
    if (auto started = spawnWorkerProcess(s, id, "start_queue", ""); !started) return started.error().message;
    return std::nullopt;
  };
  c.stopAccount = [&s](const std::string& id) {
    WorkerSyncRequest cmd;
    cmd.action = "stop_all";
    (void)sendToWorker(s, id, cmd);
    RequestPollPass(s);
  };
  c.batchRunning = [&s] {
    auto b = InstalledBatch();
    return b.running && b.running(s);
  };
  c.startBatch = [&s]() -> std::optional<std::string> {
    auto b = InstalledBatch();
    if (!b.start) return std::string("xoay vòng nick phụ chưa sẵn sàng");
    return b.start(s);
  };
  c.stopBatch = [&s] {
    if (auto b = InstalledBatch(); b.stop) b.stop(s);
  };
  return c;
}

ClockReading ReadScheduleClock() {
  const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  localtime_r(&t, &tm);
  ClockReading r;
  r.wall = WallTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, std::min(tm.tm_sec, 59)};
  r.sinceBoot = SinceBoot();
  return r;
}

ScheduleTicker::ScheduleTicker(std::shared_ptr<ConfigStore> store, ScheduleControl control,
                               std::function<ClockReading()> clock)
    : store_(std::move(store)), control_(std::move(control)), clock_(std::move(clock)) {}

void ScheduleTicker::Log(const ScheduleOwner& owner, const std::string& text) {
  if (owner.IsBatch()) {
    store_->AppendLog(BATCH_LOG_ID, BATCH_LOG_NAME, SCHEDULE_LOG_PREFIX + text);
    return;
  }
  auto account = store_->GetAccount(owner.accountId);
  store_->AppendLog(owner.accountId, account ? account->name : owner.accountId, SCHEDULE_LOG_PREFIX + text);
}

bool ScheduleTicker::Running(const ScheduleOwner& owner, const ClockReading& now) {
  {
    std::lock_guard lock(mu_);
    auto it = startedAt_.find(owner.Key());
    if (it != startedAt_.end() && now.sinceBoot - it->second < STARTED_HOLD) return true;
  }
  if (owner.IsBatch()) return control_.batchRunning && control_.batchRunning();
  return control_.accountRunning && control_.accountRunning(owner.accountId);
}

void ScheduleTicker::ArmStop(const ScheduleOwner& owner, const std::string& entryId, int64_t stopAt) {
  std::lock_guard lock(mu_);
  memory_[owner.Key()][entryId].stopAt = stopAt;
}

void ScheduleTicker::Run(const Owned& owned, const ClockReading& now) {
  const ScheduleOwner& owner = owned.schedule.owner;
  const char* what = owner.IsBatch() ? "xoay vòng nick phụ" : "hàng đợi";
  for (const auto& ev : owned.events) {
    const std::string at = OccurrenceText(ev.at, now);
    switch (ev.kind) {
      case ScheduleEventKind::Stop: {
        // The run may have ended by itself; there is nothing left to stop then.
        const bool running = owner.IsBatch() ? control_.batchRunning && control_.batchRunning()
                                             : control_.accountRunning && control_.accountRunning(owner.accountId);
        if (!running) break;
        if (owner.IsBatch()) {
          if (control_.stopBatch) control_.stopBatch();
        } else if (control_.stopAccount) {
          control_.stopAccount(owner.accountId);
        }
        std::string text = "Dừng " + std::string(what) + " theo lịch (giờ dừng " + at;
        if (ev.lateSeconds >= 60) text += ", muộn " + DurationText(ev.lateSeconds);
        Log(owner, text + ").");
        break;
      }
      case ScheduleEventKind::Missed:
        Log(owner, "Lỡ lịch " + at + " (muộn " + DurationText(ev.lateSeconds) + ", quá " +
                       std::to_string(SCHEDULE_GRACE.count()) + " phút cho phép): không chạy bù.");
        break;
      case ScheduleEventKind::Start: {
        if (Running(owner, now)) {
          Log(owner, "Bỏ qua lịch " + at + ": " +
                         (owner.IsBatch() ? "đang xoay vòng nick phụ" : "tài khoản đang chạy") + ", giữ nguyên.");
          break;
        }
        if (!owner.IsBatch()) {
          auto account = store_->GetAccount(owner.accountId);
          if (account && account->queue.empty()) {
            Log(owner, "Bỏ qua lịch " + at + ": hàng đợi của tài khoản đang trống.");
            break;
          }
        }
        std::optional<std::string> error;
        if (owner.IsBatch()) error = control_.startBatch ? control_.startBatch() : std::string("chưa sẵn sàng");
        else error = control_.startQueue ? control_.startQueue(owner.accountId) : std::string("chưa sẵn sàng");
        if (error) {
          Log(owner, "Không bắt đầu được " + std::string(what) + " theo lịch " + at + ": " + *error);
          break;
        }
        {
          std::lock_guard lock(mu_);
          startedAt_[owner.Key()] = now.sinceBoot;
        }
        std::string text = "Bắt đầu " + std::string(what) + " theo lịch " + at;
        if (owner.IsBatch()) text += " với cấu hình đã lưu";
        if (ev.lateSeconds >= 60) text += " (muộn " + DurationText(ev.lateSeconds) + ")";
        text += ".";
        if (ev.stopAt) {
          ArmStop(owner, ev.entryId, *ev.stopAt);
          text += " Sẽ dừng lúc " + OccurrenceText(*ev.stopAt, now) + ".";
        }
        Log(owner, text);
        break;
      }
    }
  }
}

void ScheduleTicker::Tick() {
  const ClockReading now = clock_();
  std::vector<OwnerSchedule> schedules;
  for (auto& s : StoredSchedules(*store_))
    if (s.owner.IsBatch() || store_->GetAccount(s.owner.accountId)) schedules.push_back(std::move(s));
  std::vector<Owned> work;
  {
    std::lock_guard lock(mu_);
    const std::optional<ClockReading> previous = previous_;
    previous_ = now;
    for (auto it = startedAt_.begin(); it != startedAt_.end();)
      it = now.sinceBoot - it->second >= STARTED_HOLD ? startedAt_.erase(it) : std::next(it);
    for (auto& s : schedules) {
      auto& mem = memory_[s.owner.Key()];
      std::map<std::string, EntryRunState> runs = s.runs;
      // What this run did stands over the file while the entry is the same one (not made afresh).
      for (const auto& [id, r] : mem)
        if (auto f = runs.find(id); f == runs.end() ? !r.since : f->second.since == r.since) runs[id] = r;
      SchedulePlan plan = PlanSchedule(s.entries, runs, previous, now);
      // Memory holds only what the file has not taken yet, so an edit the user saves meanwhile
      // (a stop time changed or removed) stands.
      if (plan.events.empty() && plan.runs == runs) continue;
      mem = plan.runs;
      work.push_back({std::move(s), std::move(plan.events)});
    }
  }
  if (work.empty()) return;
  for (const auto& w : work) Run(w, now);
  for (const auto& w : work) {
    std::map<std::string, EntryRunState> runs;
    {
      std::lock_guard lock(mu_);
      runs = memory_[w.schedule.owner.Key()];
    }
    // A failed write is kept in memory: this run never repeats the entry, and the next write
    // carries it.
    if (StoreScheduleRuns(*store_, w.schedule.owner, runs)) {
      std::lock_guard lock(mu_);
      if (memory_[w.schedule.owner.Key()] == runs) memory_.erase(w.schedule.owner.Key());
    }
  }
  store_->Broadcast("accounts");
}

void InstallScheduleTicker(LauncherServer& server) {
  if (!server.schedule) server.schedule = std::make_shared<ScheduleTicker>(server.store, LauncherScheduleControl(server));
  SetAfterPollPass("schedule", [](LauncherServer& s) {
    if (s.schedule) s.schedule->Tick();
  });
}

void SetScheduledBatch(ScheduledBatch batch) {
  std::lock_guard lock(g_batchMu);
  g_batch = std::move(batch);
}

}  // namespace vesk
