#pragma once
// Starting and ending the browser process that backs one window.
#include <memory>
#include <string>
#include <utility>
#include <sys/types.h>
#include <vector>

#include "core/result.h"

namespace vesk::chromium {

// How the browser is started.
struct BrowserLaunch {
  std::string userDataDir;
  int width = 1280;
  int height = 800;
  bool headless = false;
  std::vector<std::string> extraArgs;  // switches applied as they stand
};

// The browser binary: VESK_BROWSER, else the first of chromium, chromium-browser, google-chrome
// on PATH. Fails when none is found.
Result<std::string> FindBrowser();

// Splits a switch list as a shell would for plain words and double-quoted parts.
std::vector<std::string> SplitArgs(const std::string& text);

// The full argument list (without the program name).
std::vector<std::string> BrowserArgs(const BrowserLaunch& launch, bool runningAsRoot);

// A running browser with its DevTools pipe. The browser leads a process group of its own, so
// Kill ends its helpers too; it also dies with the thread that started it.
class BrowserProcess {
 public:
  ~BrowserProcess();
  BrowserProcess(const BrowserProcess&) = delete;
  BrowserProcess& operator=(const BrowserProcess&) = delete;

  static Result<std::unique_ptr<BrowserProcess>> Start(const std::string& program,
                                                       const std::vector<std::string>& args);

  pid_t pid() const { return pid_; }
  // Hands over our ends of the pipe: {read the browser's output, write its input}.
  std::pair<int, int> TakePipe() {
    return {std::exchange(readFd_, -1), std::exchange(writeFd_, -1)};
  }

  // Waits up to `graceMs` for the browser to leave, then kills the whole group and reaps.
  void Kill(int graceMs);

 private:
  BrowserProcess() = default;
  pid_t pid_ = -1;
  int readFd_ = -1;
  int writeFd_ = -1;
  bool reaped_ = false;
#ifdef _WIN32
  void* job_ = nullptr;      // kill-on-close job holding the browser and its helpers
  void* process_ = nullptr;  // the browser's process handle
#endif
};

}  // namespace vesk::chromium
