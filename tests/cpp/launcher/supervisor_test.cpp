// Worker supervision against stand-in worker processes over real loopback HTTP: the poll pass,
// the log relay, commands, and starting workers.
#include "launcher/supervisor.h"

#ifdef _WIN32
#include <winsock2.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>
#endif


#include "launcher/api_common.h"
#include "launcher/api_fixture.h"
#include "platform/utf8_path.h"

namespace vesk {
namespace {

using namespace vesk::testing;

// Moves a folder's modification time a minute back, as if nothing had changed in it since.
bool SetFolderTimeMinuteAgo(const std::string& folder) {
#ifdef _WIN32
  // The runtime's last_write_time cannot open a folder on Windows.
  HANDLE h = ::CreateFileW(Utf8Path(folder).c_str(), FILE_WRITE_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER t{};
  t.LowPart = now.dwLowDateTime;
  t.HighPart = now.dwHighDateTime;
  t.QuadPart -= 60ULL * 10000000ULL;  // 100 ns steps
  FILETIME old{t.LowPart, t.HighPart};
  const bool ok = ::SetFileTime(h, nullptr, nullptr, &old) != 0;
  ::CloseHandle(h);
  return ok;
#else
  timespec old[2] = {{::time(nullptr) - 60, 0}, {::time(nullptr) - 60, 0}};
  return ::utimensat(AT_FDCWD, folder.c_str(), old, 0) == 0;
#endif
}

void CloseSocket(int fd) {
#ifdef _WIN32
  ::closesocket(static_cast<SOCKET>(fd));
#else
  ::close(fd);
#endif
}

TEST(Supervision, WorkerSeenThenClosedLeavesWorkersWithinOnePass) {
  InProcessLauncher l;
  EventReader events(l.s.port, l.s.token);
  l.SetStatus("1", WorkerStatusJson("1", "Đang chạy"));
  l.StartStandIn("1");
  ASSERT_TRUE(Eventually([&] { return l.HasWorker("1"); }));
  ASSERT_TRUE(events.WaitFor("workers"));

  Json state = l.State();
  ASSERT_TRUE(state["workers"].contains("1")) << DumpJson(state["workers"]);
  EXPECT_EQ(state["workers"]["1"]["phase"], "Đang chạy");
  EXPECT_TRUE(state["workers"]["1"]["recentLogs"].is_null());
  // Every call carried the worker's own token.
  auto reg = ReadWorkerRegistryFile(WorkerRegistryPath(l.dir.path(), "1"));
  ASSERT_TRUE(reg);
  for (const auto& r : l.Requests("1")) EXPECT_EQ(r["token"], reg->token);

  const size_t before = events.Count("workers");
  Json closed = l.PostJson("/api/worker/action", {{"accountId", "1"}, {"action", "close_window"}});
  EXPECT_EQ(closed["ok"], true);
  EXPECT_EQ(closed["message"], "đã nhận close_window");
  auto closedAt = std::chrono::steady_clock::now();
  ASSERT_TRUE(events.WaitFor("workers", before, 4s));
  // The pass the action asked for, or at worst the next regular one.
  EXPECT_LT(std::chrono::steady_clock::now() - closedAt, WORKER_POLL_PERIOD + 1s);
  EXPECT_FALSE(l.State()["workers"].contains("1"));
}

// A pass asked for a moment ahead ends the poll loop's wait when that moment comes, once; the
// earliest of several asks wins, and an ask made during the wait is seen by it.
TEST(Supervision, APassAskedForLaterEndsTheWaitThen) {
  InProcessLauncher l(/*pollLoop=*/false);
  RequestPollPassIn(l.s, 50ms);
  EXPECT_TRUE(WaitForPollRequest(l.s, 20s));
  EXPECT_FALSE(WaitForPollRequest(l.s, 200ms)) << "the same ask ended a second wait";

  RequestPollPassIn(l.s, 50ms);
  RequestPollPassIn(l.s, std::chrono::hours(1));
  EXPECT_TRUE(WaitForPollRequest(l.s, 20s)) << "a later ask pushed back an earlier one";

  std::thread asker([&] {
    std::this_thread::sleep_for(100ms);
    RequestPollPassIn(l.s, 0ms);
  });
  EXPECT_TRUE(WaitForPollRequest(l.s, 20s));
  asker.join();
}

// A stale registry file is removed at the next pass, whether its process died or its port
// refuses connections; the launcher lists neither again.
TEST(Supervision, StaleRegistryFilesAreDeleted) {
  enum class Kind { Killed, ClosedPort, SilentPort };
  struct Case {
    const char* name;
    Kind kind;
  };
  for (const Case c : {Case{"killed worker", Kind::Killed}, Case{"live process, closed port", Kind::ClosedPort},
                       Case{"live process, a port that takes the call and never answers", Kind::SilentPort}}) {
    SCOPED_TRACE(c.name);
    InProcessLauncher l;
    const std::string path = WorkerRegistryPath(l.dir.path(), "1");
    int fd = -1;
    if (c.kind == Kind::Killed) {
      l.SetStatus("1", WorkerStatusJson("1", "x"));
      int64_t pid = l.StartStandIn("1");
      ASSERT_TRUE(Eventually([&] { return l.HasWorker("1"); }));
      KillNow(pid);
    } else {
      // A port announced by a live process (this one): nobody listens, or the connection is
      // taken into the listen queue and never answered.
      fd = static_cast<int>(::socket(AF_INET, SOCK_STREAM, 0));
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
#ifdef _WIN32
      int len = sizeof a;
#else
      socklen_t len = sizeof a;
#endif
      ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), len), 0);
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
      int port = ntohs(a.sin_port);
      if (c.kind == Kind::SilentPort) {
        ASSERT_EQ(::listen(fd, 8), 0);
      } else {
        CloseSocket(fd);
        fd = -1;
      }
      ASSERT_TRUE(WriteWorkerRegistryFile(path, {"1", OwnPid(), port, 1, "t"}));
    }
    EXPECT_TRUE(Eventually([&] { return !FileExists(path); }, 10s));
    EXPECT_TRUE(Eventually([&] { return !l.HasWorker("1"); }, 3s));
    if (fd >= 0) CloseSocket(fd);
  }
}

