// The real launcher process, headless, with a stand-in worker that an "earlier launcher" left
// running: the launcher adopts it through its registry file, shows it in the state and the
// event stream, commands it, and notices when it closes.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include "launcher/api_fixture.h"
#include "launcher/runtime_file.h"

namespace vesk {
namespace {

using namespace vesk::testing;

TEST(LauncherProcess, AdoptsCommandsAndDropsAWorker) {
  UseTestSecretKeyHome();
  TempDir dir;
  ASSERT_TRUE(MakeDirs(dir / "webview_profiles"));
  const std::string prefix = dir / "standin_1";
  ASSERT_TRUE(WriteFileAtomic(prefix + ".status.json", DumpJson(WorkerStatusJson("1", "Đang chờ"))));
  auto worker = SpawnProcess(STAND_IN_WORKER, {"--game-worker", "--account=1", "--base=" + dir.path()}, dir.path());
  ASSERT_TRUE(worker);
  ASSERT_TRUE(Eventually([&] { return FileExists(WorkerRegistryPath(dir.path(), "1")); }));

  pid_t launcher = ::fork();
  if (launcher == 0) {
    ::setenv("VESK_HEADLESS", "1", 1);
    int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, 1);
    ::execl(VESK_EXE, VESK_EXE, "-base", dir.path().c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  struct Reap {
    pid_t pid;
    int64_t worker;
    ~Reap() {
      ::kill(static_cast<pid_t>(worker), SIGKILL);
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  } reap{launcher, *worker};
  std::optional<LauncherRuntimeFile> rt;
  ASSERT_TRUE(Eventually([&] {
    auto f = ReadRuntimeFile(RuntimeFilePath(dir.path()));
    if (f && f->port > 0) rt = *f;
    return rt.has_value();
  }, 20s));

  httplib::Client cli("127.0.0.1", rt->port);
  cli.set_read_timeout(10, 0);
  httplib::Headers h{{TOKEN_HEADER, rt->token}};
  auto state = [&] {
    auto res = cli.Get("/api/state", h);
    return res && res->status == 200 ? ParseJson(res->body).value_or(Json()) : Json();
  };
  ASSERT_TRUE(Eventually([&] { return state()["workers"].contains("1"); }));
  EXPECT_EQ(state()["workers"]["1"]["phase"], "Đang chờ");

  EventReader events(rt->port, rt->token);
  auto res = cli.Post("/api/worker/action", h, R"({"accountId":"1","action":"stop_all"})", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "{\"ok\":true,\"message\":\"đã nhận stop_all\"}\n");

  ASSERT_TRUE(WriteFileAtomic(prefix + ".status.json", DumpJson(WorkerStatusJson("1", "Đã dừng"))));
  // A pass stores the status before it announces it, so the first sighting's "workers" may
  // reach this reader too: wait for the new phase, then for its announcement.
  EXPECT_TRUE(Eventually([&] { return state()["workers"]["1"]["phase"] == "Đã dừng"; }));
  ASSERT_TRUE(events.WaitFor("workers"));

  const size_t before = events.Count("workers");
  ::kill(static_cast<pid_t>(*worker), SIGTERM);
  ASSERT_TRUE(events.WaitFor("workers", before, 5s));
  EXPECT_TRUE(Eventually([&] { return !state()["workers"].contains("1"); }, 3s));
}

// `make run ARGS="-base mydir"`: the folder is taken against where the user started, and the
// worker the launcher starts lives in that same folder, so the launcher sees and controls it.
TEST(LauncherProcess, RelativeBaseReachesTheWorkerItStarts) {
  UseTestSecretKeyHome();
  TempDir dir;
  const std::string base = dir / "mydir";
  const std::string registry = WorkerRegistryPath(base, "1");

  pid_t launcher = ::fork();
  if (launcher == 0) {
    ::setenv("VESK_HEADLESS", "1", 1);
    if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
    int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, 1);
    ::execl(VESK_EXE, VESK_EXE, "-base", "mydir", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Workers are ended by their registry files, also one a wrong folder would hold, so none
  // outlives the test.
  struct Reap {
    pid_t pid;
    std::vector<std::string> registries;
    ~Reap() {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
      for (const auto& path : registries) {
        auto reg = ReadFile(path);
        auto j = reg ? ParseJson(*reg) : Result<Json>(Json());
        if (j && JsonInt(*j, "pid") > 0) ::kill(static_cast<pid_t>(JsonInt(*j, "pid")), SIGTERM);
      }
    }
  } reap{launcher, {registry, WorkerRegistryPath(dir / "mydir/mydir", "1")}};
  std::optional<LauncherRuntimeFile> rt;
  ASSERT_TRUE(Eventually([&] {
    auto f = ReadRuntimeFile(RuntimeFilePath(base));
    if (f && f->port > 0) rt = *f;
    return rt.has_value();
  }, 20s));

  httplib::Client cli("127.0.0.1", rt->port);
  cli.set_read_timeout(30, 0);
  httplib::Headers h{{TOKEN_HEADER, rt->token}};
  auto state = [&] {
    auto res = cli.Get("/api/state", h);
    return res && res->status == 200 ? ParseJson(res->body).value_or(Json()) : Json();
  };
  auto res = cli.Post("/api/worker/launch", h, R"({"accountId":"1"})", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(ParseJson(res->body).value_or(Json())["spawned"], true) << res->body;
  ASSERT_TRUE(Eventually([&] { return FileExists(registry); }, 60s));
  ASSERT_TRUE(Eventually([&] { return state()["workers"].contains("1"); }, 30s));
  EXPECT_FALSE(FileExists(dir / "mydir/mydir"));

  res = cli.Post("/api/worker/action", h, R"({"accountId":"1","action":"close_window"})", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(ParseJson(res->body).value_or(Json())["ok"], true) << res->body;
  EXPECT_TRUE(Eventually([&] { return !FileExists(registry); }, 30s));
  EXPECT_TRUE(Eventually([&] { return !state()["workers"].contains("1"); }, 30s));
}

// Under a file-size limit a save that would pass it fails: the launcher says so in its log and
// goes on answering, instead of being ended by the signal such a write raises.
TEST(LauncherProcess, ASavePastTheFileSizeLimitIsAFailureNotTheEnd) {
  UseTestSecretKeyHome();
  TempDir dir;
  ASSERT_TRUE(MakeDirs(dir / "webview_profiles"));
  constexpr rlim_t LIMIT = 8 << 20;
  // A state file just under the limit: loading it writes nothing, the next save passes it.
  const std::string note(LIMIT - (512 << 10), 'x');
  ASSERT_TRUE(WriteFileAtomic(dir / "hang_doi_viec.json",
                              DumpJson(Json{{"windows", {{"1", {{"id", "1"}, {"name", "Một"}, {"note", note}}}}}})));

  pid_t launcher = ::fork();
  if (launcher == 0) {
    ::setenv("VESK_HEADLESS", "1", 1);
    rlimit small{LIMIT, LIMIT};
    if (::setrlimit(RLIMIT_FSIZE, &small) != 0) ::_exit(126);
    int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, 1);
    ::dup2(devnull, 2);
    ::execl(VESK_EXE, VESK_EXE, "-base", dir.path().c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  struct Reap {
    pid_t pid;
    ~Reap() {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  } reap{launcher};
  std::optional<LauncherRuntimeFile> rt;
  ASSERT_TRUE(Eventually([&] {
    auto f = ReadRuntimeFile(RuntimeFilePath(dir.path()));
    if (f && f->port > 0) rt = *f;
    return rt.has_value();
  }, 20s));
  httplib::Client cli("127.0.0.1", rt->port);
  cli.set_read_timeout(30, 0);
  httplib::Headers h{{TOKEN_HEADER, rt->token}};
  auto state = [&] {
    auto res = cli.Get("/api/state", h);
    return res && res->status == 200 ? ParseJson(res->body).value_or(Json()) : Json();
  };
  ASSERT_TRUE(state().is_object());

  // A second account, small enough for one request, large enough to pass the limit.
  Json account{{"id", "2"}, {"name", "Hai"}, {"note", std::string(700 << 10, 'y')}};
  auto saved = cli.Post("/api/account/save", h, DumpJson(account), "application/json");
  ASSERT_TRUE(saved) << "the launcher ended during the save";
  EXPECT_NE(saved->body.find("Không lưu được"), std::string::npos) << saved->body.substr(0, 200);
  int status = 0;
  EXPECT_EQ(::waitpid(launcher, &status, WNOHANG), 0) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  Json after = state();
  ASSERT_TRUE(after.is_object());
  bool logged = false;
  for (const auto& e : after["logs"]) logged = logged || JsonString(e, "message").find("Không lưu được") != std::string::npos;
  EXPECT_TRUE(logged) << DumpJson(after["logs"]);
  EXPECT_EQ(ReadFile(dir / "hang_doi_viec.json").value_or("").find("yyy"), std::string::npos);
}

}  // namespace
}  // namespace vesk
