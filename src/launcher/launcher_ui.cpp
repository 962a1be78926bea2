#include "launcher/launcher_ui.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <poll.h>
#endif
#include <shared_mutex>
#include <thread>
#include <unistd.h>

#include <httplib.h>

#include "core/content_type.h"
#include "core/embedded_assets.h"
#include "core/file_util.h"
#include "core/http_guard.h"
#include "core/http_json.h"
#include "core/stop_signal.h"
#include "launcher/api_routes.h"
#include "launcher/command_line.h"
#include "launcher/config_store.h"
#include "launcher/launcher_server.h"
#include "launcher/stats_history.h"
#include "launcher/supervisor.h"
#include "launcher/runtime_file.h"
#include "launcher/running_windows.h"
#include "launcher/startup_update_check.h"
#include "launcher/notify_settings.h"
#include "launcher/worker_poll_loop.h"
#include "platform/webview.h"
#ifdef _WIN32
#include "platform/chromium/browser_process.h"
#endif
#include "update/cleanup_old_exe.h"
#include "update/signature.h"

namespace vesk {
namespace {

using namespace std::chrono_literals;

constexpr auto FOCUS_CALL_TIMEOUT = 600ms;

// Shown until the interface files are built into the program.
constexpr const char* PLACEHOLDER_INDEX =
    "<!doctype html><html lang=\"vi\"><meta charset=\"utf-8\"><title>Vesk VIP</title>"
    "<body><h1>Vesk VIP</h1></body></html>";

std::string EnvOr(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : std::string(fallback);
}

bool Headless() {
  const char* v = std::getenv("VESK_HEADLESS");
  return v && std::string(v) == "1";
}

// Static interface files: "/" is index.html, "/<name>" the embedded ui/<name>.
void ServeInterfaceFile(const LauncherServer& s, const httplib::Request& req, httplib::Response& res) {
  if (req.path == "/") {
    // A person opening the printed address hands its token over once; the cookie carries it on.
    if (req.has_param("token") && TokensEqual(req.get_param_value("token"), s.token)) {
      res.set_header("Set-Cookie", TokenCookie(s.token));
      res.set_redirect("/");
      return;
    }
    auto index = FindEmbeddedFile("ui/index.html");
    res.set_content(index ? std::string(*index) : std::string(PLACEHOLDER_INDEX), ContentTypeFor("index.html"));
    return;
  }
  std::string name = req.path.substr(1);
  auto data = name.find('/') == std::string::npos && name.find("..") == std::string::npos
                  ? FindEmbeddedFile("ui/" + name)
                  : std::nullopt;
  if (!data) {
    res.status = 404;
    res.set_content("404 page not found\n", "text/plain; charset=utf-8");
    return;
  }
  res.set_content(std::string(*data), ContentTypeFor(name));
}

// "/api/focus_launcher": brings the window forward without waiting for it.
void HandleFocusLauncher(LauncherServer& s, httplib::Response& res) {
  s.DispatchToWindow([](WebView& wv) { wv.Focus(); });
  WriteJson(res, Json{{"ok", true}});
}

#ifdef _WIN32
// Ctrl+C, a closed console or the end of the session closes the window, so the launcher leaves
// by its own exit path (runtime file removed, browser ended) instead of dying in place.
std::atomic<bool> g_terminationAsked{false};

BOOL WINAPI OnConsoleControl(DWORD) {
  g_terminationAsked = true;
  return TRUE;
}

class TerminationWatch {
 public:
  TerminationWatch(LauncherServer& s, std::atomic<bool>& requested) {
    ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    thread_ = std::thread([this, &s, &requested] {
      while (!done_) {
        if (g_terminationAsked.exchange(false)) {
          requested = true;
          s.DispatchToWindow([](WebView& wv) { wv.Terminate(); });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
    });
  }
  ~TerminationWatch() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
    ::SetConsoleCtrlHandler(OnConsoleControl, FALSE);
  }

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};
#else
// Ctrl+C or a termination request closes the window, so the launcher leaves by its own exit
// path (runtime file removed, browser ended) instead of dying in place.
int g_signalPipe[2] = {-1, -1};

void OnTerminationSignal(int) {
  char c = 1;
  [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

class TerminationWatch {
 public:
  TerminationWatch(LauncherServer& s, std::atomic<bool>& requested) {
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    struct sigaction sa {};
    sa.sa_handler = OnTerminationSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &sa, &saved_[sig]);
    thread_ = std::thread([this, &s, &requested] {
      for (;;) {
        pollfd p{g_signalPipe[0], POLLIN, 0};
        if (::poll(&p, 1, 200) > 0) {
          requested = true;
          s.DispatchToWindow([](WebView& wv) { wv.Terminate(); });
        }
        if (done_) return;
      }
    });
  }
  ~TerminationWatch() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
    if (g_signalPipe[0] < 0) return;
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &saved_[sig], nullptr);
    ::close(g_signalPipe[0]);
    ::close(g_signalPipe[1]);
    g_signalPipe[0] = g_signalPipe[1] = -1;
  }