// A pass reads a registry file again once it is replaced: a second worker of the account
// that took over the file is the one polled, with its own token, while the first still runs.
// A pass keeps the folder's file list while the folder is unchanged; a worker that registers in a
// folder untouched for long is still seen at the very next pass, and one that goes, left.
TEST(Supervision, ARegistryFileInAnOldFolderIsSeenAtTheNextPass) {
  InProcessLauncher l(false);
  const std::string folder = l.dir.path() + "/webview_profiles";
  auto age = [&] { ASSERT_TRUE(SetFolderTimeMinuteAgo(folder)); };
  age();
  pollWorkersOnce(l.s);
  pollWorkersOnce(l.s);  // the empty list now stands
  l.SetStatus("1", WorkerStatusJson("1", "Đang chạy"));
  const int64_t pid = l.StartStandIn("1");
  pollWorkersOnce(l.s);
  EXPECT_TRUE(l.HasWorker("1"));
  age();
  pollWorkersOnce(l.s);
  pollWorkersOnce(l.s);  // a list holding the worker now stands
  AskToEnd(pid);  // it removes its file as it goes
  ASSERT_TRUE(Eventually([&] { return !FileExists(WorkerRegistryPath(l.dir.path(), "1")); }));
  pollWorkersOnce(l.s);
  EXPECT_FALSE(l.HasWorker("1"));
}

TEST(Supervision, AReplacedRegistryFileIsFollowed) {
  InProcessLauncher l;
  l.SetStatus("1", WorkerStatusJson("1", "Đang chạy"));
  l.StartStandIn("1");
  ASSERT_TRUE(Eventually([&] { return l.HasWorker("1"); }));
  const int64_t second = l.StartStandIn("1");
  auto reg = ReadWorkerRegistryFile(WorkerRegistryPath(l.dir.path(), "1"));
  ASSERT_TRUE(reg);
  ASSERT_EQ(reg->pid, second);
  EXPECT_TRUE(Eventually([&] {
    for (const auto& r : l.Requests("1", "/status"))
      if (r["token"] == reg->token) return true;
    return false;
  }, 5s));
}

