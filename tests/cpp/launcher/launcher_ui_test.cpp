// The launcher as a real process: single instance, runtime file, interface files, request guard
// and shutdown, with a real (headless) browser window.
#include "launcher/launcher_ui.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include "core/file_util.h"
#include "core/http_guard.h"
#include "core/json.h"
#include "launcher/runtime_file.h"
#include "launcher/worker_records.h"
#include "platform/process.h"
#include "support/temp_dir.h"

namespace vesk {
namespace {

using namespace std::chrono_literals;

// One launcher process started with -base (and `extraArgs`, with `env` set), its stdout captured.
class Launcher {
 public:
  // Starts the launcher in a child process whose stdout feeds a pipe; FirstLine() and Rest() read
  // the other end. The constructor returns right after the fork, so a test has to read the first
  // line before it relies on the launcher being up.
  explicit Launcher(const std::string& base, std::vector<std::string> extraArgs = {},
                    std::vector<std::pair<std::string, std::string>> env = {}) {
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    std::vector<std::string> argText{VESK_EXE, "-base", base};
    argText.insert(argText.end(), extraArgs.begin(), extraArgs.end());
    // argv points into the strings of argText, so argText must be complete by now: a later insert
    // could move them. execv also needs the closing null pointer.
    std::vector<char*> argv;
    for (auto& a : argText) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    // The child turns into the launcher. execv returns only on failure, and _exit(127) then ends
    // the child without running the test program's own exit handlers; Wait() reports that as 127.
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      ::setenv("VESK_HEADLESS", "1", 1);
      ::unsetenv("VESK_CLOSE_ON_EXIT");
      // Applied after the unsetenv above, so a VESK_CLOSE_ON_EXIT inherited from the tester's
      // shell has no effect while a case can still set its own value.
      for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
      ::execv(VESK_EXE, argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    // The parent has just closed its copy of the write end. Otherwise the read in Rest() would
    // never see the end of the stream, even with the launcher gone.
    out_ = out[0];
  }
  // Asks with SIGTERM first so the launcher can run its own shutdown, and kills it only after 15
  // s. A process that Wait() has already reaped is not signalled, because its pid may belong to
  // another process by then.
  ~Launcher() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGTERM);
      Wait(15s);
      if (!exited_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
      }
    }
    if (out_ >= 0) ::close(out_);
  }

  // The first line of stdout (the interface address), or "" if none came in time.
  std::string FirstLine(std::chrono::milliseconds timeout = 20s) {
    // Reads byte by byte so that nothing after the newline is taken from the pipe: the next call
    // returns the next line, and Rest() starts exactly where the last line ended.
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{out_, POLLIN, 0};
      // Polls in slices of 50 ms so that the deadline is checked again even while the launcher
      // prints nothing.
      if (::poll(&p, 1, 50) <= 0) continue;
      char c;
      if (::read(out_, &c, 1) != 1) break;
      if (c == '\n') return line;
      line.push_back(c);
    }
    // Reached on time-out or at the end of the stream. A line begun without its newline is
    // dropped, so a non-empty result is a complete line.
    return "";
  }

  // The rest of stdout up to its end (the process and its browser gone), or what came in time.
  std::string Rest(std::chrono::milliseconds timeout = 20s) {
    std::string text;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char buf[4096];
      ssize_t n = ::read(out_, buf, sizeof buf);
      // Zero is the end of the stream, which comes once no process holds the write end any more;
      // processes that inherited the launcher's stdout count too.
      if (n <= 0) break;
      text.append(buf, static_cast<size_t>(n));
    }
    return text;
  }

  // Waits for the process to end; its exit status, or -1 on time-out.
  int Wait(std::chrono::milliseconds timeout) {
    // Polls with WNOHANG because a blocking waitpid has no time limit. The call that finds the
    // child ended also reaps it, so the result is stored for later.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      int status;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        // A death by signal becomes 128 plus its number, as in a shell: an unhandled SIGTERM (15)
        // gives 143. Tests that expect 0 after a signal therefore prove that the launcher handled
        // it and exited normally.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return status_;
      }
      std::this_thread::sleep_for(10ms);
    }
    // The stored status answers a call made after the child was reaped, when waitpid can no longer
    // find it.
    return exited_ ? status_ : -1;
  }

  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  // Read end of the stdout pipe, owned by this object and closed in the destructor.
  int out_ = -1;
  // Set once waitpid has reaped the child. From then on pid_ must not be signalled, and only then
  // does status_ hold a real result.
  bool exited_ = false;
  int status_ = -1;
};

