#include "worker/run_game_worker.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <unistd.h>

#include "core/embedded_assets.h"
#include "core/file_util.h"
#include "core/http_guard.h"
#include "launcher/config_store.h"
#include "launcher/worker_records.h"
#include "platform/env.h"
#include "platform/profile_lock.h"
#include "platform/webview.h"
#include "worker/control_server.h"
#include "worker/game_worker.h"
#include "worker/live_view.h"

namespace vesk {

namespace {
constexpr std::chrono::seconds PROFILE_LOCK_WAIT{5};
}  // namespace

std::string buildWorkerBootJS() {
  std::string js(FindEmbeddedFile("bot_engine.js").value_or(""));
  js += "\n;\n";
  js += FindEmbeddedFile("worker_runner.js").value_or("");
  return js;
}

std::string WorkerBrowserArguments(const SortedJson& settings) {
  std::string args =
      "--disable-background-timer-throttling --disable-backgrounding-occluded-windows "
      "--disable-renderer-backgrounding "
      "--disable-features=CalculateNativeWinOcclusion,IntensiveWakeUpThrottling "
      "--autoplay-policy=no-user-gesture-required --disk-cache-size=52428800 --media-cache-size=10485760 "
      "--disable-extensions --disable-sync --disable-default-apps --disable-component-update --no-first-run "
      // Memory: Chromium's low-end settings (smaller caches and graphics tiles, a thriftier
      // script heap; about 24 MB of a window's own pages).
      "--enable-low-end-device-mode";
  bool mute = true;
  if (settings.is_object()) {
    auto it = settings.find("muteAudio");
    if (it != settings.end() && it->is_boolean() && !it->get<bool>()) mute = false;
  }
  if (mute) args += " --mute-audio";
  return args;
}

std::string LoggableURL(const std::string& url) {
  // Portal addresses often carry login tokens in the query, the fragment or the user part.
  std::string out = url.substr(0, url.find_first_of("?#"));
  const size_t sep = out.find("://");
  const size_t authStart = sep == std::string::npos ? 0 : sep + 3;
  const size_t authEnd = std::min(out.find('/', authStart), out.size());
  const size_t at = out.substr(authStart, authEnd - authStart).rfind('@');
  if (at != std::string::npos) out.erase(authStart, at + 1);
  return out;
}

Result<void> RunGameWorker(const std::string& baseDir, const std::string& accountId, const std::string& startAction,
                           const std::string& startMode) {
  // The id names the profile folder and the registry file; nothing else may stand in it.
  if (!IsValidAccountId(accountId)) return Fail(InvalidAccountIdMessage(accountId));

  // 1. This thread creates the window and runs its loop; others reach it by dispatch.
  // 2. The account copy, or the fall-back record of an id the file lacks.
  AccountConfig account;
  {
    ConfigStore store(baseDir);
    store.Load();
    auto found = store.GetAccount(accountId);
    account = found ? *found : FallbackAccount(accountId);
  }

  // 3. Browser switches for the window.
  SetEnv("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", WorkerBrowserArguments(account.settings));

  // 4. The profile, kept across runs so the next worker is still logged in.
  const std::string profilesDir = JoinPath(baseDir, "webview_profiles");
  const std::string profileDir = JoinPath(profilesDir, "account_" + accountId);
  if (auto r = MakeDirs(profileDir); !r) return r;
  // A worker of this account that is closing holds the lock for its last moments (after its
  // registry file is gone): a window opened again right after a close waits for it, briefly.
  const std::string lockPath = JoinPath(profilesDir, "account_" + accountId + ".lock");
  auto profileLock = AcquireProfileLock(lockPath);
  for (auto until = std::chrono::steady_clock::now() + PROFILE_LOCK_WAIT;
       !profileLock && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    profileLock = AcquireProfileLock(lockPath);
  }
  if (!profileLock) return tl::unexpected(profileLock.error());

  // 5-6. The worker state and the start-up command.
  GameWorker worker(baseDir, accountId, account);
  worker.ApplyStartAction(startAction, startMode);

  // 7. The control endpoint.
  const std::string token = NewToken();
  // Declared before the control server, which serves it, and outlives the window it pictures.
  LiveView liveView;
  WorkerControlServer control(worker, token, &liveView);
  auto port = control.Bind();
  if (!port) return tl::unexpected(port.error());

  // 8. Announce the worker.
  const std::string regPath = WorkerRegistryPath(baseDir, accountId);
  WorkerRegistryFile reg;
  reg.accountId = accountId;
  reg.pid = static_cast<int64_t>(::getpid());
  reg.controlPort = *port;
  reg.startedAt =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  reg.token = token;
  worker.PublishRegistryFile(reg);

  // 9-10. Log flusher and HTTP.
  std::thread flusher([&worker] { worker.RunFlusher(); });
  std::thread memoryWatch([&worker] { worker.RunMemoryWatch(); });
  control.Start();

  bool cleaned = false;
  auto cleanUp = [&] {
    if (cleaned) return;
    cleaned = true;
    worker.StopFlusher();
    if (flusher.joinable()) flusher.join();
    worker.StopMemoryWatch();
    if (memoryWatch.joinable()) memoryWatch.join();
    worker.flushLogFile();
    std::error_code ec;
    std::filesystem::remove(regPath, ec);
    control.Stop();
  };

  // 11. The window.
  WebViewOptions options;
  options.title = WorkerWindowTitle(account.name);
  options.width = 1280;
  options.height = 800;
  options.userDataDir = profileDir;
  options.trustedSites = {account.gameUrl};
  auto created = CreateWebView(options);
  if (!created) {
    worker.appendLog("⛔ Không khởi tạo được Microsoft Edge WebView2 Runtime trên máy này.");
    cleanUp();
    return Fail("failed to create WebView2 instance");
  }
  std::unique_ptr<WebView> wv = std::move(*created);

  // 12-13. Bindings, the practice world's address, and the boot script in every document.
  (void)worker.BindPageFunctions(*wv);
  (void)wv->SetVirtualHost(PRACTICE_HOST, EmbeddedFilesHandler("practice/"));
  (void)wv->AddScriptToExecuteOnDocumentCreated(buildWorkerBootJS());
  worker.SetWindow(wv.get());
  liveView.SetWindow(wv.get());

  // 14-16.
  // A command that came in meanwhile (a batch switch arrives as soon as the registry file is
  // there) may have changed the address and the name.
  const AccountConfig current = worker.AccountCopy();
  const std::string gameUrl = current.gameUrl;
  if (current.name != account.name) wv->SetTitle(WorkerWindowTitle(current.name));
  worker.appendLog("🌐 Đã mở cửa sổ game (" + LoggableURL(gameUrl) +
                   "). Có thể thu nhỏ cửa sổ, Trợ thủ Vesk VIP vẫn chạy ngầm 100%!");
  wv->Navigate(gameUrl);
  wv->Run();

  // 17.
  worker.appendLog("Đã đóng cửa sổ game của tài khoản này (dữ liệu đăng nhập vẫn được giữ).");
  worker.SetWindow(nullptr);
  liveView.SetWindow(nullptr);
  wv->Destroy();
  wv.reset();
  cleanUp();
  return Ok();
}

}  // namespace vesk