TEST(Supervision, OnlyWatchedFieldsAnnounceAChange) {
  InProcessLauncher l(/*pollLoop=*/false);
  EventReader events(l.s.port, l.s.token);
  Json status = WorkerStatusJson("1", "Đang chạy");
  l.SetStatus("1", status);
  l.StartStandIn("1");
  pollWorkersOnce(l.s);
  ASSERT_TRUE(events.WaitFor("workers"));

  struct Case {
    const char* name;
    std::function<void(Json&)> change;
    bool announced;
  };
  const Case cases[] = {
      {"nothing", [](Json&) {}, false},
      {"charLevel only", [](Json& s) { s["charLevel"] = 11; }, false},
      {"stats only", [](Json& s) { s["stats"] = Json{{"kills", 3}}; }, false},
      {"phase", [](Json& s) { s["phase"] = "Đang nộp"; }, true},
      {"queueIndex", [](Json& s) { s["queueIndex"] = 1; }, true},
      {"charGold", [](Json& s) { s["charGold"] = 51; }, true},
      {"autoclick point count",
       [](Json& s) { s["autoclickPoints"] = Json::array({Json{{"xPct", 1}, {"yPct", 2}, {"waitMs", 100}, {"button", "left"}}}); },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = events.Count("workers");
    c.change(status);
    l.SetStatus("1", status);
    pollWorkersOnce(l.s);
    if (c.announced) {
      EXPECT_TRUE(events.WaitFor("workers", before, 3s));
    } else {
      std::this_thread::sleep_for(300ms);
      EXPECT_EQ(events.Count("workers"), before);
    }
  }
  // Quiet changes are still kept for the next state read.
  EXPECT_EQ(l.State()["workers"]["1"]["charLevel"], 11);
}

// A worker records queue progress while the launcher holds a change its last save could not
// write: the pass that reloads the file keeps the change, the state shows it as unsaved, and
// dropping it brings the worker's progress back and hands the open window its record again.
#ifndef _WIN32  // a full disk is made with a file size limit, which Windows does not have
TEST(Supervision, APassThatReloadsUnderAnUnsavedChangeKeepsIt) {
  InProcessLauncher l(/*pollLoop=*/false);
  Json status = WorkerStatusJson("1", "Đang chạy");
  l.SetStatus("1", status);
  l.StartStandIn("1");
  pollWorkersOnce(l.s);
  ASSERT_TRUE(l.s.store->Save());
  EXPECT_TRUE(l.State()["unsavedChange"].is_null());

  Json account = MaskedAccountJson(*l.s.store->GetAccount("1"));
  account["name"] = "Tên chưa lưu";
  {
    // As on a full disk; the stand-in worker started before it and is not limited.
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit full = old;
    full.rlim_cur = 16;
    ::setrlimit(RLIMIT_FSIZE, &full);
    auto saved = l.Post("/api/account/save", DumpJson(account));
    ::setrlimit(RLIMIT_FSIZE, &old);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->status, 400);
    EXPECT_NE(saved->body.find("Bỏ thay đổi chưa lưu"), std::string::npos) << saved->body;
  }

  // The worker writes its queue position into the file, and its status says so.
  Json file = ParseJson(*ReadFile(l.s.store->QueuePath())).value_or(Json());
  file["windows"]["1"]["queueIndex"] = 1;
  ASSERT_TRUE(WriteFileAtomic(l.s.store->QueuePath(), DumpJson(file)));
  EventReader events(l.s.port, l.s.token);
  status["queueIndex"] = 1;
  l.SetStatus("1", status);
  pollWorkersOnce(l.s);
  ASSERT_TRUE(events.WaitFor("workers"));

  Json state = l.State();
  EXPECT_EQ(state["accounts"][0]["name"], "Tên chưa lưu");
  EXPECT_EQ(state["accounts"][0]["queueIndex"], 0);
  ASSERT_TRUE(state["unsavedChange"].is_object()) << DumpJson(state["unsavedChange"]);
  EXPECT_FALSE(JsonString(state["unsavedChange"], "error").empty());
  bool told = false;
  for (const auto& e : state["logs"]) told = told || JsonString(e, "message").find("đã đổi trên đĩa") != std::string::npos;
  EXPECT_TRUE(told);

  const size_t syncsBefore = l.Requests("1", "/sync").size();
  Json dropped = l.PostJson("/api/store/discard_unsaved", Json::object());
  EXPECT_EQ(dropped["ok"], true) << DumpJson(dropped);
  EXPECT_TRUE(events.WaitFor("accounts"));
  state = l.State();
  EXPECT_TRUE(state["unsavedChange"].is_null());
  EXPECT_EQ(state["accounts"][0]["name"], "Tài khoản 1");
  EXPECT_EQ(state["accounts"][0]["queueIndex"], 1);
  auto syncs = l.Requests("1", "/sync");
  ASSERT_EQ(syncs.size(), syncsBefore + 1);
  auto pushed = ParseJson(JsonString(syncs.back(), "body")).value_or(Json());
  EXPECT_EQ(pushed["account"]["name"], "Tài khoản 1");
}
#endif  // !_WIN32

