// The Chromium web view host against a real browser and real loopback HTTP servers.
#include "platform/webview.h"

#include "core/embedded_assets.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

namespace vesk {
namespace {

// One loopback HTTP server on a free port, serving on its own thread.
struct TestServer {
  httplib::Server http;
  int port = 0;
  std::thread thread;

  // Binding here fixes the port before Start, so a test can write the server's address into its
  // pages and register routes before serving begins.
  TestServer() { port = http.bind_to_any_port("127.0.0.1"); }
  void Start() {
    // Start returns once the server is running, so a navigation right after it does not meet a
    // server that is still starting.
    thread = std::thread([this] { http.listen_after_bind(); });
    while (!http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ~TestServer() {
    http.stop();
    // A thread that is still joinable when destroyed ends the program. The check covers a server
    // that was never started.
    if (thread.joinable()) thread.join();
  }
  std::string Url(const std::string& host, const std::string& path) const {
    return "http://" + host + ":" + std::to_string(port) + path;
  }
};

std::string TempProfile(const std::string& name) {
  // The process id and clock value make the folder name unique. The tests find browser processes
  // by this path, so a shared name would count those of another run.
  auto dir = std::filesystem::temp_directory_path() /
             ("vesk-webview-" + name + "-" + std::to_string(::getpid()) + "-" +
              std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::filesystem::create_directories(dir);
  return dir.string();
}

// Processes whose command line mentions `needle` (the profile folder of one window).
std::vector<pid_t> ProcessesMentioning(const std::string& needle, const std::string& without);

int ProcessesMentioning(const std::string& needle) { return int(ProcessesMentioning(needle, "").size()); }

// Pids whose command line mentions `needle` and not `without` (when given).
std::vector<pid_t> ProcessesMentioning(const std::string& needle, const std::string& without) {
  std::vector<pid_t> found;
  DIR* d = ::opendir("/proc");
  if (!d) return found;
  while (dirent* e = ::readdir(d)) {
    // Process folders in /proc are named by number; the other entries are skipped.
    if (!std::isdigit(static_cast<unsigned char>(e->d_name[0]))) continue;
    std::FILE* f = std::fopen((std::string("/proc/") + e->d_name + "/cmdline").c_str(), "rb");
    // A process can end between the listing and this open, so a missing file is passed over and is
    // no error.
    if (!f) continue;
    std::string cmd;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) cmd.append(buf, n);
    std::fclose(f);
    // Arguments in cmdline are separated by NUL bytes, which the string keeps. A needle is
    // therefore found when it lies within one argument, as the profile path does.
    if (cmd.find(needle) != std::string::npos && (without.empty() || cmd.find(without) == std::string::npos)) {
      found.push_back(std::atoi(e->d_name));
    }
  }
  ::closedir(d);
  return found;
}

// The parent pid from /proc/<pid>/stat (after the command name, which may hold spaces).
pid_t ParentOf(pid_t pid) {
  std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "rb");
  if (!f) return -1;
  char buf[1024];
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  std::string stat(buf, n);
  // The name may itself hold a closing bracket, so the last one is taken. From "42 (a b) S 7" the
  // scan starts after the bracket, reads S and 7, and returns 7.
  auto close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  char state = 0;
  int ppid = -1;
  if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) != 2) return -1;
  return ppid;
}

// Fixture for tests that open a real window. The usual order is Open, bindings and scripts,
// Navigate, Watchdog, Run, StopWatchdog. TearDown then removes the profile folder.
class WebViewTest : public ::testing::Test {
 protected:
  // The final 0 keeps a value that is already set, so the environment can still choose otherwise.
  void SetUp() override { ::setenv("VESK_HEADLESS", "1", 0); }

  std::unique_ptr<WebView> Open(const std::string& name, std::vector<std::string> trusted = {}) {
    // One profile is remembered at a time, and TearDown removes that one. A second Open in the
    // same test would leave the first folder behind.
    profile_ = TempProfile(name);
    WebViewOptions opt;
    opt.title = "Vesk VIP";
    opt.width = 800;
    opt.height = 600;
    opt.userDataDir = profile_;
    opt.trustedSites = std::move(trusted);
    auto wv = CreateWebView(opt);
    EXPECT_TRUE(wv) << (wv ? "" : wv.error().message);
    // A failed start is recorded and gives null, so callers assert on the pointer before using it.
    return wv ? std::move(*wv) : nullptr;
  }

