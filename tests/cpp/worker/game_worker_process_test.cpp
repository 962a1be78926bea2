// The worker as users meet it: the real executable, a real headless browser window on a small
// local test page, and the control endpoint over loopback HTTP.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "core/file_util.h"
#include "core/http_guard.h"
#include "launcher/config_store.h"
#include "launcher/worker_records.h"
#include "support/temp_dir.h"

namespace vesk {
namespace {

using namespace std::chrono_literals;

// The page calls the bindings itself and reports what it saw to the test server.
constexpr const char* TEST_PAGE = R"(<!doctype html><title>test game</title><script>
(async () => {
  for (let i = 0; i < 200 && !window.__veskGetWorkerTask; i++) await new Promise(r => setTimeout(r, 50));
  const task = await window.__veskGetWorkerTask();
  await window.__veskCaptureF2(25, 75);
  let exportPath = '', refused = '';
  exportPath = await window.__veskSaveExport('item_templates', '{"a":1}');
  try { await window.__veskSaveExport('../escape', '{}'); } catch (e) { refused = String((e && e.message) || e); }
  await fetch('/done', {method: 'POST', body: JSON.stringify({task, exportPath, refused})});
})();
</script>)";

struct TestPageServer {
  httplib::Server http;
  int port = 0;
  std::thread thread;
  std::mutex mu;
  std::string done;

  TestPageServer() {
    http.Get("/game", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(TEST_PAGE, "text/html; charset=utf-8");
    });
    http.Post("/done", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mu);
      done = req.body;
      res.set_content("ok", "text/plain");
    });
    port = http.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { http.listen_after_bind(); });
    // stop() is lost before the loop is up; a test that ends early must not hang here.
    while (!http.is_running()) std::this_thread::sleep_for(2ms);
  }
  ~TestPageServer() {
    http.stop();
    thread.join();
  }
  std::string Done() {
    std::lock_guard lock(mu);
    return done;
  }
};

// One worker process; killed if a test leaves it running.
class WorkerProcess {
 public:
  WorkerProcess(const std::string& base, const std::string& id, const std::string& startAction = "") {
    pid_ = ::fork();
    if (pid_ == 0) {
      std::string a = "--account=" + id, b = "--base=" + base, s = "--start-action=" + startAction;
      if (startAction.empty()) {
        ::execl(VESK_EXE, VESK_EXE, "--game-worker", a.c_str(), b.c_str(), static_cast<char*>(nullptr));
      } else {
        ::execl(VESK_EXE, VESK_EXE, "--game-worker", a.c_str(), b.c_str(), s.c_str(), static_cast<char*>(nullptr));
      }
      ::_exit(127);
    }
  }
  ~WorkerProcess() {
    if (!exited_) {
      ::kill(pid_, SIGTERM);
      WaitExit(10s);
      if (!exited_) ::kill(pid_, SIGKILL), ::waitpid(pid_, nullptr, 0);
    }
  }
  bool WaitExit(std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!exited_ && std::chrono::steady_clock::now() < end) {
      if (::waitpid(pid_, &status_, WNOHANG) == pid_) exited_ = true;
      else std::this_thread::sleep_for(20ms);
    }
    return exited_;
  }
  pid_t pid() const { return pid_; }
  // Ended by itself with status 0 (no crash, no signal).
  bool ExitedCleanly() const { return exited_ && WIFEXITED(status_) && WEXITSTATUS(status_) == 0; }

 private:
  pid_t pid_ = -1;
  int status_ = 0;
  bool exited_ = false;
};

template <class F>
bool WaitFor(F cond, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(25ms);
  }
  return cond();
}

// Command lines of the processes that mention `needle`.
std::vector<std::string> CommandLinesMentioning(const std::string& needle) {
  std::vector<std::string> found;
  DIR* d = ::opendir("/proc");
  if (!d) return found;
  while (dirent* e = ::readdir(d)) {
    if (!std::isdigit(static_cast<unsigned char>(e->d_name[0]))) continue;
    auto text = ReadFile(std::string("/proc/") + e->d_name + "/cmdline");
    if (text && text->find(needle) != std::string::npos) found.push_back(*text);
  }
  ::closedir(d);
  return found;
}

class GameWorkerProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("VESK_HEADLESS", "1", 0);
    UseTestSecretKeyHome();
  }

  std::optional<WorkerRegistryFile> WaitRegistry(const std::string& id) {
    std::string path = WorkerRegistryPath(dir.path(), id);
    std::optional<WorkerRegistryFile> reg;
    WaitFor([&] {
      auto r = ReadWorkerRegistryFile(path);
      if (r && r->controlPort > 0) reg = *r;
      return reg.has_value();
    }, 30s);
    return reg;
  }

  static httplib::Result Call(const WorkerRegistryFile& reg, const std::string& method, const std::string& path,
                              const std::string& body = "", bool withToken = true) {
    httplib::Client c("127.0.0.1", static_cast<int>(reg.controlPort));
    c.set_read_timeout(10, 0);
    httplib::Headers h;
    if (withToken) h.emplace(TOKEN_HEADER, reg.token);
    if (method == "POST") return c.Post(path.c_str(), h, body, "application/json");
    return c.Get(path.c_str(), h);
  }

  static Json StatusOf(const WorkerRegistryFile& reg, const std::string& query = "") {
    auto res = Call(reg, "GET", "/status" + query);
    if (!res || res->status != 200) return Json();
    return ParseJson(res->body).value_or(Json());
  }

  // Command lines of the processes run on this test's browser profile for account `id`. The
  // profile path, not the account id, tells them apart: other suites on the machine may run
  // workers for the same ids in their own base folders.
  std::vector<std::string> ProfileCommandLines(const std::string& id) {
    return CommandLinesMentioning("--user-data-dir=" + (dir / ("webview_profiles/account_" + id)) + std::string(1, '\0'));
  }

  TempDir dir;
};

