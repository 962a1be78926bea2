// Which game windows an ending launcher counts as still running, and the command it tells the
// user to start it again with.
#include "launcher/running_windows.h"

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "core/file_util.h"
#include "launcher/base_dir.h"
#include "launcher/worker_records.h"
#include "support/temp_dir.h"

namespace vesk {
namespace {

// The id of a process that has ended and been reaped.
int64_t EndedPid() {
  // The child has to be reaped before its id is returned: an unreaped child stays a zombie, which
  // keeps its id in use.
  pid_t pid = ::fork();
  // _exit ends the child at once. A plain exit would run the exit handlers and flush the stdio
  // buffers copied from the test process, so buffered output could appear twice.
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

TEST(RunningWindows, OnlyLiveWorkersOfTheirOwnFileCount) {
  TempDir base;
  ASSERT_TRUE(MakeDirs(base / "webview_profiles"));
  const int64_t self = ::getpid();
  struct File {
    std::string id;
    WorkerRegistryFile reg;
  };
  // b is written before a while the checks expect a first, so the result does not follow the order
  // of writing. "renamed" carries a live pid, which leaves the id mismatch between file name and
  // content as the one reason to drop it.
  const File files[] = {
      {"b", {"b", self, 4000, 1, "t"}},
      {"a", {"a", self, 4001, 1, "t"}},
      {"gone", {"gone", EndedPid(), 4002, 1, "t"}},           // its process has ended
      {"renamed", {"someone-else", self, 4003, 1, "t"}},      // names another account
  };
  for (const auto& f : files) ASSERT_TRUE(WriteWorkerRegistryFile(WorkerRegistryPath(base.path(), f.id), f.reg));
  ASSERT_TRUE(WriteFileAtomic(base / "webview_profiles/worker_broken.json", "{not json"));
  ASSERT_TRUE(WriteFileAtomic(base / "webview_profiles/launcher_runtime.json", "{}"));

  auto found = FindRunningWindows(base.path());
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].accountId, "a");
  EXPECT_EQ(found[1].accountId, "b");
  EXPECT_EQ(found[0].pid, self);
  // A directory that does not exist gives an empty list, not a failure.
  EXPECT_TRUE(FindRunningWindows(base / "missing").empty());
}

TEST(RunningWindows, RestartCommandFollowsHowTheProgramWasInstalled) {
  TempDir t;
  std::filesystem::create_directories(t / "usr/lib/vesk-vip");
  // The marker sits beside the path passed as the executable. No executable is created in either
  // directory, so the answer cannot depend on one being there.
  std::ofstream(t / "usr/lib/vesk-vip/vesk-vip.packaged") << "";
  std::filesystem::create_directories(t / "build");
  struct Case {
    const char* name;
    std::string exe;
    bool headless;
    std::string want;
  };
  const Case cases[] = {
      {"built here", t / "build/vesk-vip", false, "make run"},
      {"built here, headless", t / "build/vesk-vip", true, "VESK_HEADLESS=1 make run"},
      {"from the package", t / "usr/lib/vesk-vip/vesk-vip", false, "vesk-vip"},
      {"from the package, headless", t / "usr/lib/vesk-vip/vesk-vip", true, "VESK_HEADLESS=1 vesk-vip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RestartCommand(c.exe, c.headless), c.want);
  }
}

}  // namespace
}  // namespace vesk
