// Stands in for a new launcher that starts and then dies: writes the launcher runtime file of
// the base folder it was given with its own pid, and exits with status 1 without ever serving.
#include <unistd.h>

#include <string>

#include "launcher/runtime_file.h"

int main(int argc, char** argv) {
  std::string base;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("-base=", 0) == 0) base = a.substr(6);
  }
  if (base.empty()) return 2;
  (void)vesk::WriteRuntimeFile(vesk::RuntimeFilePath(base), vesk::LauncherRuntimeFile{::getpid(), 1, "dying"});
  ::usleep(300000);
  return 1;
}