TEST(Supervision, NewLogLinesAreRelayedOnceInOrder) {
  InProcessLauncher l(/*pollLoop=*/false);
  l.SetStatus("1", WorkerStatusJson("1", "x"));
  Json items = Json::array();
  for (int i = 1; i <= 7; ++i) items.push_back(Json{{"seq", i}, {"time", "10:00:0" + std::to_string(i)}, {"message", "dòng " + std::to_string(i)}});
  l.SetLogs("1", items);
  l.StartStandIn("1");
  pollWorkersOnce(l.s);
  ASSERT_EQ(l.s.store->GetLogs(0, "1").size(), 7u);

  EventReader events(l.s.port, l.s.token);
  // Times no clock of today's run would give: a relayed line keeps the worker's own.
  for (int i = 8; i <= 10; ++i) items.push_back(Json{{"seq", i}, {"time", "25:59:" + std::to_string(40 + i)}, {"message", "dòng " + std::to_string(i)}});
  l.SetLogs("1", items);
  pollWorkersOnce(l.s);
  ASSERT_TRUE(events.WaitFor("log", 2));
  pollWorkersOnce(l.s);

  std::vector<std::string> relayed, times;
  for (const auto& m : events.Messages())
    if (JsonString(m, "type") == "log") {
      relayed.push_back(JsonString(m["log"], "message"));
      times.push_back(JsonString(m["log"], "time"));
      EXPECT_EQ(m["log"]["accountId"], "1");
      EXPECT_EQ(m["log"]["account"], "Acc 1");
    }
  EXPECT_EQ(relayed, (std::vector<std::string>{"dòng 8", "dòng 9", "dòng 10"}));
  EXPECT_EQ(times, (std::vector<std::string>{"25:59:48", "25:59:49", "25:59:50"}));
  EXPECT_EQ(l.s.store->GetLogs(0, "1").front().time, "10:00:01");
  auto polls = l.Requests("1", "/status");
  ASSERT_EQ(polls.size(), 3u);
  EXPECT_EQ(polls[0]["since"], "0");
  EXPECT_EQ(polls[1]["since"], "7");
  EXPECT_EQ(polls[2]["since"], "10");
  // Relayed lines belong to the worker's own file, not the launcher's.
  auto file = ReadFile(l.s.store->LogPath());
  EXPECT_TRUE(!file || file->find("dòng 9") == std::string::npos);
}

// A worker stuck on one line sends it at every step: the launcher's list and stream get it once,
// then one line with the count when the worker moves on. Other accounts keep their own lines.
TEST(Supervision, ALineAWorkerRepeatsIsRelayedOnceWithItsCount) {
  InProcessLauncher l(/*pollLoop=*/false);
  const std::string flood = "🌿 [Chính & Phụ] Nhiệm vụ Chính hiện tại đã hết -> chuyển sang làm Nhiệm Vụ Phụ!";
  const std::string cause = "🔒 [Vàng] Game hỏi mật khẩu khóa vàng nhưng ô mật khẩu đang trống";
  Json items = Json::array();
  auto add = [&](const std::string& message) {
    items.push_back(Json{{"seq", items.size() + 1}, {"time", "10:00:00"}, {"message", message}});
  };
  add(cause);
  for (int i = 0; i < 40; ++i) add(flood);
  int64_t first = 0;
  for (const char* id : {"1", "2"}) {
    l.SetStatus(id, WorkerStatusJson(id, "x"));
    l.SetLogs(id, items);
    const int64_t pid = l.StartStandIn(id);
    if (!first) first = pid;
  }
  pollWorkersOnce(l.s);
  // Lines that keep coming in later answers are held back as well.
  for (int i = 0; i < 20; ++i) add(flood);
  add(cause);
  l.SetLogs("1", items);
  EventReader events(l.s.port, l.s.token);
  pollWorkersOnce(l.s);
  ASSERT_TRUE(events.WaitFor("log"));

  auto messages = [&](const std::string& id) {
    std::vector<std::string> out;
    for (const auto& e : l.s.store->GetLogs(0, id)) out.push_back(e.message);
    return out;
  };
  EXPECT_EQ(messages("1"), (std::vector<std::string>{cause, flood, "↻ (lặp lại 59 lần) " + flood}))
      << "the cause, seen again within the minute, is held back too";
  EXPECT_EQ(messages("2"), (std::vector<std::string>{cause, flood}));

  // What is still held back when the window closes is told then, not lost.
  for (int i = 0; i < 5; ++i) add(flood);
  l.SetLogs("1", items);
  pollWorkersOnce(l.s);
  AskToEnd(first);  // it removes its file as it goes
  ASSERT_TRUE(Eventually([&] { return !FileExists(WorkerRegistryPath(l.dir.path(), "1")); }));
  pollWorkersOnce(l.s);
  EXPECT_EQ(messages("1"), (std::vector<std::string>{cause, flood, "↻ (lặp lại 59 lần) " + flood,
                                                     "↻ (lặp lại 1 lần) " + cause, "↻ (lặp lại 5 lần) " + flood}));
}