  // Ends Run after `seconds` whatever happens, so a broken page fails the test instead of hanging.
  void Watchdog(WebView& wv, int seconds) {
    // The thread holds a reference to the view, so StopWatchdog has to run before the view is
    // destroyed.
    watchdog_ = std::thread([&wv, seconds, this] {
      std::unique_lock lock(watchMu_);
      // The predicate is tested first, so a stop that comes before this wait begins is still seen.
      // False means that the time ran out with watchDone_ still unset.
      if (!watchCv_.wait_for(lock, std::chrono::seconds(seconds), [this] { return watchDone_; })) {
        timedOut_ = true;
        wv.Terminate();
      }
    });
  }
  // May be called twice, as happens when a test stops the watchdog and TearDown does so again:
  // after the first join the thread is no longer joinable. watchDone_ is not reset, so a test has
  // one watchdog.
  void StopWatchdog() {
    {
      std::lock_guard lock(watchMu_);
      watchDone_ = true;
    }
    watchCv_.notify_all();
    if (watchdog_.joinable()) watchdog_.join();
  }
  void TearDown() override {
    StopWatchdog();
    if (!profile_.empty()) std::filesystem::remove_all(profile_);
  }

  std::string profile_;
  std::thread watchdog_;
  std::mutex watchMu_;
  std::condition_variable watchCv_;
  bool watchDone_ = false;
  // Written on the watchdog thread and read by the test, hence atomic.
  std::atomic<bool> timedOut_{false};
};

// One page serves all three frames, and the who parameter tells them apart. Where echo is missing
// altogether, calling it throws inside the same try, so an absent binding and a refused call are
// both recorded as "err:".
constexpr const char* FRAME_HTML = R"(<!doctype html><script>
(async () => {
  const who = new URLSearchParams(location.search).get('who');
  const out = { who, startup: window.__startupRan === true };
  try { out.call = 'ok:' + await window.echo(who); } catch (e) { out.call = 'err:' + e.message; }
  // A frame may also try the raw channel with a made-up call; the host must not run it.
  try { window.__veskHostCall(JSON.stringify({ name: 'echo', seq: 99, args: [who + '-raw'] })); } catch (e) {}
  parent.postMessage(out, '*');
})();
</script>)";

