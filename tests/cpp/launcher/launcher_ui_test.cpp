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
#include "support/temp_dir.h"

namespace vesk {
namespace {

using namespace std::chrono_literals;

// One launcher process started with -base, its stdout captured.
class Launcher {
 public:
  // Forks and turns the child into the launcher, with the write end of a pipe as its stdout. The
  // parent returns at once, without waiting for the launcher to be ready, so a test reads
  // FirstLine() before it looks at the runtime file or connects.
  explicit Launcher(const std::string& base) {
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    pid_ = ::fork();
    // In the child, dup2 leaves the pipe open as descriptor 1, so both original descriptors can
    // go. Exit status 127 is reached only if execl fails; _exit then ends the copy without running
    // the test program's own exit handlers.
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      ::setenv("VESK_HEADLESS", "1", 1);
      ::execl(VESK_EXE, VESK_EXE, "-base", base.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    // With the parent's write end closed, read() can report end of file once the launcher side is
    // gone. If it stayed open, FirstLine() would sit out its whole time-out after an early exit.
    out_ = out[0];
  }
  // Once Wait() has reaped the child its pid may be given to another process, so exited_ keeps it
  // from being signalled here. A launcher still running gets 15 seconds to end after SIGTERM;
  // after SIGKILL, which cannot be ignored, the blocking waitpid reaps it.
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
    // Bytes are read one at a time, so nothing beyond the newline is taken from the pipe and a
    // further call returns the next line. Text without a closing newline is dropped and gives "".
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{out_, POLLIN, 0};
      // Waiting in slices of 50 ms lets the loop look at its deadline even when the launcher
      // prints nothing.
      if (::poll(&p, 1, 50) <= 0) continue;
      char c;
      // When the launcher has closed its stdout, poll reports the hang-up and read returns 0,
      // which ends the loop early.
      if (::read(out_, &c, 1) != 1) break;
      if (c == '\n') return line;
      line.push_back(c);
    }
    return "";
  }

  // Waits for the process to end; its exit status, or -1 on time-out.
  int Wait(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      int status;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        // waitpid hands out a child's status only once, so it is kept for later calls and for the
        // destructor.
        exited_ = true;
        // A death by signal becomes 128 plus the signal number, as in a shell: SIGTERM (15) gives
        // 143. An expected 0 therefore also rules out that the launcher was simply struck down by
        // the signal.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return status_;
      }
      std::this_thread::sleep_for(10ms);
    }
    return exited_ ? status_ : -1;
  }

  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  bool exited_ = false;
  int status_ = -1;
};

// Pids whose command line mentions `needle` and is not a browser helper.
std::vector<pid_t> BrowsersOf(const std::string& needle) {
  // Scans /proc instead of asking the launcher, so browsers are found even after the launcher has
  // died. An unreadable /proc gives an empty list.
  std::vector<pid_t> found;
  DIR* d = ::opendir("/proc");
  while (d && (true)) {
    dirent* e = ::readdir(d);
    if (!e) break;
    // /proc also holds entries that are not processes, such as "self" and "meminfo"; those of
    // processes start with a digit. The cast is needed because isdigit is undefined for negative
    // char values.
    if (!std::isdigit(static_cast<unsigned char>(e->d_name[0]))) continue;
    auto cmd = ReadFile(std::string("/proc/") + e->d_name + "/cmdline");
    // A process may end between readdir and this read, so a failed read just skips it. Chromium
    // marks its helper processes with --type=, so leaving those out gives one pid per browser; the
    // debugging switch leaves out other programs that merely mention the path.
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
  auto found = BrowsersOf(profile);
  while (found.empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
    found = BrowsersOf(profile);
  }
  // Empty after a time-out; callers assert the size before they use an element.
  return found;
}

// A failed read marks the test as failed but does not stop it: the caller goes on with a
// default-made value instead of reading through an empty result.
LauncherRuntimeFile RuntimeOf(const std::string& base) {
  auto f = ReadRuntimeFile(RuntimeFilePath(base));
  EXPECT_TRUE(f) << (f ? "" : f.error().message);
  return f ? *f : LauncherRuntimeFile{};
}

// Every file under `dir` with its size and change time, to tell whether anything was written.
// The running launcher's own browser profile changes by itself and is left out.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  // Keyed by path, so comparing two snapshots shows added and removed files as well as changed
  // ones.
  std::map<std::string, std::string> out;
  for (auto it = std::filesystem::recursive_directory_iterator(dir); it != std::filesystem::recursive_directory_iterator(); ++it) {
    const auto& e = *it;
    if (e.path().filename() == "launcher_ui") {
      // Must come before the iterator moves on, or it would step into the folder. The continue
      // also leaves out the folder's own entry, whose time changes with its contents.
      it.disable_recursion_pending();
      continue;
    }
    struct stat st {};
    ::lstat(e.path().c_str(), &st);
    out[e.path().string()] = std::to_string(st.st_size) + "@" + std::to_string(st.st_mtim.tv_sec) + "." +
                             std::to_string(st.st_mtim.tv_nsec);
  }
  return out;
}

