#include "update/relaunch.h"

#include <csignal>
#include <thread>

#include <httplib.h>

#include "core/file_util.h"
#include "core/http_guard.h"
#include "core/json.h"
#include "launcher/runtime_file.h"
#include "platform/process.h"

#ifdef _WIN32
#include <shellapi.h>

#include "platform/win32/wide.h"
#endif

namespace vesk {

#ifdef _WIN32
std::vector<std::string> CurrentLaunchArguments() {
  std::vector<std::string> args;
  int n = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &n);
  if (!wide) return args;
  for (int i = 1; i < n; ++i) args.push_back(win32::Narrow(wide[i]));
  ::LocalFree(wide);
  return args;
}
#else
std::vector<std::string> CurrentLaunchArguments() {
  std::vector<std::string> args;
  auto text = ReadFile("/proc/self/cmdline");
  if (!text) return args;
  size_t start = 0;
  while (start < text->size()) {
    size_t end = text->find('\0', start);
    if (end == std::string::npos) end = text->size();
    args.push_back(text->substr(start, end - start));
    start = end + 1;
  }
  if (!args.empty()) args.erase(args.begin());
  return args;
}
#endif

std::vector<std::string> RelaunchArguments(const std::vector<std::string>& given, const std::string& baseDir) {
  // Exactly one base folder is passed on: `-base /a -x` with baseDir `/b` becomes `-base=/b -x`.
  std::vector<std::string> out{"-base=" + baseDir};
  for (size_t i = 0; i < given.size(); ++i) {
    const std::string& a = given[i];
    if (a == "-base" || a == "--base") {
      ++i;  // its value follows
      continue;
    }
    if (a.rfind("-base=", 0) == 0 || a.rfind("--base=", 0) == 0) continue;
    out.push_back(a);
  }
  return out;
}

namespace {

// True when the launcher the runtime file names answers its own state with its own token: it is
// then serving, which a runtime file alone does not show (a program may write it and then die).
bool AnswersItsState(const LauncherRuntimeFile& rt) {
  if (rt.port < 1 || rt.port > 65535 || rt.token.empty()) return false;
  httplib::Client cli("127.0.0.1", rt.port);
  cli.set_connection_timeout(1, 0);
  cli.set_read_timeout(3, 0);
  auto res = cli.Get("/api/state", httplib::Headers{{TOKEN_HEADER, rt.token}});
  if (!res || res->status != 200) return false;
  auto body = ParseJson(res->body);
  return body && body->is_object();
}

}  // namespace

Result<int64_t> RelaunchExecutable(const std::string& exePath, const std::vector<std::string>& args,
                                   const std::string& baseDir, const std::string& runtimePath,
                                   std::chrono::milliseconds wait) {
  auto pid = SpawnProcess(exePath, args, baseDir);
  if (!pid) return Fail(pid.error().message);
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (auto rt = ReadRuntimeFile(runtimePath); rt && rt->pid == *pid && AnswersItsState(*rt)) return *pid;
    if (!ProcessAlive(*pid)) return Fail("bản mới đã thoát khi khởi động");
    if (std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // A program that never came up must not linger as a second launcher.
#ifdef _WIN32
  // No polite stop exists; it has written nothing yet, so a hard one is fine.
  // Waited for: until it is gone it holds the new program's file, and putting the old one back
  // under its name would fail.
  if (HANDLE h = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(*pid))) {
    ::TerminateProcess(h, 1);
    ::WaitForSingleObject(h, 5000);
    ::CloseHandle(h);
  }
#else
  ::kill(static_cast<pid_t>(*pid), SIGTERM);
#endif
  return Fail("bản mới không khởi động được");
}

}  // namespace vesk