TEST_F(GameWorkerProcessTest, ServesItsAccountAndPageThenClosesOnCommand) {
  TestPageServer page;
  {
    ConfigStore store(dir.path());
    store.Load();
    AccountConfig acc;
    acc.id = "w1";
    acc.name = "Thử Một";
    acc.queue = {"bounty_only"};
    acc.gameUrl = "http://127.0.0.1:" + std::to_string(page.port) + "/game?token=s3cr3t#sid=77";
    ensureAccountDefaults("w1", acc);
    acc.settings["muteAudio"] = false;
    ASSERT_TRUE(store.UpsertAccount(acc));
  }
  WorkerProcess worker(dir.path(), "w1", "start_queue");
  auto reg = WaitRegistry("w1");
  ASSERT_TRUE(reg) << "no registry file";
  EXPECT_EQ(reg->accountId, "w1");
  EXPECT_EQ(reg->pid, worker.pid());
  EXPECT_FALSE(reg->token.empty());
  struct stat st{};
  ASSERT_EQ(::stat(WorkerRegistryPath(dir.path(), "w1").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The endpoint wants the token and a loopback Host; unknown paths are not found.
  auto anonymous = Call(*reg, "GET", "/status", "", false);
  ASSERT_TRUE(anonymous);
  EXPECT_EQ(anonymous->status, 403);
  auto missing = Call(*reg, "GET", "/nothing");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);

  // The start command ran before the window, and logged nothing.
  Json status = StatusOf(*reg);
  ASSERT_TRUE(status.is_object());
  EXPECT_EQ(status["accountName"], "Thử Một");
  EXPECT_EQ(status["queueActive"], true);
  EXPECT_EQ(status["running"], true);
  EXPECT_EQ(status["activeMode"], "bounty_only");
  for (const auto& item : status["recentLogs"]) EXPECT_EQ(item["message"].get<std::string>().find("hàng đợi"), std::string::npos);

  // The page reached every binding it called.
  ASSERT_TRUE(WaitFor([&] { return !page.Done().empty(); }, 60s)) << "the test page did not finish";
  Json done = *ParseJson(page.Done());
  EXPECT_EQ(done["task"]["accountId"], "w1");
  EXPECT_EQ(done["task"]["cfg"]["running"], true);
  EXPECT_EQ(done["task"]["cfg"]["runMode"], "bounty_only");
  std::string exportPath = done["exportPath"];
  EXPECT_EQ(*ReadFile(exportPath), "{\"a\":1}");
  EXPECT_EQ(std::filesystem::path(exportPath).parent_path().filename(), "exports");
  EXPECT_FALSE(done["refused"].get<std::string>().empty());
  EXPECT_TRUE(WaitFor([&] {
    ConfigStore store(dir.path());
    store.Load();
    auto a = store.GetAccount("w1");
    return a && a->autoclickPoints.size() == 1 && a->queueActive;
  }, 10s)) << "the captured point did not reach the queue-state file";

  // Sound stays on only for muteAudio false.
  int browsers = 0;
  for (const auto& cmd : ProfileCommandLines("w1")) {
    if (cmd.find("--remote-debugging-pipe") == std::string::npos || cmd.find("--type=") != std::string::npos) continue;
    ++browsers;
    EXPECT_EQ(cmd.find("--mute-audio"), std::string::npos);
    EXPECT_NE(cmd.find("--disk-cache-size=52428800"), std::string::npos);
  }
  EXPECT_EQ(browsers, 1);

  // Only the log lines after `since` come back.
  status = StatusOf(*reg);
  ASSERT_FALSE(status["recentLogs"].empty());
  int64_t last = status["recentLogs"].back()["seq"];
  // The running worker may log more lines between two reads; those come back too, and nothing
  // at or before `since` does.
  for (const auto& item : StatusOf(*reg, "?since=" + std::to_string(last))["recentLogs"]) EXPECT_GT(item["seq"], last);
  Json after = StatusOf(*reg, "?since=" + std::to_string(last - 1) + "abc")["recentLogs"];
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after[0]["seq"], last);

  // A second worker for the same account leaves the first alone.
  {
    WorkerProcess second(dir.path(), "w1");
    EXPECT_TRUE(second.WaitExit(20s));
    auto still = ReadWorkerRegistryFile(WorkerRegistryPath(dir.path(), "w1"));
    ASSERT_TRUE(still);
    EXPECT_EQ(still->pid, worker.pid());
  }

  auto closing = Call(*reg, "POST", "/sync", R"({"action":"close_window"})");
  ASSERT_TRUE(closing);
  EXPECT_EQ(closing->status, 200);
  EXPECT_EQ(closing->body, "{\"message\":\"Đang đóng cửa sổ game...\",\"ok\":true}\n");
  ASSERT_TRUE(worker.WaitExit(30s)) << "the worker did not end after close_window";
  EXPECT_FALSE(FileExists(WorkerRegistryPath(dir.path(), "w1")));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "webview_profiles/account_w1"));
  std::string log = *ReadFile(dir / kLogFileName);
  // The address is logged without what may carry a login token.
  EXPECT_NE(log.find("] [Thử Một] 🌐 Đã mở cửa sổ game (http://127.0.0.1:" + std::to_string(page.port) + "/game)."),
            std::string::npos);
  EXPECT_EQ(log.find("s3cr3t"), std::string::npos);
  EXPECT_EQ(log.find("sid=77"), std::string::npos);
  EXPECT_NE(log.find("Trợ thủ Vesk VIP vẫn chạy ngầm 100%!\n"), std::string::npos);
  EXPECT_NE(log.find("] [Thử Một] Đang đóng cửa sổ game...\n"), std::string::npos);
  EXPECT_NE(log.find("] [Thử Một] Đã đóng cửa sổ game của tài khoản này (dữ liệu đăng nhập vẫn được giữ).\n"),
            std::string::npos);
}

// A page that tells the test server when it loads and when the worker kicks its loop.
constexpr const char* WINDOW_PAGE = R"(<!doctype html><title>page</title><script>
window.__veskKickLoop = () => fetch('/kick', {method: 'POST', body: document.title});
fetch('/loaded', {method: 'POST', body: location.pathname + location.search});
</script>)";

