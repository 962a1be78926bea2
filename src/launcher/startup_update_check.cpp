#include "launcher/startup_update_check.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "update/api_update.h"
#include "update/cleanup_old_exe.h"
#include "update/version.h"

namespace vesk {
namespace {

// The check runs on a task of its own, so a site that does not answer never holds up shutdown.
struct PendingCheck {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<UpdateCheckResult> result;
};

}  // namespace

std::thread StartStartupUpdateCheck(LauncherServer& server, std::shared_ptr<StopSignal> stop) {
  return std::thread([&server, stop] {
    if (stop->WaitFor(std::chrono::seconds(3))) return;
    // A predecessor that just handed over holds the update lock until it has ended; by now it
    // has, so its file can go.
    CleanupOldExe(server.exePath);
    auto pending = std::make_shared<PendingCheck>();
    std::thread([pending, settings = LauncherUpdateSettings(server)] {
      UpdateCheckResult r = CheckForUpdate(settings);
      std::lock_guard lock(pending->mu);
      pending->result = std::move(r);
      pending->cv.notify_all();
    }).detach();
    std::optional<UpdateCheckResult> r;
    while (!r) {
      if (stop->Closed()) return;
      std::unique_lock lock(pending->mu);
      pending->cv.wait_for(lock, std::chrono::milliseconds(200), [&] { return pending->result.has_value(); });
      r = pending->result;
    }
    {
      std::lock_guard lock(server.updateMu);
      server.lastUpdate = std::make_shared<UpdateCheckResult>(*r);
    }
    if (!r->hasUpdate) return;
    server.store->AppendLog("system", "Cập nhật",
                            "✨ Phát hiện phiên bản mới Vesk VIP v" + r->latestVersion + " (hiện tại v" +
                                r->currentVersion + "). Bấm nút Cập nhật ở góc dưới để tự động nâng cấp!");
    server.store->BroadcastRaw(DumpJson(Json{{"type", "update"}, {"update", UpdateCheckResultJson(*r)}}));
  });
}

}  // namespace vesk