TEST(Supervision, ClosedAccountIsStartedWithTheExactCommandLine) {
  InProcessLauncher l;
  EventReader events(l.s.port, l.s.token);
  struct Case {
    const char* name;
    const char* path;
    Json body;
    std::vector<std::string> wantArgs;
    Json want;
  };
  const std::string base = "--base=" + l.dir.path();
  const Case cases[] = {
      {"run_single through action", "/api/worker/action",
       {{"accountId", "1"}, {"action", "run_single"}, {"mode", "bounty_only"}, {"goldPassword", "secret"}},
       {"--game-worker", "--account=1", base, "--start-action=run_single", "--start-mode=bounty_only"},
       {{"ok", true}, {"spawned", true}}},
      {"plain launch", "/api/worker/launch", {{"accountId", "1"}}, {"--game-worker", "--account=1", base},
       {{"ok", true}, {"spawned", true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(l.StandIn("1", ".args").c_str());
    EXPECT_EQ(l.PostJson(c.path, c.body), c.want);
    ASSERT_TRUE(Eventually([&] { return FileExists(l.StandIn("1", ".args")); }));
    std::vector<std::string> args;
    std::string text = *ReadFile(l.StandIn("1", ".args"));
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      args.push_back(text.substr(start, end - start));
    auto want = c.wantArgs;
    want.push_back("cwd=" + l.dir.path());
    EXPECT_EQ(args, want);
    // Close it again before the next case.
    ASSERT_TRUE(Eventually([&] { return l.HasWorker("1"); }));
    l.PostJson("/api/worker/action", {{"accountId", "1"}, {"action", "close_window"}});
    ASSERT_TRUE(Eventually([&] { return !l.HasWorker("1"); }));
  }
  auto acc = l.s.store->GetAccount("1");
  ASSERT_TRUE(acc);
  EXPECT_EQ(acc->lastOpenedAt.size(), std::string("21/12/2026 09:05").size());
  std::vector<std::string> lines;
  for (const auto& e : l.s.store->GetLogs(0, "1")) lines.push_back(e.message);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "▶ Tài khoản chưa mở game -> Tự động mở cửa sổ game và nhận lệnh chạy ngay khi vào thế giới!",
                       "🚀 Đang khởi chạy cửa sổ game riêng cho Tài khoản 1..."}));
  EXPECT_GE(events.Count("accounts"), 2u);
}

