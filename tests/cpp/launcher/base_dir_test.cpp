/*
 * Checks which folder becomes the launcher's base: the program folder while it can be written,
 * otherwise a per-user folder looked up through XDG_DATA_HOME and then HOME. The tests build a
 * small tree in a temporary directory and point the environment into it, so the expected paths are
 * known in advance. ScopedEnv objects undo those changes at the end of their scope.
 */
#include "launcher/base_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace vesk {
namespace {

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied before setenv runs, because the pointer from getenv may no longer be valid
    // afterwards.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  // Empty means the variable was not set before, so the destructor unsets it instead of leaving an
  // empty value.
  std::optional<std::string> old_;
};

TEST(BaseDir, UserDataFolderFollowsXdgThenHome) {
  TempDir t;
  ScopedEnv home("HOME", t.path().c_str());
  {
    ScopedEnv xdg("XDG_DATA_HOME", (t / "data").c_str());
    EXPECT_EQ(UserDataBaseDir(), t / "data/vesk-vip");
  }
  {
    ScopedEnv xdg("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(UserDataBaseDir(), t / ".local/share/vesk-vip");
  }
  {
    // A relative path counts as unset, so HOME decides.
    ScopedEnv xdg("XDG_DATA_HOME", "relative/data");
    EXPECT_EQ(UserDataBaseDir(), t / ".local/share/vesk-vip");
  }
}

TEST(BaseDir, WritableProgramFolderStaysTheBase) {
  TempDir t;
  ScopedEnv home("HOME", (t / "home").c_str());
  ScopedEnv xdg("XDG_DATA_HOME", nullptr);
  EXPECT_EQ(BaseDirForProgram(t.path()), t.path());
  // Choosing the program folder must not create the user data folder as a side effect.
  EXPECT_FALSE(std::filesystem::exists(t / "home/.local/share/vesk-vip"));
}

TEST(BaseDir, PackagedProgramFolderUsesTheUserDataFolder) {
  TempDir t;
  ScopedEnv home("HOME", (t / "home").c_str());
  ScopedEnv xdg("XDG_DATA_HOME", nullptr);
  std::filesystem::create_directories(t / "usr/lib/vesk-vip");
  // The marker alone makes the folder count as not writable; this very write shows that the file
  // system would allow it.
  std::ofstream(t / "usr/lib/vesk-vip/vesk-vip.packaged") << "";
  EXPECT_FALSE(ProgramFolderWritable(t / "usr/lib/vesk-vip"));
  EXPECT_EQ(BaseDirForProgram(t / "usr/lib/vesk-vip"), t / "home/.local/share/vesk-vip");
  EXPECT_TRUE(std::filesystem::is_directory(t / "home/.local/share/vesk-vip"));
}

TEST(BaseDir, ReadOnlyProgramFolderUsesTheUserDataFolder) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  TempDir t;
  ScopedEnv xdg("XDG_DATA_HOME", (t / "data").c_str());
  std::filesystem::create_directories(t / "prog");
  ::chmod((t / "prog").c_str(), 0555);
  EXPECT_EQ(BaseDirForProgram(t / "prog"), t / "data/vesk-vip");
  ::chmod((t / "prog").c_str(), 0755);
}

}  // namespace
}  // namespace vesk