TEST_F(GameWorkerProcessTest, WindowCommandsReachThePage) {
  httplib::Server http;
  std::mutex mu;
  std::vector<std::string> loads, kicks;
  http.Get("/game", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(WINDOW_PAGE, "text/html; charset=utf-8");
  });
  http.Post("/loaded", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mu);
    loads.push_back(req.body);
    res.set_content("ok", "text/plain");
  });
  http.Post("/kick", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mu);
    kicks.push_back(req.body);
    res.set_content("ok", "text/plain");
  });
  int port = http.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { http.listen_after_bind(); });
  while (!http.is_running()) std::this_thread::sleep_for(2ms);
  auto count = [&](std::vector<std::string>& v) {
    std::lock_guard lock(mu);
    return v.size();
  };
  auto last = [&](std::vector<std::string>& v) {
    std::lock_guard lock(mu);
    return v.empty() ? std::string() : v.back();
  };
  const std::string base = "http://127.0.0.1:" + std::to_string(port);

  AccountConfig acc;
  acc.id = "w2";
  acc.name = "Cũ";
  acc.queue = {"bounty_only"};
  acc.gameUrl = base + "/game";
  ensureAccountDefaults("w2", acc);
  {
    ConfigStore store(dir.path());
    store.Load();
    ASSERT_TRUE(store.UpsertAccount(acc));
  }
  {
    WorkerProcess worker(dir.path(), "w2");
    auto reg = WaitRegistry("w2");
    ASSERT_TRUE(reg);
    ASSERT_TRUE(WaitFor([&] { return count(loads) >= 1; }, 30s));
    EXPECT_EQ(last(loads), "/game");

    // A saved record with a new name retitles the window; a queue start kicks the page's loop.
    WorkerSyncRequest saved;
    saved.account = acc;
    saved.account->name = "Tên Mới";
    ASSERT_TRUE(Call(*reg, "POST", "/sync", DumpJson(WorkerSyncRequestToJson(saved))));
    auto started = Call(*reg, "POST", "/sync", R"({"action":"start_queue"})");
    ASSERT_TRUE(started);
    EXPECT_EQ(started->status, 200);
    ASSERT_TRUE(WaitFor([&] { return count(kicks) >= 1; }, 20s));
    EXPECT_EQ(last(kicks), "Vesk VIP · Tên Mới");
    EXPECT_EQ(StatusOf(*reg)["accountName"], "Tên Mới");

    auto moved = Call(*reg, "POST", "/sync", DumpJson(Json{{"action", "navigate"}, {"url", base + "/game?second"}}));
    ASSERT_TRUE(moved);
    // The answer is logged, so it names the address without its query.
    EXPECT_EQ(*ParseJson(moved->body), (Json{{"message", "🌐 Đã chuyển server tới: " + base + "/game"}, {"ok", true}}));
    ASSERT_TRUE(WaitFor([&] { return last(loads) == "/game?second"; }, 20s));
    EXPECT_EQ(StatusOf(*reg)["gameUrl"], base + "/game?second");

    size_t before = count(loads);
    auto reloaded = Call(*reg, "POST", "/sync", R"({"action":"reload"})");
    ASSERT_TRUE(reloaded);
    EXPECT_EQ(*ParseJson(reloaded->body), (Json{{"message", "🔄 Đang tải lại trang game..."}, {"ok", true}}));
    EXPECT_TRUE(WaitFor([&] { return count(loads) > before; }, 20s));

    auto focused = Call(*reg, "POST", "/sync", R"({"action":"focus_window"})");
    ASSERT_TRUE(focused);
    EXPECT_EQ(focused->status, 200);

    // A switch to another server retitles and kicks at once, then lands on the new address
    // after the page's own reload delay (this page never reloads by itself).
    WorkerSyncRequest sw;
    sw.action = "switch_account";
    sw.username = "alt1";
    sw.mode = "bounty_only";
    sw.url = base + "/game?alt";
    ASSERT_TRUE(Call(*reg, "POST", "/sync", DumpJson(WorkerSyncRequestToJson(sw))));
    ASSERT_TRUE(WaitFor([&] { return last(kicks) == "Vesk VIP · alt1"; }, 20s));
    EXPECT_TRUE(WaitFor([&] { return last(loads) == "/game?alt"; }, 30s)) << last(loads);

    // Commands that arrive while the window closes never reach a freed window.
    std::atomic<bool> stop{false};
    std::thread late([&] {
      while (!stop) {
        for (const char* body : {R"({"action":"focus_window"})", R"({"action":"reload"})", R"({"action":"capture_mouse"})"})
          (void)Call(*reg, "POST", "/sync", body);
      }
    });
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(Call(*reg, "POST", "/sync", R"({"action":"close_window"})"));
    EXPECT_TRUE(worker.WaitExit(30s));
    stop = true;
    late.join();
    EXPECT_TRUE(worker.ExitedCleanly());
  }
  http.stop();
  serving.join();
}