TEST_F(WebViewTest, BindingsAnswerOnlyThePageAndItsSitesWhileStartupScriptRunsEverywhere) {
  TestServer main, other;
  std::string sameSite = other.Url("127.0.0.1", "/frame?who=same");   // other port, same site
  std::string trusted = main.Url("localhost", "/frame?who=trusted");  // the game's site
  std::string third = "https://ads.third.invalid/frame?who=third";    // advertising
  main.http.Get("/frame", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(FRAME_HTML, "text/html");
  });
  other.http.Get("/frame", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(FRAME_HTML, "text/html");
  });
  // The top page collects one message from each of the three frames, then adds its own result as
  // the fourth. The extra checks run after that, and report comes last because its handler ends
  // Run.
  std::string top = std::string(R"(<!doctype html><script>
const results = [];
window.addEventListener('message', async (e) => {
  results.push(e.data);
  if (results.length < 3) return;
  const top = { who: 'top', startup: window.__startupRan === true };
  try { top.call = 'ok:' + await window.echo('top'); } catch (e) { top.call = 'err:' + e.message; }
  results.push(top);
  const checks = {};
  try { await window.fails(); checks.fails = 'resolved'; } catch (e) { checks.fails = e.message; }
  try { await window.echo(); checks.noArgs = 'resolved'; } catch (e) { checks.noArgs = e.message; }
  try { await window.echo(undefined); checks.undef = 'resolved'; } catch (e) { checks.undef = e.message; }
  checks.value = await window.value();
  window.report(JSON.stringify({ results, checks }));
});
</script>)") + "<iframe src='" + sameSite + "'></iframe><iframe src='" + trusted +
                    "'></iframe><iframe src='" + third + "'></iframe>";
  main.http.Get("/top", [top](const httplib::Request&, httplib::Response& res) {
    res.set_content(top, "text/html");
  });
  main.Start();
  other.Start();

  // The trusted site is given without a port, while the frame's address has one. The frame is
  // still accepted, because sites are compared and not full origins.
  auto wv = Open("frames", {"http://localhost"});
  ASSERT_TRUE(wv);
  std::mutex mu;
  std::set<std::string> echoed;
  Json report;
  ASSERT_TRUE(wv->Bind("echo", 1, [&](const Json& args) -> Result<Json> {
    std::lock_guard lock(mu);
    echoed.insert(args[0].is_string() ? args[0].get<std::string>() : "?");
    return Json("echo:" + args[0].dump());
  }));
  ASSERT_TRUE(wv->Bind("fails", 0, [](const Json&) -> Result<Json> { return Fail("boom"); }));
  ASSERT_TRUE(wv->Bind("value", 0, [](const Json&) -> Result<Json> {
    return Json{{"n", 3}, {"list", {1, "a"}}};
  }));
  ASSERT_TRUE(wv->Bind("report", 1, [&](const Json& args) -> Result<Json> {
    // A report that cannot be parsed becomes null, and the lookups by name below then fail.
    report = ParseJson(args[0].get<std::string>()).value_or(Json());
    wv->Terminate();
    return Json();
  }));
  ASSERT_TRUE(wv->AddScriptToExecuteOnDocumentCreated("window.__startupRan = true;"));
  // Names under .invalid do not resolve in DNS, so the frame's page has to come from this handler.
  ASSERT_TRUE(wv->SetVirtualHost("ads.third.invalid", [](const std::string& path) -> std::optional<WebResponse> {
    if (path != "/frame") return std::nullopt;
    return WebResponse{200, "text/html", FRAME_HTML};
  }));
  wv->Navigate(main.Url("127.0.0.1", "/top"));
  Watchdog(*wv, 40);
  wv->Run();
  StopWatchdog();
  // Has to stop the test here, since without a report the checks below would have nothing to read.
  ASSERT_FALSE(timedOut_) << "the page never reported";

  std::map<std::string, Json> byWho;
  for (const auto& r : report["results"]) byWho[r["who"].get<std::string>()] = r;
  struct Want {
    const char* who;
    bool answered;
  };
  for (const Want& w : {Want{"top", true}, Want{"same", true}, Want{"trusted", true}, Want{"third", false}}) {
    SCOPED_TRACE(w.who);
    ASSERT_TRUE(byWho.count(w.who));
    EXPECT_TRUE(byWho[w.who]["startup"].get<bool>()) << "start-up script did not run";
    std::string call = byWho[w.who]["call"].get<std::string>();
    if (w.answered) {
      // dump puts quotes around a string, so the argument top comes back as ok:echo:"top".
      EXPECT_EQ(call, std::string("ok:echo:\"") + w.who + "\"");
    } else {
      EXPECT_EQ(call.rfind("err:", 0), 0u) << call;
    }
  }
  {
    std::lock_guard lock(mu);
    // The raw calls of the accepted frames reach the handler, while third and third-raw do not.
    // The absence of "?" also shows that the call with undefined never got this far.
    EXPECT_EQ(echoed, (std::set<std::string>{"top", "same", "trusted", "same-raw", "trusted-raw"}));
  }
  const Json& checks = report["checks"];
  EXPECT_EQ(checks["fails"], "boom");
  EXPECT_NE(checks["noArgs"].get<std::string>().find("want 1 arguments, got 0"), std::string::npos);
  EXPECT_NE(checks["undef"], "resolved");
  EXPECT_EQ(checks["value"], (Json{{"n", 3}, {"list", {1, "a"}}}));

  // Destroy comes before the count, because a view that is still open has its browser running.
  wv->Destroy();
  EXPECT_EQ(ProcessesMentioning(profile_), 0) << "browser processes left behind";
}

