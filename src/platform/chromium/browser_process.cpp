#include "platform/chromium/browser_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

// Finding, starting and ending the browser is the system's own (Windows: platform/win32/);
// its arguments are the same everywhere.
#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/proc_stat.h"

extern char** environ;
#endif

namespace vesk::chromium {
namespace {

#ifndef _WIN32

bool IsExecutable(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string SearchPath(const std::string& name) {
  if (name.find('/') != std::string::npos) return IsExecutable(name) ? name : "";
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + name;
    if (IsExecutable(candidate)) return candidate;
    start = end + 1;
  }
  return "";
}

// True while a live (not zombie) process belongs to process group `pgid`.
bool GroupHasLiveProcess(pid_t pgid) {
  DIR* d = ::opendir("/proc");
  if (!d) return false;
  bool live = false;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    const auto st = ReadProcStat(e->d_name);
    if (st && st->pgrp == pgid && st->Live()) {
      live = true;
      break;
    }
  }
  ::closedir(d);
  return live;
}
#endif

// Chromium reads only the last of each feature switch, so every list of one kind is folded into
// the first switch of that kind, in order; the others are dropped.
void FoldFeatureSwitches(std::vector<std::string>& args) {
  for (const std::string prefix : {"--disable-features=", "--enable-features="}) {
    std::vector<std::string>::iterator first = args.end();
    for (auto it = args.begin(); it != args.end();) {
      if (it->rfind(prefix, 0) != 0) {
        ++it;
        continue;
      }
      if (first == args.end()) {
        first = it++;
        continue;
      }
      const std::string more = it->substr(prefix.size());
      if (!more.empty()) *first += (first->size() > prefix.size() ? "," : "") + more;
      it = args.erase(it);
    }
  }
}

}  // namespace

#ifndef _WIN32
Result<std::string> FindBrowser() {
  if (const char* env = std::getenv("VESK_BROWSER"); env && *env) {
    std::string found = SearchPath(env);
    if (found.empty()) return Fail(std::string("browser not found: ") + env);
    return found;
  }
  for (const char* name : {"chromium", "chromium-browser", "google-chrome"}) {
    std::string found = SearchPath(name);
    if (!found.empty()) return found;
  }
  return Fail("no Chromium browser found on PATH (set VESK_BROWSER)");
}
#endif

std::vector<std::string> SplitArgs(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  bool inWord = false, quoted = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if (!quoted && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
      if (inWord) out.push_back(cur);
      cur.clear();
      inWord = false;
    } else {
      cur.push_back(c);
      inWord = true;
    }
  }
  if (inWord) out.push_back(cur);
  return out;
}

std::vector<std::string> BrowserArgs(const BrowserLaunch& launch, bool runningAsRoot) {
  std::vector<std::string> args = {
      "--remote-debugging-pipe",
      "--user-data-dir=" + launch.userDataDir,
      // Nothing calls out to the network on its own: the game and loopback pages only.
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--disable-default-apps",
      "--disable-client-side-phishing-detection",
      "--disable-domain-reliability",
      "--disable-breakpad",
      "--password-store=basic",
      "--window-size=" + std::to_string(launch.width) + "," + std::to_string(launch.height),
      // Memory: the omnibox popup of a full browser window, which an app window never opens,
      // lives in a renderer of its own (about 40 MB), and the network service in a process of
      // its own (about 18 MB).
      "--disable-features=WebUIOmniboxPopup,WebUIOmniboxAimPopup,WebUIOmniboxFullPopup",
      "--enable-features=NetworkServiceInProcess2",
  };
  if (launch.headless) args.push_back("--headless");
  if (runningAsRoot) args.push_back("--no-sandbox");
  for (const auto& a : launch.extraArgs) args.push_back(a);
  FoldFeatureSwitches(args);
  // A bare app window with no tab strip or address bar, as an embedded view looks.
  args.push_back(launch.headless ? "about:blank" : "--app=about:blank");
  return args;
}

#ifndef _WIN32
Result<std::unique_ptr<BrowserProcess>> BrowserProcess::Start(const std::string& program,
                                                              const std::vector<std::string>& args) {
  // toBrowser: we write, the browser reads on fd 3. fromBrowser: it writes on fd 4.
  int toBrowser[2], fromBrowser[2];
  if (::pipe2(toBrowser, O_CLOEXEC) != 0) return Fail(std::string("pipe: ") + std::strerror(errno));
  if (::pipe2(fromBrowser, O_CLOEXEC) != 0) {
    ::close(toBrowser[0]);
    ::close(toBrowser[1]);
    return Fail(std::string("pipe: ") + std::strerror(errno));
  }
  int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  bool keepOutput = std::getenv("VESK_BROWSER_OUTPUT") != nullptr;

  // Everything the child needs is built before fork: after it only async-signal-safe calls.
  std::vector<std::string> argvStore;
  argvStore.push_back(program);
  for (const auto& a : args) argvStore.push_back(a);
  std::vector<char*> argv;
  for (auto& a : argvStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t parent = ::getpid();

  pid_t pid = ::fork();
  if (pid < 0) {
    int err = errno;
    for (int fd : {toBrowser[0], toBrowser[1], fromBrowser[0], fromBrowser[1], devNull}) ::close(fd);
    return Fail(std::string("fork: ") + std::strerror(err));
  }
  if (pid == 0) {
    ::setpgid(0, 0);
    // The browser must never outlive us, even when we are killed.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    // Move the pipe ends above 4 first so the dup2 into 3 and 4 cannot clobber one another.
    int in = ::fcntl(toBrowser[0], F_DUPFD, 10);
    int out = ::fcntl(fromBrowser[1], F_DUPFD, 10);
    if (in < 0 || out < 0 || ::dup2(in, 3) < 0 || ::dup2(out, 4) < 0) ::_exit(127);
    if (devNull >= 0) {
      ::dup2(devNull, 0);
      if (!keepOutput) {
        ::dup2(devNull, 1);
        ::dup2(devNull, 2);
      }
    }
    // No listening socket or file of ours may live on in the browser.
    ::syscall(SYS_close_range, 5u, ~0u, 0u);
    ::execve(program.c_str(), argv.data(), environ);
    ::_exit(127);
  }
  ::setpgid(pid, pid);
  ::close(toBrowser[0]);
  ::close(fromBrowser[1]);
  if (devNull >= 0) ::close(devNull);
  auto proc = std::unique_ptr<BrowserProcess>(new BrowserProcess());
  proc->pid_ = pid;
  proc->readFd_ = fromBrowser[0];
  proc->writeFd_ = toBrowser[1];
  return proc;
}

void BrowserProcess::Kill(int graceMs) {
  if (pid_ <= 0 || reaped_) return;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_ || (r < 0 && errno == ECHILD)) {
      reaped_ = true;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(-pid_, SIGKILL);
      ::kill(pid_, SIGKILL);
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      reaped_ = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Helpers (renderers, GPU, zygote) share the group; none may stay behind, and Kill returns
  // only once they are gone (a killed process takes a moment to die).
  ::kill(-pid_, SIGKILL);
  for (int i = 0; i < 200 && GroupHasLiveProcess(pid_); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::kill(-pid_, SIGKILL);
  }
}

BrowserProcess::~BrowserProcess() {
  Kill(0);
  if (readFd_ >= 0) ::close(readFd_);
  if (writeFd_ >= 0) ::close(writeFd_);
}
#endif

}  // namespace vesk::chromium
