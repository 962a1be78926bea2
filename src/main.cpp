// Program entry: one executable, two roles.
#include <cstdio>
#include <string>
#include <vector>

#include "launcher/command_line.h"
#include "launcher/launcher_ui.h"
#include "worker/run_game_worker.h"

// Exit status 2 is kept for a command line that does not parse. Once a role has started, its error
// goes to stderr and the status is 0, so a parent process cannot learn of such a failure from the
// status.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto cmd = vesk::ParseCommandLine(args);
  if (!cmd) {
    std::fprintf(stderr, "%s\n%s", cmd.error().message.c_str(), vesk::UsageText(argv[0]).c_str());
    return 2;
  }
  std::string base = vesk::ResolveBaseDir(cmd->base);
  // The worker role must return here, or a worker process would go on to open the launcher's
  // interface.
  if (cmd->gameWorker) {
    auto r = vesk::RunGameWorker(base, cmd->account, cmd->startAction, cmd->startMode);
    if (!r) std::fprintf(stderr, "%s\n", r.error().message.c_str());
    return 0;
  }
  auto r = vesk::RunLauncherUI(base);
  if (!r) std::fprintf(stderr, "%s\n", r.error().message.c_str());
  return 0;
}
