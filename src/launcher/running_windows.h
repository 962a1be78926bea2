#pragma once
// The game windows that outlive a launcher: found at start (adopted), told or closed at the end.
#include <cstdint>
#include <string>
#include <vector>

#include "launcher/launcher_server.h"

namespace vesk {

// A worker process whose registry file is in the base folder and which is still running.
struct RunningWindow {
  std::string accountId;
  int64_t pid = 0;
};

// The running workers of `baseDir`, in account id order.
std::vector<RunningWindow> FindRunningWindows(const std::string& baseDir);

// True when the windows are to close with the launcher: the flag, or VESK_CLOSE_ON_EXIT=1.
bool CloseWindowsOnExitWanted(bool flag);

// How the user starts this launcher again: "vesk-vip" for a packaged program, else "make run",
// with VESK_HEADLESS=1 in front when `headless`; on Windows the program's file name.
std::string RestartCommand(const std::string& exePath, bool headless);

// The start-up line telling that `count` running windows were taken over; empty when none.
std::string AdoptedWindowsNotice(size_t count);

// The lines an ending launcher prints about `count` windows left running: how to take them
// back and how to close them. Empty when none.
std::string LeftRunningNotice(size_t count, const std::string& restartCommand);

// What closing the windows at the end came to.
struct CloseWindowsOutcome {
  size_t closed = 0;
  std::vector<std::string> stillOpen;  // account ids whose process had not ended in time
};

// Asks every running window to close and waits (bounded) for their processes to end.
CloseWindowsOutcome CloseRunningWindows(LauncherServer& server);

// The lines an ending launcher prints after closing the windows; empty when there were none.
std::string ClosedWindowsNotice(const CloseWindowsOutcome& outcome, const std::string& restartCommand);

}  // namespace vesk