// Pids whose command line mentions `needle` and is not a browser helper.
std::vector<pid_t> BrowsersOf(const std::string& needle) {
  // Scans /proc for browser main processes. Chromium marks its helpers with --type=, so leaving
  // those out gives one pid per browser. Tests pass a profile path inside their own temporary
  // folder, which keeps browsers of other launchers out of the result.
  std::vector<pid_t> found;
  DIR* d = ::opendir("/proc");
  while (d && (true)) {
    dirent* e = ::readdir(d);
    if (!e) break;
    if (!std::isdigit(static_cast<unsigned char>(e->d_name[0]))) continue;
    // A process can end between readdir and this read; it is then skipped. A zombie has an empty
    // command line and so does not count as a running browser.
    auto cmd = ReadFile(std::string("/proc/") + e->d_name + "/cmdline");
    if (cmd && cmd->find(needle) != std::string::npos && cmd->find("--type=") == std::string::npos &&
        cmd->find("--remote-debugging-pipe") != std::string::npos) {
      found.push_back(std::atoi(e->d_name));
    }
  }
  if (d) ::closedir(d);
  return found;
}

// Waits until the window's browser of `profile` is up; its pids.
std::vector<pid_t> WaitForBrowser(const std::string& profile) {
  // A browser start on a busy machine takes seconds; the wait ends as soon as it is up.
  auto deadline = std::chrono::steady_clock::now() + 30s;
  // Looks once before the loop, so a browser that is already up costs no sleep. On time-out the
  // result is empty, and callers check its size.
  auto found = BrowsersOf(profile);
  while (found.empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
    found = BrowsersOf(profile);
  }
  return found;
}

// Reads the file once, without retrying, so the launcher must already have written it. A failed
// read marks the test as failed and yields a default value, which lets the caller's later checks
// still run.
LauncherRuntimeFile RuntimeOf(const std::string& base) {
  auto f = ReadRuntimeFile(RuntimeFilePath(base));
  EXPECT_TRUE(f) << (f ? "" : f.error().message);
  return f ? *f : LauncherRuntimeFile{};
}

// Every file under `dir` with its size and change time, to tell whether anything was written.
// The running launcher's own browser profile changes by itself and is left out.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (auto it = std::filesystem::recursive_directory_iterator(dir); it != std::filesystem::recursive_directory_iterator(); ++it) {
    const auto& e = *it;
    if (e.path().filename() == "launcher_ui") {
      // `continue` alone would skip only the folder's own entry; the iterator would still descend
      // into it.
      it.disable_recursion_pending();
      continue;
    }
    // lstat describes a symbolic link itself rather than its target, so a replaced link shows up
    // and a dangling one can still be recorded.
    struct stat st {};
    ::lstat(e.path().c_str(), &st);
    // The change time goes down to nanoseconds, so a file rewritten with content of the same size
    // still differs.
    out[e.path().string()] = std::to_string(st.st_size) + "@" + std::to_string(st.st_mtim.tv_sec) + "." +
                             std::to_string(st.st_mtim.tv_nsec);
  }
  return out;
}

