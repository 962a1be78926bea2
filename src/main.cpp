// Program entry: one executable, two roles.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "launcher/command_line.h"
#include "launcher/launcher_ui.h"
#ifdef _WIN32
#include "update/relaunch.h"
#endif
#include "launcher/running_windows.h"
#include "worker/run_game_worker.h"

int main(int argc, char** argv) {
#ifdef _WIN32
  // The C runtime's argv is in the ANSI code page; the program's text is UTF-8.
  (void)argc;
  std::vector<std::string> args = vesk::CurrentLaunchArguments();
#else
  // A write past the file-size limit then fails with an error the save paths report, instead of
  // the signal's default action ending the launcher or the worker on the spot.
  std::signal(SIGXFSZ, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
#endif
  auto cmd = vesk::ParseCommandLine(args);
  if (!cmd) {
    std::fprintf(stderr, "%s\n%s", cmd.error().message.c_str(), vesk::UsageText(argv[0]).c_str());
    return 2;
  }
  std::string base = vesk::ResolveBaseDir(cmd->base);
  if (cmd->gameWorker) {
    auto r = vesk::RunGameWorker(base, cmd->account, cmd->startAction, cmd->startMode);
    if (!r) std::fprintf(stderr, "%s\n", r.error().message.c_str());
    return 0;
  }
  vesk::LauncherOptions launcher;
  launcher.closeWindowsOnExit = vesk::CloseWindowsOnExitWanted(cmd->closeOnExit);
  auto r = vesk::RunLauncherUI(base, launcher);
  if (!r) std::fprintf(stderr, "%s\n", r.error().message.c_str());
  return 0;
}
