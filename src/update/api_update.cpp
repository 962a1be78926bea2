#include "update/api_update.h"

#include <cstdio>
#include <filesystem>
#include <thread>
#include <unistd.h>

#include "core/http_json.h"
#include "launcher/base_dir.h"
#include "launcher/runtime_file.h"
#include "platform/instance_lock.h"
#include "platform/utf8_path.h"
#include "update/download_swap.h"
#include "update/relaunch.h"
#include "update/version.h"

namespace vesk {
namespace {

using namespace std::chrono_literals;

constexpr const char* UPDATE_LOG_ID = "system";
constexpr const char* UPDATE_LOG_NAME = "Cập nhật";
constexpr const char* BUSY = "Đang tải bản cập nhật, vui lòng chờ...";
// How long the new program has to come up and answer its own state before the old one is put back.
constexpr auto RELAUNCH_WAIT = 15s;

// The text is cut at 511 bytes. A format with a single %s simply leaves `b` unused.
std::string Format(const char* fmt, const std::string& a, const std::string& b = "") {
  char buf[512];
  std::snprintf(buf, sizeof buf, fmt, a.c_str(), b.c_str());
  return buf;
}

void SetUpdating(LauncherServer& s, bool on) {
  std::lock_guard lock(s.updateMu);
  s.updating = on;
}

void HandleCheck(LauncherServer& s, const httplib::Request& req, httplib::Response& res) {
  // Only the exact value 1 forces a new check; force=true still gets the cached result when there
  // is one.
  const bool force = req.has_param("force") && req.get_param_value("force") == "1";
  if (!force) {
    std::shared_ptr<UpdateCheckResult> cached;
    {
      // Only the pointer is copied under the lock. CheckAndRemember swaps in a new object instead
      // of changing the old one, so the copy can be serialised after unlocking.
      std::lock_guard lock(s.updateMu);
      cached = s.lastUpdate;
    }
    if (cached) {
      WriteJson(res, UpdateCheckResultJson(*cached));
      return;
    }
  }
  WriteJson(res, UpdateCheckResultJson(CheckAndRemember(s)));
}

// Runs after the answer went out, on the request's own task (joined when the server stops).
void Relaunch(LauncherServer& s, UpdateLock lock) {
  std::this_thread::sleep_for(450ms);
  const std::string runtimePath = RuntimeFilePath(s.baseDir);
  const int64_t pid = ::getpid();
  RemoveRuntimeFileIfOwned(runtimePath, pid);
  // The successor takes the base folder over; it is taken back if the successor never comes up.
  std::unique_ptr<InstanceLock> handed;
  {
    std::lock_guard held(s.updateMu);
    handed = std::move(s.instanceLock);
  }
  const bool heldFolder = handed != nullptr;
  handed.reset();
  auto started = RelaunchExecutable(s.exePath, RelaunchArguments(CurrentLaunchArguments(), s.baseDir), s.baseDir,
                                    runtimePath, RELAUNCH_WAIT);
  if (started) {
    if (s.endAfterRelaunch) {
      s.endAfterRelaunch();
      return;
    }
    s.DispatchToWindow([](WebView& wv) { wv.Terminate(); });
    std::this_thread::sleep_for(300ms);
    std::_Exit(0);
  }
  // The new program did not come up: the old one goes back under its name and this launcher
  // carries on, findable again.
  auto restored = RestorePreviousExecutable(s.exePath);
  if (heldFolder) {
    // The failed successor may take a moment to be gone entirely.
    auto again = TryAcquireInstanceLock(s.baseDir);
    for (int i = 0; !again && i < 20; ++i) {
      std::this_thread::sleep_for(100ms);
      again = TryAcquireInstanceLock(s.baseDir);
    }
    std::lock_guard held(s.updateMu);
    s.instanceLock = std::move(again);
  }
  (void)WriteRuntimeFile(runtimePath, LauncherRuntimeFile{pid, s.port, s.token});
  s.store->AppendLog(UPDATE_LOG_ID, UPDATE_LOG_NAME,
                     restored ? std::string("❌ Cập nhật thất bại: bản mới không khởi động được, đã khôi phục bản cũ.")
                              : "❌ Cập nhật thất bại: bản mới không khởi động được, không khôi phục được bản cũ: " +
                                    restored.error().message);
  { UpdateLock released = std::move(lock); }
  SetUpdating(s, false);
}

void HandleApply(LauncherServer& s, httplib::Response& res) {
  {
    std::lock_guard lock(s.updateMu);
    if (s.updating) {
      WriteJson(res, Json{{"ok", false}, {"error", BUSY}});
      return;
    }
    s.updating = true;
  }
  auto fail = [&](const std::string& error) {
    SetUpdating(s, false);
    WriteJson(res, Json{{"ok", false}, {"error", error}});
  };
  UpdateCheckResult info = CheckAndRemember(s);
  if (!info.error.empty()) return fail(info.error);
  if (!info.hasUpdate || info.downloadUrl.empty()) return fail("Bạn đang dùng phiên bản mới nhất rồi!");
  // A program installed from a system package belongs to the package manager: replacing it here
  // would be undone (or broken) by the next package upgrade.
  if (!ProgramFolderWritable(PathText(Utf8Path(s.exePath).parent_path())))
    return fail(PACKAGED_UPDATE_REFUSAL);
  // Another launcher of the same program file may be updating it right now.
  auto lock = UpdateLock::TryAcquire(s.exePath);
  if (!lock) return fail(lock.error().message);
  s.store->AppendLog(UPDATE_LOG_ID, UPDATE_LOG_NAME,
                     Format("⬇ Đang tải Vesk VIP v%s (%s)...", info.latestVersion, info.assetName));
  SwapOptions opt;
  opt.exePath = s.exePath;
  opt.caFile = s.updateCaFile;
  opt.deadline = LauncherUpdateSettings(s).downloadDeadline;
  auto store = s.store;
  opt.progress = [store](int64_t received, int64_t total) {
    store->BroadcastRaw(DumpJson(Json{{"type", "update_progress"}, {"received", received}, {"total", total}}));
  };
  auto swapped = DownloadAndSwapUpdate(UpdatePackage{info.downloadUrl, info.assetSize, info.sha256}, opt);
  if (!swapped) {
    s.store->AppendLog(UPDATE_LOG_ID, UPDATE_LOG_NAME, "❌ Cập nhật thất bại: " + swapped.error().message);
    return fail(swapped.error().message);
  }
  s.store->AppendLog(UPDATE_LOG_ID, UPDATE_LOG_NAME,
                     Format("✅ Đã tải xong Vesk VIP v%s -> Đang tự khởi động lại Launcher...", info.latestVersion));
  // `updating` stays on: a second apply while the successor starts would swap again.
  std::string body = DumpJson(Json{
      {"ok", true},
      {"version", info.latestVersion},
      {"message", Format("Đã tải xong Vesk VIP v%s! Đang tự động khởi động lại Launcher...", info.latestVersion)}}) + "\n";
  auto held = std::make_shared<UpdateLock>(std::move(*lock));
  auto text = std::make_shared<std::string>(std::move(body));
  res.set_content_provider(
      text->size(), "application/json; charset=utf-8",
      [text](size_t offset, size_t length, httplib::DataSink& sink) {
        sink.write(text->data() + offset, length);
        return true;
      },
      [&s, held](bool) { Relaunch(s, std::move(*held)); });
}

}  // namespace

UpdateSettings LauncherUpdateSettings(const LauncherServer& server) {
  UpdateSettings u;
  u.site = server.updateSite;
  u.caFile = server.updateCaFile;
  u.publicKeyHex = server.releasePubKey;
  u.packaged = !server.exePath.empty() &&
               InstalledFromPackage(PathText(Utf8Path(server.exePath).parent_path()));
  return u;
}

UpdateCheckResult CheckAndRemember(LauncherServer& server) {
  // The check runs before `updateMu` is taken, so it does not hold up other requests. A failed
  // check is remembered too.
  UpdateCheckResult r = CheckForUpdate(LauncherUpdateSettings(server));
  std::lock_guard lock(server.updateMu);
  server.lastUpdate = std::make_shared<UpdateCheckResult>(r);
  return r;
}

// The handlers keep a reference, so `server` must outlive the routes.
void RegisterUpdateRoutes(LauncherServer& server, httplib::Server& http) {
  HandleAnyMethod(http, "/api/update/check",
                  [&server](const httplib::Request& req, httplib::Response& res) { HandleCheck(server, req, res); });
  HandleAnyMethod(http, "/api/update/apply",
                  [&server](const httplib::Request&, httplib::Response& res) { HandleApply(server, res); });
}

}  // namespace vesk