TEST(LauncherStartup, ServesTheInterfaceAndGuardsTheApi) {
  TempDir base;
  Launcher l(base.path());
  // Reading the address also serves as the wait for startup: RuntimeOf() on the next line needs
  // the file to exist by then.
  std::string address = l.FirstLine();
  auto rt = RuntimeOf(base.path());
  ASSERT_EQ(address, "http://127.0.0.1:" + std::to_string(rt.port) + "/?token=" + rt.token);
  EXPECT_EQ(l.FirstLine(), HEADLESS_HINT) << "the line after the address says what to open";
  // execv keeps the pid, so the forked child's pid is the launcher's own.
  EXPECT_EQ(rt.pid, l.pid());
  EXPECT_EQ(rt.token.size(), 64u);
  struct stat st {};
  ASSERT_EQ(::stat(RuntimeFilePath(base.path()).c_str(), &st), 0);
  // The mask drops the file type bits. 0600 lets only the owner read or write the file.
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the runtime file holds the token";

  httplib::Client cli("127.0.0.1", rt.port);
  auto index = cli.Get("/");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->status, 200);
  EXPECT_EQ(index->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(cli.Get("/no-such-file.js")->status, 404);

  // The printed address hands the token over as a cookie only when the token matches.
  auto handOver = cli.Get(("/?token=" + rt.token).c_str());
  ASSERT_TRUE(handOver);
  // The client does not follow redirects unless told to, so the 302 and its cookie can be
  // inspected here.
  EXPECT_EQ(handOver->status, 302);
  EXPECT_EQ(handOver->get_header_value("Set-Cookie"),
            "vesk_token=" + rt.token + "; Path=/; HttpOnly; SameSite=Strict");
  EXPECT_FALSE(cli.Get("/?token=wrong")->has_header("Set-Cookie"));

  std::string port = std::to_string(rt.port);
  struct Case {
    const char* name;
    httplib::Headers headers;
    int status;
  };
  const Case cases[] = {
      {"no token", {}, 403},
      {"wrong token", {{"X-Vesk-Token", std::string(64, 'a')}}, 403},
      {"token header", {{"X-Vesk-Token", rt.token}}, 200},
      {"token cookie among others", {{"Cookie", "x=1; vesk_token=" + rt.token}}, 200},
      {"localhost host", {{"X-Vesk-Token", rt.token}, {"Host", "localhost:" + port}}, 200},
      {"foreign host with the token", {{"X-Vesk-Token", rt.token}, {"Host", "evil.example:" + port}}, 403},
      {"loopback host, other port", {{"X-Vesk-Token", rt.token}, {"Host", "127.0.0.1:1"}}, 403},
      {"own origin", {{"Cookie", "vesk_token=" + rt.token}, {"Origin", "http://127.0.0.1:" + port}}, 200},
      {"page of another local port with the cookie",
       {{"Cookie", "vesk_token=" + rt.token}, {"Origin", "http://127.0.0.1:8080"}}, 403},
      {"foreign origin", {{"Cookie", "vesk_token=" + rt.token}, {"Origin", "https://evil.example"}}, 403},
      {"plain request of another local port's page with the cookie",
       {{"Cookie", "vesk_token=" + rt.token}, {"Sec-Fetch-Site", "same-site"}}, 403},
      {"own page with the cookie", {{"Cookie", "vesk_token=" + rt.token}, {"Sec-Fetch-Site", "same-origin"}}, 200},
      {"header token from another local port's page", {{"X-Vesk-Token", rt.token}, {"Sec-Fetch-Site", "same-site"}}, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto res = cli.Post("/api/focus_launcher", c.headers, "{}", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    if (c.status == 200) {
      EXPECT_EQ(res->body, "{\"ok\":true}\n");
      EXPECT_EQ(res->get_header_value("Content-Type"), "application/json; charset=utf-8");
    }
  }
  // Any method reaches the focus route.
  EXPECT_EQ(cli.Get("/api/focus_launcher", {{"X-Vesk-Token", rt.token}})->status, 200);
}

TEST(LauncherStartup, SecondStartOnTheSameBaseFocusesTheFirstAndWritesNothing) {
  TempDir base;
  Launcher first(base.path());
  // The snapshot below must wait for this line; otherwise files from the first launcher's own
  // startup would look like writes of the second.
  ASSERT_FALSE(first.FirstLine().empty());
  auto before = Snapshot(base.path());
  {
    Launcher second(base.path());
    EXPECT_EQ(second.Wait(10s), 0);
    // Output stays in the pipe after the process ends, so an address printed before the exit would
    // still be found here.
    EXPECT_EQ(second.FirstLine(100ms), "") << "the second start opened its own interface";
  }
  EXPECT_EQ(Snapshot(base.path()), before);
  EXPECT_EQ(first.Wait(0ms), -1) << "the first launcher must keep running";
  EXPECT_EQ(RuntimeOf(base.path()).pid, first.pid());
}

TEST(LauncherStartup, StaleRuntimeFileIsReplaced) {
  enum class Port { Dead, NeverAnswers, OtherProgramAnswers200 };
  struct Case {
    const char* name;
    Port port;
  };
  const Case cases[] = {
      {"nobody listens", Port::Dead},
      {"accepts but never answers", Port::NeverAnswers},
      {"another program answers 200", Port::OtherProgramAnswers200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir base;
    ASSERT_TRUE(MakeDirs(base / "webview_profiles"));
    auto foreign = std::make_unique<httplib::Server>();
    foreign->Post(".*", [](const httplib::Request&, httplib::Response& res) { res.set_content("hello", "text/plain"); });
    // This already puts the socket into the listening state. In the never-answers case the system
    // completes incoming connections, but no thread runs listen_after_bind(), so a request sent to
    // the port gets no reply.
    int port = foreign->bind_to_any_port("127.0.0.1");
    std::thread serving;
    if (c.port == Port::OtherProgramAnswers200) {
      // The thread uses `foreign` by reference, so the server must stay alive until the join
      // below. The loop that follows waits until it is really serving, so the launcher meets a
      // port that answers.
      serving = std::thread([&] { foreign->listen_after_bind(); });
      while (!foreign->is_running()) std::this_thread::sleep_for(2ms);
    } else if (c.port == Port::Dead) {
      foreign.reset();  // closes the socket
    }
    ASSERT_TRUE(WriteRuntimeFile(RuntimeFilePath(base.path()), {999999, port, "stale"}));
    {
      Launcher l(base.path());
      EXPECT_FALSE(l.FirstLine().empty()) << "the launcher did not start";
      auto rt = RuntimeOf(base.path());
      EXPECT_EQ(rt.pid, l.pid());
      EXPECT_NE(rt.port, port);
    }
    // Only the answering case started a thread. listen_after_bind() returns after stop(), so
    // joining first would block forever, and destroying a joinable thread would end the test
    // program.
    if (serving.joinable()) {
      foreign->stop();
      serving.join();
    }
  }
}

TEST(LauncherStartup, LaunchersOfTwoBasesRunSideBySide) {
  TempDir a, b;
  // Both processes are started before either one's output is read, so their startups overlap.
  Launcher la(a.path()), lb(b.path());
  ASSERT_FALSE(la.FirstLine().empty());
  ASSERT_FALSE(lb.FirstLine().empty());
  auto ra = RuntimeOf(a.path()), rb = RuntimeOf(b.path());
  EXPECT_EQ(ra.pid, la.pid());
  EXPECT_EQ(rb.pid, lb.pid());
  EXPECT_NE(ra.port, rb.port);
  EXPECT_NE(ra.token, rb.token);
}

TEST(LauncherShutdown, ClosingTheWindowEndsTheLauncherAndRemovesItsRuntimeFile) {
  struct Case {
    const char* name;
    bool windowGone;  // the browser window went away; otherwise a termination request
  };
  for (const Case c : {Case{"window closed", true}, Case{"terminated", false}}) {
    SCOPED_TRACE(c.name);
    TempDir base;
    Launcher l(base.path());
    ASSERT_FALSE(l.FirstLine().empty());
    std::string profile = base / "webview_profiles/launcher_ui";
    auto browsers = WaitForBrowser(profile);
    // An assertion rather than an expectation, because browsers[0] is used right below and the
    // signal must hit the one right process.
    ASSERT_EQ(browsers.size(), 1u);
    ::kill(c.windowGone ? browsers[0] : l.pid(), c.windowGone ? SIGKILL : SIGTERM);
    EXPECT_EQ(l.Wait(15s), 0);
    EXPECT_FALSE(FileExists(RuntimeFilePath(base.path())));
    // Checked once, with no retry: the browser has to be gone by the time the launcher itself has
    // exited.
    EXPECT_TRUE(BrowsersOf(profile).empty()) << "browser left behind";
  }
}

// Stand-in game windows of `base`, as an earlier launcher left them; killed at the end.
class StandInWindows {
 public:
  StandInWindows(const std::string& base, const std::vector<std::string>& ids) : base_(base) {
    for (const auto& id : ids) {
      EXPECT_TRUE(WriteFileAtomic(base + "/standin_" + id + ".status.json",
                                  DumpJson(Json{{"accountId", id}, {"accountName", "Acc " + id}, {"open", true}})));
      auto pid = SpawnProcess(std::string(VESK_TOOLS_DIR) + "/tool_stand_in_worker",
                              {"--game-worker", "--account=" + id, "--base=" + base}, base);
      EXPECT_TRUE(pid);
      if (!pid) continue;
      pids_.push_back(*pid);
      // The registry file is what a launcher adopts a worker by, so waiting for it makes sure that
      // a launcher started afterwards can find this window.
      auto deadline = std::chrono::steady_clock::now() + 10s;
      while (!FileExists(WorkerRegistryPath(base, id)) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    }
  }
  ~StandInWindows() {
    for (int64_t pid : pids_) ::kill(static_cast<pid_t>(pid), SIGKILL);
  }
  size_t Alive() const {
    size_t n = 0;
    for (int64_t pid : pids_) n += ProcessAlive(pid) ? 1 : 0;
    return n;
  }

 private:
  std::string base_;
  std::vector<int64_t> pids_;
};

// Game windows outlive the launcher unless it is asked to close them; either way its output says
// what became of them, and a launcher that takes running windows over says how many.
TEST(LauncherShutdown, TellsOrClosesTheGameWindowsLeftRunning) {
  struct Case {
    const char* name;
    size_t windows;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    int signal;
    bool closes;
  };
  const Case cases[] = {
      {"no windows: nothing to tell", 0, {}, {}, SIGINT, false},
      {"Ctrl+C leaves them playing", 2, {}, {}, SIGINT, false},
      {"termination leaves them playing", 1, {}, {}, SIGTERM, false},
      {"the flag closes them", 2, {"-close-on-exit"}, {}, SIGINT, true},
      {"the environment closes them", 2, {}, {{"VESK_CLOSE_ON_EXIT", "1"}}, SIGTERM, true},
      {"the environment set to another value does not", 1, {}, {{"VESK_CLOSE_ON_EXIT", "0"}}, SIGTERM, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir base;
    ASSERT_TRUE(MakeDirs(base / "webview_profiles"));
    std::vector<std::string> ids;
    for (size_t i = 0; i < c.windows; ++i) ids.push_back("w" + std::to_string(i + 1));
    StandInWindows windows(base.path(), ids);
    ASSERT_EQ(windows.Alive(), c.windows);
    Launcher l(base.path(), c.args, c.env);
    ASSERT_FALSE(l.FirstLine().empty());
    ASSERT_EQ(l.FirstLine(), HEADLESS_HINT);
    const std::string n = std::to_string(c.windows);
    // Reading this line also holds the signal back until the launcher has taken the windows over,
    // so its farewell has the right number to tell.
    if (c.windows > 0) {
      EXPECT_EQ(l.FirstLine(), "♻️ Đã nhận lại " + n + " cửa sổ game đang chạy từ lần trước; bot trong đó vẫn chạy tiếp.");
    }
    ::kill(l.pid(), c.signal);
    EXPECT_EQ(l.Wait(30s), 0);
    // The farewell is still in the pipe after the exit. Rest() reads to the end of the stream, so
    // the checks below see everything printed since the last line read.
    const std::string said = l.Rest();
    if (c.windows == 0) {
      EXPECT_EQ(said.find("cửa sổ game"), std::string::npos) << said;
    } else if (c.closes) {
      EXPECT_NE(said.find("⏹ Launcher đã dừng và đóng " + n + " cửa sổ game."), std::string::npos) << said;
      // No retry here either: windows must be closed, and their registry files removed, before the
      // launcher exits.
      EXPECT_EQ(windows.Alive(), 0u);
      for (const auto& id : ids) EXPECT_FALSE(FileExists(WorkerRegistryPath(base.path(), id))) << id;
    } else {
      EXPECT_NE(said.find(n + " cửa sổ game vẫn đang chạy"), std::string::npos) << said;
      EXPECT_NE(said.find("chạy lại \"VESK_HEADLESS=1 make run\""), std::string::npos) << said;
      EXPECT_NE(said.find("chạy \"VESK_CLOSE_ON_EXIT=1 VESK_HEADLESS=1 make run\" rồi bấm Ctrl+C"), std::string::npos)
          << said;
      EXPECT_EQ(windows.Alive(), c.windows);
    }
  }
}

TEST(LauncherShutdown, RuntimeFileOwnedByAnotherLauncherIsLeftInPlace) {
  TempDir base;
  Launcher l(base.path());
  ASSERT_FALSE(l.FirstLine().empty());
  // As after an update: the file now names the next launcher.
  auto rt = RuntimeOf(base.path());
  // Pid, port and token all change, so the running launcher can tell by its own values that the
  // file is no longer its to remove.
  ASSERT_TRUE(WriteRuntimeFile(RuntimeFilePath(base.path()), {rt.pid + 1, rt.port + 1, "next"}));
  ::kill(l.pid(), SIGTERM);
  EXPECT_EQ(l.Wait(15s), 0);
  auto after = RuntimeOf(base.path());
  EXPECT_EQ(after.pid, rt.pid + 1);
  EXPECT_EQ(after.token, "next");
}

TEST(LauncherShutdown, KilledLauncherTakesItsBrowserWithIt) {
  TempDir base;
  Launcher l(base.path());
  ASSERT_FALSE(l.FirstLine().empty());
  std::string profile = base / "webview_profiles/launcher_ui";
  ASSERT_EQ(WaitForBrowser(profile).size(), 1u);
  ::kill(l.pid(), SIGKILL);
  // SIGKILL cannot be caught, so none of the launcher's shutdown code runs and the exit status
  // says nothing; this call only reaps the process.
  l.Wait(5s);
  // With no launcher left to close it, the browser ends in its own time, hence the polling here.
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!BrowsersOf(profile).empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(BrowsersOf(profile).empty()) << "browser orphaned";
}

TEST(RequestGuard, TokenComparisonAndCookieParsing) {
  EXPECT_TRUE(TokensEqual("abc", "abc"));
  EXPECT_FALSE(TokensEqual("abc", "abd"));
  EXPECT_FALSE(TokensEqual("abc", "abcd"));
  EXPECT_FALSE(TokensEqual("", "")) << "an empty token must never match";
  EXPECT_EQ(CookieValue("a=1; vesk_token=t; b=2", "vesk_token"), "t");
  // The name must match as a whole: "xvesk_token" merely ends in the wanted name, and a plain text
  // search would wrongly return "t".
  EXPECT_EQ(CookieValue("xvesk_token=t", "vesk_token"), "");
  EXPECT_EQ(CookieValue("", "vesk_token"), "");
  EXPECT_NE(NewToken(), NewToken());
}

}  // namespace
}  // namespace vesk