TEST_F(WebViewTest, DispatchFromManyThreadsRunsEveryTaskOnTheWindowThread) {
  auto wv = Open("dispatch");
  ASSERT_TRUE(wv);
  // Run is called on this thread further down, so this is the id that tasks must see.
  const auto windowThread = std::this_thread::get_id();
  constexpr int THREADS = 10, TASKS = 100;
  std::atomic<int> ran{0}, offThread{0};
  int concurrent = 0, maxConcurrent = 0;  // touched only by tasks, so guarded by the rule itself
  std::vector<std::thread> senders;
  for (int t = 0; t < THREADS; ++t) {
    senders.emplace_back([&] {
      for (int i = 0; i < TASKS; ++i) {
        wv->Dispatch([&] {
          // The count goes up on entry and down on exit. Two tasks overlapping, or one run inside
          // another, would push the maximum to 2.
          maxConcurrent = std::max(maxConcurrent, ++concurrent);
          if (std::this_thread::get_id() != windowThread) ++offThread;
          --concurrent;
          // Each task adds one, so just the last of the 10 × 100 sees 1000 and ends Run. A lost
          // task would leave Run to the watchdog.
          if (++ran == THREADS * TASKS) wv->Terminate();
        });
      }
    });
  }
  Watchdog(*wv, 30);
  wv->Run();
  // The senders use the view and the counters by reference, so they are joined before the results
  // are read.
  for (auto& s : senders) s.join();
  StopWatchdog();
  EXPECT_FALSE(timedOut_);
  EXPECT_EQ(ran.load(), THREADS * TASKS);
  EXPECT_EQ(offThread.load(), 0);
  EXPECT_EQ(maxConcurrent, 1);
}

TEST_F(WebViewTest, CookieIsPlantedBeforeTheFirstRequestAndHiddenFromScripts) {
  TestServer server;
  std::mutex mu;
  std::string cookieHeader;
  server.http.Get("/", [&](const httplib::Request& req, httplib::Response& res) {
    {
      // The handler runs on a server thread while the test thread later reads the header, so both
      // take the lock.
      std::lock_guard lock(mu);
      cookieHeader = req.get_header_value("Cookie");
    }
    res.set_content("<!doctype html><script>window.report(document.cookie)</script>", "text/html");
  });
  server.Start();
  auto wv = Open("cookie");
  ASSERT_TRUE(wv);
  // A starting value other than empty keeps "the script saw no cookie" apart from "the script
  // never reported".
  std::string seenByScript = "unset";
  ASSERT_TRUE(wv->Bind("report", 1, [&](const Json& args) -> Result<Json> {
    seenByScript = args[0].get<std::string>();
    wv->Terminate();
    return Json();
  }));
  // Set before Navigate, since the check is on the header of the page's own request.
  ASSERT_TRUE(wv->SetCookie({server.Url("127.0.0.1", "/"), "vesk_token", "s3cret", true, "Strict"}));
  wv->Navigate(server.Url("127.0.0.1", "/"));
  Watchdog(*wv, 30);
  wv->Run();
  StopWatchdog();
  EXPECT_FALSE(timedOut_);
  std::lock_guard lock(mu);
  EXPECT_EQ(cookieHeader, "vesk_token=s3cret");
  EXPECT_EQ(seenByScript, "");
}

TEST_F(WebViewTest, RunReturnsWhenTheBrowserDies) {
  auto wv = Open("crash");
  ASSERT_TRUE(wv);
  // The browser itself is the one process of the profile that this process started: helpers
  // are its children, and one just forked still shows the browser's command line.
  std::vector<pid_t> browsers;
  for (pid_t pid : ProcessesMentioning(profile_, "--type="))
    if (ParentOf(pid) == ::getpid()) browsers.push_back(pid);
  // Exactly one match is required before the kill, so that the signal cannot go to a wrong process
  // or index an empty list.
  ASSERT_EQ(browsers.size(), 1u);
  ::kill(browsers[0], SIGKILL);
  // The browser is killed before Run begins, so Run has to notice a pipe that may already be
  // closed.
  Watchdog(*wv, 20);
  wv->Run();
  StopWatchdog();
  EXPECT_FALSE(timedOut_);
  wv->Destroy();
  EXPECT_EQ(ProcessesMentioning(profile_), 0);
}

