#include "launcher/command_line.h"

#include <filesystem>

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(CommandLine, ParsesEveryForm) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool ok;
    bool worker;
    std::string account, base, action, mode;
  };
  // Rejected rows leave the fields after `ok` blank because the loop never compares them.
  const Case cases[] = {
      {"defaults", {}, true, false, "1", "", "", ""},
      {"one dash and space", {"-game-worker", "-account", "7"}, true, true, "7", "", "", ""},
      {"two dashes and equals", {"--account=12", "--base=/tmp/b"}, true, false, "12", "/tmp/b", "", ""},
      {"bool with value", {"-game-worker=false"}, true, false, "1", "", "", ""},
      {"bool true value", {"--game-worker=true", "-start-action", "run_single", "-start-mode=bounty_only"},
       true, true, "1", "", "run_single", "bounty_only"},
      {"worker without account serves 1", {"-game-worker"}, true, true, "1", "", "", ""},
      {"unknown flag", {"-nope"}, false, false, "", "", "", ""},
      {"missing value", {"-account"}, false, false, "", "", "", ""},
      {"bad bool", {"-game-worker=maybe"}, false, false, "", "", "", ""},
      {"three dashes", {"---base=x"}, false, false, "", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = ParseCommandLine(c.args);
    // Must be an ASSERT: a mismatch ends the test before `r->` can read an empty result.
    ASSERT_EQ(r.has_value(), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(r->gameWorker, c.worker);
    EXPECT_EQ(r->account, c.account);
    EXPECT_EQ(r->base, c.base);
    EXPECT_EQ(r->startAction, c.action);
    EXPECT_EQ(r->startMode, c.mode);
  }
}

TEST(CommandLine, CloseOnExitFlag) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool ok;
    bool close;
  };
  const Case cases[] = {
      {"not given", {}, true, false},
      {"given alone", {"-close-on-exit"}, true, true},
      {"given beside the base", {"--base=/tmp/b", "--close-on-exit"}, true, true},
      {"turned off", {"-close-on-exit=false"}, true, false},
      {"bad value", {"-close-on-exit=maybe"}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = ParseCommandLine(c.args);
    ASSERT_EQ(r.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(r->closeOnExit, c.close);
    }
  }
  EXPECT_NE(UsageText("vesk-vip").find("  -close-on-exit\n"), std::string::npos);
}

TEST(CommandLine, BaseDirRule) {
  EXPECT_EQ(ResolveBaseDir("/some/where"), "/some/where");
  // Relative folders are taken against the working folder, once, so workers started inside
  // the base folder see the same one.
  const std::string cwd = std::filesystem::current_path().string();
  EXPECT_EQ(ResolveBaseDir("mydir"), cwd + "/mydir");
  // The leading `.`, the `a/..` pair and the trailing slash all drop out, giving the same path as
  // plain `mydir`.
  EXPECT_EQ(ResolveBaseDir("./a/../mydir/"), cwd + "/mydir");
  auto exe = ExecutablePath();
  ASSERT_TRUE(exe.has_value());
  // An empty base means the executable's folder, not the working folder.
  EXPECT_EQ(ResolveBaseDir(""), std::filesystem::path(*exe).parent_path().string());
}

}  // namespace
}  // namespace vesk
