// Stands in for a newly installed launcher: appends its arguments and working folder to
// "relaunch_record.txt" in its working folder, writes the launcher runtime file of the base
// folder it was given with its own pid, and stays up for a while (until ended).
#include <cstdio>
#include <string>
#include <unistd.h>

#include "core/file_util.h"
#include "launcher/runtime_file.h"

int main(int argc, char** argv) {
  char cwd[4096] = {};
  if (!::getcwd(cwd, sizeof cwd)) return 1;
  std::string record;
  std::string base;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    record += "arg " + a + "\n";
    if (a.rfind("-base=", 0) == 0) base = a.substr(6);
  }
  record += std::string("cwd ") + cwd + "\n";
  (void)vesk::AppendFile(std::string(cwd) + "/relaunch_record.txt", record);
  if (base.empty()) return 1;
  (void)vesk::WriteRuntimeFile(vesk::RuntimeFilePath(base), vesk::LauncherRuntimeFile{::getpid(), 1, "new"});
  for (int i = 0; i < 300; ++i) ::usleep(100000);
  return 0;
}