// A page that keeps telling the test server its title.
constexpr const char* TITLE_PAGE = R"(<!doctype html><title>page</title><script>
fetch('/loaded', {method: 'POST', body: location.pathname + location.search});
setInterval(() => fetch('/title', {method: 'POST', body: document.title}), 200);
</script>)";

// A batch slot's switch comes as soon as the registry file is there, usually before the window
// is up: the window then opens on the switch's address under the switch's name.
TEST_F(GameWorkerProcessTest, ASwitchBeforeTheWindowIsUpNamesAndAddressesItsFirstPage) {
  httplib::Server http;
  std::mutex mu;
  std::vector<std::string> loads, titles;
  http.Get("/game", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(TITLE_PAGE, "text/html; charset=utf-8");
  });
  for (auto [path, list] : {std::pair{"/loaded", &loads}, std::pair{"/title", &titles}}) {
    http.Post(path, [&mu, list](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mu);
      list->push_back(req.body);
      res.set_content("ok", "text/plain");
    });
  }
  int port = http.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { http.listen_after_bind(); });
  while (!http.is_running()) std::this_thread::sleep_for(2ms);
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  {
    WorkerProcess worker(dir.path(), "batch_slot_1");
    auto reg = WaitRegistry("batch_slot_1");
    ASSERT_TRUE(reg);
    WorkerSyncRequest sw;
    sw.action = "switch_account";
    sw.username = "alt1";
    sw.displayName = "Luồng #1 · alt1";
    sw.mode = "bounty_only";
    sw.url = base + "/game?alt";
    ASSERT_TRUE(Call(*reg, "POST", "/sync", DumpJson(WorkerSyncRequestToJson(sw))));
    EXPECT_TRUE(WaitFor([&] {
      std::lock_guard lock(mu);
      return !titles.empty() && titles.back() == "Vesk VIP · Luồng #1 · alt1";
    }, 30s)) << (titles.empty() ? std::string("no title") : titles.back());
    {
      std::lock_guard lock(mu);
      ASSERT_FALSE(loads.empty());
      EXPECT_EQ(loads.front(), "/game?alt");
    }
    ASSERT_TRUE(Call(*reg, "POST", "/sync", R"({"action":"close_window"})"));
    EXPECT_TRUE(worker.WaitExit(30s));
  }
  http.stop();
  serving.join();
}

TEST_F(GameWorkerProcessTest, WithoutABrowserTheWorkerLogsWhyAndLeavesNoRegistryFile) {
  const char* old = std::getenv("VESK_BROWSER");
  std::string saved = old ? old : "";
  ::setenv("VESK_BROWSER", (dir / "no-such-browser").c_str(), 1);
  WorkerProcess worker(dir.path(), "n1");
  if (old) ::setenv("VESK_BROWSER", saved.c_str(), 1);
  else ::unsetenv("VESK_BROWSER");
  ASSERT_TRUE(worker.WaitExit(30s));
  EXPECT_FALSE(FileExists(WorkerRegistryPath(dir.path(), "n1")));
  auto log = ReadFile(dir / kLogFileName);
  ASSERT_TRUE(log);
  EXPECT_NE(log->find("] [Tài khoản n1] ⛔ Không khởi tạo được Microsoft Edge WebView2 Runtime trên máy này.\n"),
            std::string::npos);
}

