#include "launcher/command_line.h"

#include "platform/utf8_path.h"

#include "launcher/base_dir.h"

#ifdef _WIN32
#include "platform/win32/wide.h"
#endif

#include <filesystem>
#include <unistd.h>

namespace vesk {
namespace {

struct FlagInfo {
  const char* name;
  const char* help;
  std::string CommandLine::*text;  // a text flag
  bool CommandLine::*boolean;      // a boolean flag
};

const FlagInfo kFlags[] = {
    {"game-worker", "run isolated game window worker", nullptr, &CommandLine::gameWorker},
    {"account", "account ID for game worker", &CommandLine::account, nullptr},
    {"base", "base workspace directory", &CommandLine::base, nullptr},
    {"start-action", "optional action on worker startup", &CommandLine::startAction, nullptr},
    {"start-mode", "optional mode on worker startup", &CommandLine::startMode, nullptr},
    {"close-on-exit", "close the game windows when the launcher ends", nullptr, &CommandLine::closeOnExit},
};

Result<bool> ParseBool(const std::string& v) {
  if (v == "1" || v == "t" || v == "T" || v == "true" || v == "TRUE" || v == "True") return true;
  if (v == "0" || v == "f" || v == "F" || v == "false" || v == "FALSE" || v == "False") return false;
  return Fail("invalid boolean value \"" + v + "\"");
}

}  // namespace

Result<CommandLine> ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine out;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string a = args[i];
    if (a.size() < 2 || a[0] != '-') {
      // Like the classic flag parser, the first non-flag ends flag parsing.
      break;
    }
    std::string body = a.substr(a[1] == '-' ? 2 : 1);
    if (body.empty()) {
      if (a == "--") break;
      return Fail("bad flag syntax: " + a);
    }
    if (body[0] == '-' || body[0] == '=') return Fail("bad flag syntax: " + a);
    std::string name = body, value;
    bool hasValue = false;
    if (auto eq = body.find('='); eq != std::string::npos) {
      name = body.substr(0, eq);
      value = body.substr(eq + 1);
      hasValue = true;
    }
    const FlagInfo* flag = nullptr;
    for (const auto& f : kFlags)
      if (name == f.name) flag = &f;
    if (!flag) return Fail("flag provided but not defined: -" + name);
    if (flag->boolean) {
      if (!hasValue) {
        out.*(flag->boolean) = true;
        continue;
      }
      auto b = ParseBool(value);
      if (!b) return Fail(b.error().message + " for -" + name);
      out.*(flag->boolean) = *b;
      continue;
    }
    if (!hasValue) {
      if (i + 1 >= args.size()) return Fail("flag needs an argument: -" + name);
      value = args[++i];
    }
    out.*(flag->text) = value;
  }
  return out;
}

std::string UsageText(const std::string& program) {
  std::string u = "Usage of " + program + ":\n";
  for (const auto& f : kFlags) {
    u += "  -" + std::string(f.name) + (f.boolean ? "" : " string") + "\n    \t" + f.help;
    if (f.text == &CommandLine::account) u += " (default \"1\")";
    u += "\n";
  }
  return u;
}

#ifdef _WIN32
Result<std::string> ExecutablePath() {
  // The buffer grows until the whole path fits: paths may be longer than MAX_PATH.
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return Fail("cannot find executable path: " + win32::LastErrorText());
    if (n < buf.size()) {
      buf.resize(n);
      return win32::Narrow(buf);
    }
    buf.resize(buf.size() * 2);
  }
}
#else
Result<std::string> ExecutablePath() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return Fail("cannot find executable path: " + ec.message());
  return p.string();
}
#endif

std::string ResolveBaseDir(const std::string& baseFlag) {
  if (!baseFlag.empty()) {
    // Made absolute once, against the folder the user started in: workers are started in the
    // base folder itself, so a relative path would point one level deeper for them.
    std::error_code ec;
    auto abs = std::filesystem::absolute(Utf8Path(baseFlag), ec);
    if (ec) return baseFlag;
    std::string out = PathText(abs.lexically_normal());
#ifdef _WIN32
    // "C:\" keeps the separator that makes it a root.
    while (out.size() > 3 && (out.back() == '\\' || out.back() == '/')) out.pop_back();
#else
    while (out.size() > 1 && out.back() == '/') out.pop_back();
#endif
    return out;
  }
  if (auto exe = ExecutablePath()) return BaseDirForProgram(PathText(Utf8Path(*exe).parent_path()));
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  if (!ec) return PathText(cwd);
  return ".";
}

}  // namespace vesk