 private:
  struct sigaction saved_[NSIG] {};
  std::atomic<bool> done_{false};
  std::thread thread_;
};
#endif

// At the end: the windows still running are closed when asked, otherwise the user is told how
// many keep playing and how to take them back or close them. Runs once the poll loop has
// stopped, so no batch opens another window meanwhile.
void TellOrCloseRunningWindows(LauncherServer& s, const LauncherOptions& options) {
  const std::string restart = RestartCommand(s.exePath, Headless());
  std::string notice = options.closeWindowsOnExit
                           ? ClosedWindowsNotice(CloseRunningWindows(s), restart)
                           : LeftRunningNotice(FindRunningWindows(s.baseDir).size(), restart);
  if (notice.empty()) return;
  std::printf("%s\n", notice.c_str());
  std::fflush(stdout);
}

#ifdef _WIN32
// A headless start where no Edge or Chrome is installed (Wine has neither) serves its interface
// without a window until it is asked to end or a newer launcher takes the base folder over.
bool ServeWithoutWindow() { return Headless() && !chromium::FindBrowser(); }

void WaitWithoutWindow(const std::string& runtimePath, int64_t pid, const std::atomic<bool>& requested) {
  while (!requested) {
    std::this_thread::sleep_for(200ms);
    auto owner = ReadRuntimeFile(runtimePath);
    if (owner && owner->pid != pid) return;
  }
}
#endif

}  // namespace

bool TryFocusExistingLauncher(const std::string& baseDir) {
  auto file = ReadRuntimeFile(RuntimeFilePath(baseDir));
  if (!file || file->port < 1 || file->port > 65535) return false;
  httplib::Client cli("127.0.0.1", file->port);
  cli.set_connection_timeout(FOCUS_CALL_TIMEOUT);
  cli.set_read_timeout(FOCUS_CALL_TIMEOUT);
  cli.set_write_timeout(FOCUS_CALL_TIMEOUT);
  httplib::Headers headers;
  if (!file->token.empty()) headers.emplace(TOKEN_HEADER, file->token);
  auto res = cli.Post("/api/focus_launcher", headers, "{}", "application/json");
  if (!res || res->status != 200) return false;
  // Whatever else now answers on a stale port is not our launcher.
  auto body = ParseJson(res->body);
  return body && body->is_object() && JsonBool(*body, "ok");
}

Result<void> RunLauncherUI(const std::string& baseDir, const LauncherOptions& options) {
  // 1. One launcher per base directory.
  if (TryFocusExistingLauncher(baseDir)) return Ok();
  auto instance = TryAcquireInstanceLock(baseDir);
  // Another launcher of this folder is starting up: it is brought forward once it serves.
  for (int i = 0; !instance && i < 50; ++i) {
    std::this_thread::sleep_for(100ms);
    if (TryFocusExistingLauncher(baseDir)) return Ok();
    instance = TryAcquireInstanceLock(baseDir);
  }
  if (!instance) return Fail("another launcher of this folder is starting");
  // 2. This thread creates the window and runs its loop for the rest of the run.
  // 3.
  auto exe = ExecutablePath();
  if (!exe) return Fail(exe.error().message);
  // 4.
  const std::string profiles = JoinPath(baseDir, "webview_profiles");
  (void)MakeDirs(profiles);
  // 5, 6.
  LauncherServer s;
  s.instanceLock = std::move(instance);
  s.baseDir = baseDir;
  s.exePath = *exe;
  s.store = NewConfigStore(baseDir);
  s.store->ReportIfBaseNotWritable();
  // Without its database the launcher runs on; the history is what is missing.
  StatsHistoryOptions historyOpt;
  historyOpt.onWriteState = [store = s.store](const std::string& error) {
    store->AppendLog("system", "Thống kê", error.empty() ? "✅ [Thống kê] Đã ghi lại được lịch sử thống kê."
                                                          : "⚠️ [Thống kê] " + error + " (sẽ thử lại).");
  };
  historyOpt.onReopened = [store = s.store](const std::string& message) {
    store->AppendLog("system", "Thống kê", "⚠️ [Thống kê] " + message);
  };
  if (auto history = StatsHistory::Open(JoinPath(baseDir, kStatsHistoryFileName), historyOpt))
    s.history = std::move(*history);
  else
    s.store->AppendLog("system", "Thống kê", "⚠️ [Thống kê] " + history.error().message);
  s.token = NewToken();
  // The update site, its trust anchor and the release key: build settings, which a test run
  // may replace with its own local site and, in a build without a key, its own key.
  s.updateSite = EnvOr("VESK_UPDATE_SITE", VESK_UPDATE_SITE);
  s.updateCaFile = EnvOr("VESK_UPDATE_CA_FILE", "");
  s.releasePubKey = EffectiveReleaseKey(VESK_RELEASE_PUBKEY, std::getenv("VESK_RELEASE_PUBKEY"));
  s.notifier = MakeLauncherNotifier(s.store, {});
  // 7.
  GatedHttpServer http(LauncherHttpOptions());
  // Small answers would otherwise wait on delayed acknowledgements (tens of ms per call).
  http.set_tcp_nodelay(true);
  int port = http.bind_to_any_port("127.0.0.1");
  if (port <= 0) return Fail("listen tcp 127.0.0.1:0: cannot bind a loopback port");
  s.port = port;
  // 8.
  const std::string runtimePath = RuntimeFilePath(baseDir);
  const int64_t pid = ::getpid();
  (void)WriteRuntimeFile(runtimePath, LauncherRuntimeFile{pid, port, s.token});
  // Only a launcher that came up this far may remove what an update left: a start that just
  // brings the running launcher forward never touches a download in progress.
  CleanupOldExe(s.exePath);

  std::atomic<bool> terminationRequested{false};
  TerminationWatch watch(s, terminationRequested);
  std::shared_ptr<StopSignal> stop;
  std::thread serveThread, updateThread, pollThread;
  // Every way out from here: stop signal closed, runtime file removed, listener closed.
  auto shutdown = [&] {
    if (stop) stop->Close();
    RemoveRuntimeFileIfOwned(runtimePath, pid);
    http.stop();
    if (serveThread.joinable()) serveThread.join();
    if (updateThread.joinable()) updateThread.join();
    if (pollThread.joinable()) pollThread.join();
  };

  // 9.
  InstallRequestGuard(http, s.token, port, "/api/");
  HandleAnyMethod(http, "/api/focus_launcher",
                  [&s](const httplib::Request&, httplib::Response& res) { HandleFocusLauncher(s, res); });
  RegisterApiRoutes(s, http);
  http.Get(".*", [&s](const httplib::Request& req, httplib::Response& res) { ServeInterfaceFile(s, req, res); });
  // 10. Long event streams stay open; every other wait on a client is bounded by the server.
  serveThread = std::thread([&http] { http.listen_after_bind(); });
  for (int i = 0; i < 500 && !http.is_running(); ++i) std::this_thread::sleep_for(2ms);
  // Windows an earlier launcher left running are this one's from the first pass on; the pass
  // runs here once so the start can say how many it took over.
  size_t adopted = 0;
  if (!FindRunningWindows(baseDir).empty()) {
    pollWorkersOnce(s);
    std::shared_lock lock(s.mu);
    adopted = s.workerStatus.size();
  }
  // 11, 12.
  stop = std::make_shared<StopSignal>();
  updateThread = StartStartupUpdateCheck(s, stop);
  pollThread = StartWorkerPollLoop(s, stop);

  const std::string address = "http://127.0.0.1:" + std::to_string(port) + "/";
  auto announce = [&] {
    if (Headless()) {
      // Nobody sees a headless window: this address, token included, lets a person open it.
      std::printf("%s?token=%s\n", address.c_str(), s.token.c_str());
      std::printf("%s\n", HEADLESS_HINT);
    }
    if (auto notice = AdoptedWindowsNotice(adopted); !notice.empty()) std::printf("%s\n", notice.c_str());
    std::fflush(stdout);
  };
#ifdef _WIN32
  if (ServeWithoutWindow()) {
    announce();
    WaitWithoutWindow(runtimePath, pid, terminationRequested);
    auto owner = ReadRuntimeFile(runtimePath);
    const bool handedOver = owner && owner->pid != pid;
    shutdown();
    if (!handedOver) TellOrCloseRunningWindows(s, options);
    return Ok();
  }
#endif

  // 13, 14.
  const std::string uiProfile = JoinPath(profiles, "launcher_ui");
  (void)MakeDirs(uiProfile);
  WebViewOptions opt;
  opt.title = "Vesk VIP";
  opt.width = 1120;
  opt.height = 740;
  opt.userDataDir = uiProfile;
  auto wv = CreateWebView(opt);
  // Right after a self-update the predecessor's window may still hold the window profile for
  // the moment it takes to end; it ends as soon as it sees this launcher's runtime file.
  for (auto until = std::chrono::steady_clock::now() + 15s; !wv && !terminationRequested &&
                                                            std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(500ms);
    wv = CreateWebView(opt);
  }
  if (!wv) {
    shutdown();
    return Fail("failed to initialize WebView2 for Vesk VIP Launcher");
  }
  // 15. The window's own requests carry the token from the first one on.
  (void)(*wv)->SetCookie(WebCookie{address, TOKEN_COOKIE, s.token, true, "Strict"});
  s.SetWindow(wv->get());
  (*wv)->Navigate(address);
  announce();
  if (!terminationRequested) (*wv)->Run();
  // 16.
  s.SetWindow(nullptr);
  (*wv)->Destroy();
  // After an update the next launcher owns the runtime file and takes the windows over.
  auto owner = ReadRuntimeFile(runtimePath);
  const bool handedOver = owner && owner->pid != pid;
  shutdown();
  if (!handedOver) TellOrCloseRunningWindows(s, options);
  return Ok();
}

}  // namespace vesk