TEST(Supervision, LaunchOfAnOpenWindowFocusesItAndStartsNothing) {
  InProcessLauncher l;
  l.SetStatus("1", WorkerStatusJson("1", "x"));
  int64_t pid = l.StartStandIn("1");
  EXPECT_EQ(l.PostJson("/api/worker/launch", {{"accountId", "1"}, {"startAction", "start_queue"}, {"startMode", "combo"}}),
            (Json{{"ok", true}, {"alreadyOpen", true}}));
  auto syncs = l.Requests("1", "/sync");
  ASSERT_EQ(syncs.size(), 2u);
  auto first = ParseJson(JsonString(syncs[0], "body"));
  auto second = ParseJson(JsonString(syncs[1], "body"));
  ASSERT_TRUE(first && second);
  EXPECT_EQ((*first)["action"], "focus_window");
  EXPECT_EQ((*first)["account"]["id"], "1");
  EXPECT_EQ((*second)["action"], "start_queue");
  EXPECT_EQ((*second)["mode"], "combo");
  // The window that answered is the one the test started; no other was spawned.
  auto reg = ReadWorkerRegistryFile(WorkerRegistryPath(l.dir.path(), "1"));
  ASSERT_TRUE(reg);
  EXPECT_EQ(reg->pid, pid);
  EXPECT_NE(ReadFile(l.StandIn("1", ".args"))->find("--test-started"), std::string::npos);
  EXPECT_EQ(l.s.store->GetAccount("1")->lastOpenedAt, "");
}

// The real worker and its browser: "Vào game" pressed while the window is still closing must
// not be taken for the open window; a fresh one comes up once the old process is gone.
#ifndef _WIN32  // the real worker needs its browser, which Wine has not
TEST(Supervision, LaunchRightAfterACloseStartsAFreshWindow) {
  ::setenv("VESK_HEADLESS", "1", 0);
  InProcessLauncher l;
  l.s.exePath = VESK_EXE;
  const std::string path = WorkerRegistryPath(l.dir.path(), "1");
  auto liveWorker = [&](int64_t notPid) -> int64_t {
    int64_t pid = 0;
    Eventually([&] {
      auto reg = ReadWorkerRegistryFile(path);
      if (reg && reg->pid != notPid && ProcessAlive(reg->pid)) pid = reg->pid;
      return pid != 0;
    }, 60s);
    return pid;
  };
  // A close only reaches a window that exists: wait for the worker's own "window open" line.
  auto windowsOpened = [&] {
    size_t n = 0;
    for (const auto& e : l.s.store->GetLogs(0, "1")) n += e.message.rfind("🌐 Đã mở cửa sổ game", 0) == 0;
    return n;
  };
  ASSERT_EQ(l.PostJson("/api/worker/launch", {{"accountId", "1"}}), (Json{{"ok", true}, {"spawned", true}}));
  const int64_t first = liveWorker(0);
  ASSERT_NE(first, 0);
  ASSERT_TRUE(Eventually([&] { return windowsOpened() == 1; }, 30s));

  Json closed = l.PostJson("/api/worker/action", {{"accountId", "1"}, {"action", "close_window"}});
  ASSERT_EQ(closed["ok"], true) << DumpJson(closed);
  EXPECT_EQ(l.PostJson("/api/worker/launch", {{"accountId", "1"}}), (Json{{"ok", true}, {"spawned", true}}));
  EXPECT_FALSE(ProcessAlive(first));
  const int64_t second = liveWorker(first);
  ASSERT_NE(second, 0) << "no fresh window after the close";
  ASSERT_TRUE(Eventually([&] { return windowsOpened() == 2; }, 30s));
  // And a focus on the fresh window is a focus again.
  EXPECT_EQ(l.PostJson("/api/worker/launch", {{"accountId", "1"}}), (Json{{"ok", true}, {"alreadyOpen", true}}));

  l.PostJson("/api/worker/action", {{"accountId", "1"}, {"action", "close_window"}});
  EXPECT_TRUE(Eventually([&] { return !ProcessAlive(second); }, 30s));
}
#endif  // !_WIN32

TEST(Supervision, RefusedCommands) {
  InProcessLauncher l;
  l.SetStatus("1", WorkerStatusJson("1", "x"));
  l.StartStandIn("1", {"--sync-status=500"});
  struct Case {
    const char* name;
    const char* action;
    Json want;
  };
  const Case cases[] = {
      {"other action of a window that refuses", "reload",
       {{"ok", false}, {"error", "Cửa sổ game của tài khoản này chưa mở. Hãy bấm 'Vào game' trước."}}},
      {"unknown account is 404", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.action) {
      auto res = l.Post("/api/worker/action", R"({"accountId":"77","action":"reload"})");
      ASSERT_TRUE(res);
      EXPECT_EQ(res->status, 404);
      EXPECT_EQ(res->body, "tài khoản không tồn tại\n");
      continue;
    }
    EXPECT_EQ(l.PostJson("/api/worker/action", {{"accountId", "1"}, {"action", c.action}}), c.want);
  }
}