// The embedded bot and runner in the practice world: the boot script reaches the page, the
// runner fetches the task and the step reports come back as phase, statistics and log lines.
TEST_F(GameWorkerProcessTest, TheRealBotReportsStepsFromThePracticeWorld) {
  {
    ConfigStore store(dir.path());
    store.Load();
    AccountConfig acc;
    acc.id = "p1";
    acc.name = "Luyện Tập";
    acc.queue = {"bounty_only", "xcds_only"};
    acc.gameUrl = std::string(DefaultGameURL()) + "?scenario=quick";
    ensureAccountDefaults("p1", acc);
    ASSERT_TRUE(store.UpsertAccount(acc));
  }
  WorkerProcess worker(dir.path(), "p1", "start_queue");
  auto reg = WaitRegistry("p1");
  ASSERT_TRUE(reg);
  Json status;
  bool phaseLogged = false;
  ASSERT_TRUE(WaitFor([&] {
    status = StatusOf(*reg);
    if (!status.is_object()) return false;
    for (const auto& item : status["recentLogs"]) {
      if (item["message"].get<std::string>().rfind("🧭 [Trạng thái] (Nhiệm vụ treo thưởng): ", 0) == 0) phaseLogged = true;
    }
    return status["inWorld"] == true && phaseLogged && !status["charName"].get<std::string>().empty();
  }, 60s)) << DumpJson(status);
  EXPECT_EQ(status["activeMode"], "bounty_only");
  EXPECT_TRUE(status["stats"].is_object() && !status["stats"].empty());

  auto next = Call(*reg, "POST", "/sync", R"({"action":"next_job"})");
  ASSERT_TRUE(next);
  EXPECT_EQ(*ParseJson(next->body), (Json{{"message", "⏭ Chuyển sang mục 2/2: Đại Tiêu Trừ (Đua Top BXH)"}, {"ok", true}}));
  EXPECT_EQ(StatusOf(*reg)["activeMode"], "xcds_only");

  ASSERT_TRUE(Call(*reg, "POST", "/sync", R"({"action":"stop_all"})"));
  EXPECT_EQ(StatusOf(*reg)["running"], false);
  ASSERT_TRUE(Call(*reg, "POST", "/sync", R"({"action":"close_window"})"));
  EXPECT_TRUE(worker.WaitExit(30s));
}

// The launcher deletes the file of a worker whose /status was slow once; the worker writes it
// again, unchanged, so the next poll pass adopts it.
TEST_F(GameWorkerProcessTest, ARemovedRegistryFileIsWrittenAgain) {
  WorkerProcess worker(dir.path(), "r1");
  auto reg = WaitRegistry("r1");
  ASSERT_TRUE(reg);
  const std::string path = WorkerRegistryPath(dir.path(), "r1");
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(::unlink(path.c_str()), 0);
    ASSERT_TRUE(WaitFor([&] { return FileExists(path); }, 10s)) << "the registry file did not come back";
    auto again = ReadWorkerRegistryFile(path);
    ASSERT_TRUE(again);
    EXPECT_EQ(SerializeWorkerRegistryFile(*again), SerializeWorkerRegistryFile(*reg));
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(StatusOf(*again)["accountId"], "r1");
  }
  // On the way out the file goes for good.
  ASSERT_TRUE(WaitFor([&] { return !StatusOf(*reg)["recentLogs"].empty(); }, 30s));
  ASSERT_TRUE(Call(*reg, "POST", "/sync", R"({"action":"close_window"})"));
  ASSERT_TRUE(worker.WaitExit(30s));
  std::this_thread::sleep_for(2s);  // longer than the flusher's beat
  EXPECT_FALSE(FileExists(path));
}

TEST_F(GameWorkerProcessTest, AnAccountTheFileLacksRunsOnTheFallbackRecord) {
  WorkerProcess worker(dir.path(), "x9");
  auto reg = WaitRegistry("x9");
  ASSERT_TRUE(reg);
  Json status = StatusOf(*reg);
  EXPECT_EQ(status["accountName"], "Tài khoản x9");
  EXPECT_EQ(status["gameUrl"], DefaultGameURL());
  EXPECT_EQ(status["running"], false);
  // Window commands wait for the window, which announces itself in the log.
  ASSERT_TRUE(WaitFor([&] {
    Json s = StatusOf(*reg);
    return s.is_object() && !s["recentLogs"].empty() &&
           s["recentLogs"][0]["message"].get<std::string>().rfind("🌐 Đã mở cửa sổ game", 0) == 0;
  }, 30s));
  int browsers = 0;
  for (const auto& cmd : ProfileCommandLines("x9")) {
    if (cmd.find("--remote-debugging-pipe") == std::string::npos || cmd.find("--type=") != std::string::npos) continue;
    ++browsers;
    EXPECT_NE(cmd.find("--mute-audio"), std::string::npos);
  }
  EXPECT_EQ(browsers, 1);
  auto closing = Call(*reg, "POST", "/sync", R"({"action":"close_window"})");
  ASSERT_TRUE(closing);
  ASSERT_TRUE(worker.WaitExit(30s));
  EXPECT_FALSE(FileExists(WorkerRegistryPath(dir.path(), "x9")));
  // The fall-back record is never written to the queue-state file.
  EXPECT_FALSE(FileExists(dir / kQueueStateFileName));
}

}  // namespace
}  // namespace vesk