TEST(EmbeddedFilesHandler, ServesOnlyEmbeddedFilesUnderItsPrefix) {
  auto serve = EmbeddedFilesHandler("");
  struct Case {
    const char* name;
    const char* path;
    bool found;
  };
  const Case cases[] = {
      {"embedded file", "/bot_engine.js", true},
      {"missing file", "/nope.js", false},
      {"climbing out", "/../bot_engine.js", false},
      {"index of a folder that has none", "/", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto res = serve(c.path);
    EXPECT_EQ(res.has_value(), c.found);
    // The type is checked for each file found. A new row for a file that is not a script would
    // need its own expected type.
    if (res) {
      EXPECT_EQ(res->contentType, "text/javascript; charset=utf-8");
    }
  }
  // "/" is the folder's index page where there is one.
  auto practice = EmbeddedFilesHandler("practice/")("/");
  // Compared with the embedded files themselves, so the test holds whether or not a practice page
  // was built in.
  EXPECT_EQ(practice.has_value(), FindEmbeddedFile("practice/index.html").has_value());
}

TEST_F(WebViewTest, VirtualHostIsServedAsASecureOriginWithoutNetwork) {
  auto wv = Open("virtual");
  ASSERT_TRUE(wv);
  std::string seen;
  ASSERT_TRUE(wv->Bind("report", 1, [&](const Json& args) -> Result<Json> {
    seen = args[0].get<std::string>();
    wv->Terminate();
    return Json();
  }));
  // The start-up script reports what the page's server answered for a file and a missing one.
  ASSERT_TRUE(wv->AddScriptToExecuteOnDocumentCreated(R"(
    if (location.host === 'practice.vesk-vip.invalid') window.addEventListener('load', async () => {
      const a = await fetch('/bot_engine.js?v=1'); const b = await fetch('/no-such-file.txt');
      window.report([isSecureContext, a.status, b.status, a.headers.get('content-type')].join(','));
    });)"));
  ASSERT_TRUE(wv->SetVirtualHost(PRACTICE_HOST, EmbeddedFilesHandler("")));
  wv->Navigate(PRACTICE_URL);
  Watchdog(*wv, 30);
  wv->Run();
  StopWatchdog();
  EXPECT_FALSE(timedOut_);
  // The values are isSecureContext, the two statuses and the type. The 200 shows that ?v=1 is left
  // out of the file lookup, and a file that is not found gives a 404.
  EXPECT_EQ(seen, "true,200,404,text/javascript; charset=utf-8");
}

TEST_F(WebViewTest, MissingOrFailingBrowserIsAnErrorNotAHang) {
  struct Case {
    const char* name;
    const char* browser;
  };
  // A stand-in that starts and then never speaks on the pipe.
  std::string silent = TempProfile("silent") + "/silent-browser";
  {
    std::FILE* f = std::fopen(silent.c_str(), "w");
    ASSERT_TRUE(f);
    std::fputs("#!/bin/sh\nwhile :; do sleep 1; done\n", f);
    std::fclose(f);
    ::chmod(silent.c_str(), 0755);
  }
  const Case cases[] = {
      {"not on disk", "/nonexistent/chromium"},
      {"exits at once", "/bin/false"},
      {"never answers", silent.c_str()},
  };
  const char* saved = std::getenv("VESK_BROWSER");
  // Copied at once, because later setenv calls may invalidate the pointer from getenv.
  std::string savedValue = saved ? saved : "";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::setenv("VESK_BROWSER", c.browser, 1);
    WebViewOptions opt;
    opt.userDataDir = TempProfile("fail");
    auto wv = CreateWebView(opt);
    EXPECT_FALSE(wv);
    // Counted by profile folder, which is new for each row, so a process of an earlier row cannot
    // be mistaken for one of this start.
    EXPECT_EQ(ProcessesMentioning(opt.userDataDir), 0) << "a failed start left its process";
    std::filesystem::remove_all(opt.userDataDir);
  }
  std::filesystem::remove_all(std::filesystem::path(silent).parent_path());
  // A variable that was unset is removed again and not left empty, so later tests find the
  // environment as it was.
  if (saved) ::setenv("VESK_BROWSER", savedValue.c_str(), 1);
  else ::unsetenv("VESK_BROWSER");
}

}  // namespace
}  // namespace vesk
