#pragma once
// The program's command line: role, account and base directory.
#include <string>
#include <vector>

#include "core/result.h"

namespace vesk {

struct CommandLine {
  bool gameWorker = false;
  std::string account = "1";
  std::string base;
  std::string startAction;
  std::string startMode;
  // The launcher closes the game windows still running when it ends.
  bool closeOnExit = false;
};

// Parses flags written with one or two dashes, as -name=value or -name value.
Result<CommandLine> ParseCommandLine(const std::vector<std::string>& args);

// The usage text printed on a bad command line.
std::string UsageText(const std::string& program);

// The base flag when set, made absolute against the working folder; else the executable's folder
// while it is writable, the user's data folder when not; else the working directory; else ".".
std::string ResolveBaseDir(const std::string& baseFlag);

// Full path of the running executable.
Result<std::string> ExecutablePath();

}  // namespace vesk