// Commands carry passwords: a registry file that names another account, or whose process is
// gone, never gets one, even when something answers on its port.
TEST(Supervision, CommandsGoOnlyToTheLiveWorkerOfTheAccount) {
  InProcessLauncher l(/*pollLoop=*/false);
  l.s.store->UpsertAccount([] {
    AccountConfig a;
    a.id = "2";
    a.goldPassword = "vàng-bí-mật";
    return a;
  }());
  l.SetStatus("9", WorkerStatusJson("9", "x"));
  l.StartStandIn("9", {"--no-token"});
  auto real = ReadWorkerRegistryFile(WorkerRegistryPath(l.dir.path(), "9"));
  ASSERT_TRUE(real);
  struct Case {
    const char* name;
    WorkerRegistryFile file;
  };
  const Case cases[] = {
      {"file names another account", {"9", OwnPid(), real->controlPort, 1, ""}},
      {"process is gone", {"2", 999999999, real->controlPort, 1, ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = WorkerRegistryPath(l.dir.path(), "2");
    ASSERT_TRUE(WriteWorkerRegistryFile(path, c.file));
    auto sent = sendToWorker(l.s, "2", WorkerSyncRequest{.action = "reload"});
    EXPECT_FALSE(sent.accepted);
    pollWorkersOnce(l.s);
    EXPECT_FALSE(l.HasWorker("2"));
    ::unlink(path.c_str());
  }
  EXPECT_TRUE(l.Requests("9", "/sync").empty());
  // The stand-in's own file is polled as usual.
  EXPECT_TRUE(l.HasWorker("9"));
}

// A batch slot has no account record; the worker routes still reach its window to stop, show or
// close it, send it no account, and never start one or run a job in it.
TEST(Supervision, BatchSlotWindowsTakeStopShowAndCloseOnly) {
  InProcessLauncher l;
  const std::string id = "batch_slot_2";
  l.SetStatus(id, WorkerStatusJson(id, "Đang chạy"));
  l.StartStandIn(id);
  ASSERT_TRUE(Eventually([&] { return l.HasWorker(id); }));
  struct Case {
    const char* name;
    const char* path;
    Json body;
    bool ok;
    const char* action;  // what the window receives; null: nothing
  };
  const Case cases[] = {
      {"stop", "/api/worker/action", {{"accountId", id}, {"action", "stop_all"}}, true, "stop_all"},
      {"show", "/api/worker/launch", {{"accountId", id}}, true, "focus_window"},
      {"a job", "/api/worker/action", {{"accountId", id}, {"action", "run_single"}, {"mode", "bounty_only"}}, false,
       nullptr},
      {"a queue", "/api/worker/action", {{"accountId", id}, {"action", "start_queue"}}, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = l.Requests(id, "/sync").size();
    Json answer = l.PostJson(c.path, c.body);
    EXPECT_EQ(answer["ok"], c.ok) << DumpJson(answer);
    auto syncs = l.Requests(id, "/sync");
    if (!c.action) {
      EXPECT_EQ(syncs.size(), before);
      continue;
    }
    ASSERT_EQ(syncs.size(), before + 1);
    auto sent = ParseJson(JsonString(syncs.back(), "body"));
    ASSERT_TRUE(sent);
    EXPECT_EQ((*sent)["action"], c.action);
    EXPECT_FALSE(sent->contains("account") && !(*sent)["account"].is_null());
  }
  EXPECT_FALSE(l.s.store->GetAccount(id));

  Json closed = l.PostJson("/api/worker/action", {{"accountId", id}, {"action", "close_window"}});
  EXPECT_EQ(closed["ok"], true);
  ASSERT_TRUE(Eventually([&] { return !l.HasWorker(id); }));
  // A closed slot is not reopened from here, and another name is still an unknown account.
  EXPECT_EQ(l.PostJson("/api/worker/action", {{"accountId", id}, {"action", "stop_all"}})["ok"], false);
  EXPECT_EQ(l.PostJson("/api/worker/launch", {{"accountId", id}})["ok"], false);
  EXPECT_FALSE(FileExists(WorkerRegistryPath(l.dir.path(), id)));
  auto res = l.Post("/api/worker/action", R"({"accountId":"batch_slot_x","action":"stop_all"})");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 404);
}

}  // namespace
}  // namespace vesk