TEST(LauncherStartup, ServesTheInterfaceAndGuardsTheApi) {
  TempDir base;
  Launcher l(base.path());
  std::string address = l.FirstLine();
  auto rt = RuntimeOf(base.path());
  // Fatal on a mismatch, as the requests below rely on this port and token.
  ASSERT_EQ(address, "http://127.0.0.1:" + std::to_string(rt.port) + "/?token=" + rt.token);
  EXPECT_EQ(l.FirstLine(), HEADLESS_HINT) << "the line after the address says what to open";
  EXPECT_EQ(rt.pid, l.pid());
  EXPECT_EQ(rt.token.size(), 64u);
  struct stat st {};
  ASSERT_EQ(::stat(RuntimeFilePath(base.path()).c_str(), &st), 0);
  // The mask drops the file type bits, leaving the permissions: read and write for the owner,
  // nothing for group and others.
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the runtime file holds the token";

  httplib::Client cli("127.0.0.1", rt.port);
  // The page itself is served without a token; the table below shows that the API is not.
  auto index = cli.Get("/");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->status, 200);
  EXPECT_EQ(index->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(cli.Get("/no-such-file.js")->status, 404);

  // The printed address hands the token over as a cookie only when the token matches.
  auto handOver = cli.Get(("/?token=" + rt.token).c_str());
  ASSERT_TRUE(handOver);
  // The client does not follow redirects unless told to, so the 302 and its cookie can be seen
  // here.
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
  // A browser attaches cookies by itself, and cookies are not separated by port, so a page on
  // another local port would send this one too. Hence the cookie rows pass only without a foreign
  // Origin or Sec-Fetch-Site, while the token in a header passes even with "same-site". Host is
  // checked even when the token is right, its port included. The wrong token has the right length
  // of 64, so it must be refused by its content.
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
    // Route and body stay the same for each row, so a different status can only come from the
    // headers.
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
  ASSERT_FALSE(first.FirstLine().empty());
  // Taken after the address is printed, so what the first launcher writes before that is already
  // included.
  auto before = Snapshot(base.path());
  {
    Launcher second(base.path());
    // Waiting first is fine: anything the second launcher printed stays in the pipe after its
    // exit, and the next line would still read it.
    EXPECT_EQ(second.Wait(10s), 0);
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
    // Held by pointer so that the "nobody listens" case can destroy it and free the port it was
    // just given.
    auto foreign = std::make_unique<httplib::Server>();
    foreign->Post(".*", [](const httplib::Request&, httplib::Response& res) { res.set_content("hello", "text/plain"); });
    // Binding already puts the socket into the listening state. In the "never answers" case the
    // system thus completes connections although no thread serves them.
    int port = foreign->bind_to_any_port("127.0.0.1");
    std::thread serving;
    if (c.port == Port::OtherProgramAnswers200) {
      // listen_after_bind blocks until stop(), so it gets its own thread; the test goes on only
      // when the server is running.
      serving = std::thread([&] { foreign->listen_after_bind(); });
      while (!foreign->is_running()) std::this_thread::sleep_for(2ms);
    } else if (c.port == Port::Dead) {
      foreign.reset();  // closes the socket
    }
    // Written before the launcher starts, so it meets a file that names the port prepared above.
    ASSERT_TRUE(WriteRuntimeFile(RuntimeFilePath(base.path()), {999999, port, "stale"}));
    {
      Launcher l(base.path());
      EXPECT_FALSE(l.FirstLine().empty()) << "the launcher did not start";
      auto rt = RuntimeOf(base.path());
      EXPECT_EQ(rt.pid, l.pid());
      EXPECT_NE(rt.port, port);
    }
    // Only the answering case started the thread. It must be joined before it is destroyed, or
    // std::thread ends the whole program. The launcher's scope has closed by now, so the other
    // program answered during its entire run.
    if (serving.joinable()) {
      foreign->stop();
      serving.join();
    }
  }
}

TEST(LauncherStartup, LaunchersOfTwoBasesRunSideBySide) {
  TempDir a, b;
  // Both are started before either is waited for, so their start-ups overlap.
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
    // Fatal, since browsers[0] is used next.
    ASSERT_EQ(browsers.size(), 1u);
    ::kill(c.windowGone ? browsers[0] : l.pid(), c.windowGone ? SIGKILL : SIGTERM);
    // Both ways must end in an ordinary exit with 0; an unhandled SIGTERM would show as 143.
    EXPECT_EQ(l.Wait(15s), 0);
    EXPECT_FALSE(FileExists(RuntimeFilePath(base.path())));
    // Checked at once, without a grace period: the browser has to be gone by the time the launcher
    // has exited.
    EXPECT_TRUE(BrowsersOf(profile).empty()) << "browser left behind";
  }
}

TEST(LauncherShutdown, RuntimeFileOwnedByAnotherLauncherIsLeftInPlace) {
  TempDir base;
  Launcher l(base.path());
  ASSERT_FALSE(l.FirstLine().empty());
  // As after an update: the file now names the next launcher.
  auto rt = RuntimeOf(base.path());
  // Pid, port and token all differ from those of the running launcher, which must compare the file
  // with itself before removing it.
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
  // SIGKILL cannot be caught, so none of the launcher's shutdown code runs. The browser has to end
  // without its help, which may take a moment; hence the polling below.
  l.Wait(5s);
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
  // The name must match as a whole, not as the tail of a longer one.
  EXPECT_EQ(CookieValue("xvesk_token=t", "vesk_token"), "");
  // A missing cookie reads as "", which TokensEqual refuses even against another "", so no cookie
  // can never count as a match.
  EXPECT_EQ(CookieValue("", "vesk_token"), "");
  EXPECT_NE(NewToken(), NewToken());
}

}  // namespace
}  // namespace vesk
