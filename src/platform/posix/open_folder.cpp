#include "platform/open_folder.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

extern char** environ;

namespace vesk {
namespace {

using namespace std::chrono_literals;

// xdg-open hands the folder to the desktop and ends within a moment, or ends with an error when
// the desktop has no way to open it; a file manager that stays in the foreground is still
// running after this.
constexpr auto OPENER_ANSWER_WAIT = 2s;

}  // namespace

Result<void> OpenFolderInFileManager(const std::string& path) {
  const char* custom = std::getenv("VESK_FILE_MANAGER");
  const std::string program = custom && *custom ? custom : "/usr/bin/xdg-open";
  const std::string shown = std::filesystem::path(program).filename().string();
  std::vector<std::string> argvText{program, path};
  std::vector<char*> argv;
  for (auto& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Its complaints are answered to the page; they do not belong in the launcher's own output.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Its own process group: a Ctrl+C meant for the launcher leaves an open file manager alone.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return Fail("Không tìm thấy chương trình mở thư mục (" + shown + "): hãy tự mở thư mục này.");

  const auto until = std::chrono::steady_clock::now() + OPENER_ANSWER_WAIT;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return Ok();
      const std::string how = WIFEXITED(status) ? "mã lỗi " + std::to_string(WEXITSTATUS(status)) : "bị dừng";
      return Fail("Chương trình mở thư mục (" + shown + ") không mở được (" + how + "): hãy tự mở thư mục này.");
    }
    if (done < 0 && errno != EINTR) return Ok();  // reaped elsewhere: nothing more to learn
    if (std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(20ms);
  }
  // Still open: someone must still reap it when it ends.
  std::thread([pid] {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return Ok();
}

}  // namespace vesk
