/*
 * Checks the command line put together for a Chromium start. Switch text goes through SplitArgs
 * into the extra arguments of a BrowserLaunch, and BrowserArgs joins these with the launch
 * settings and a root flag into one list. The tests look for whole switches in that list, so the
 * order of unrelated switches does not matter.
 */
#include "platform/chromium/browser_process.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace vesk::chromium {
namespace {

bool Has(const std::vector<std::string>& args, const std::string& a) {
  return std::find(args.begin(), args.end(), a) != args.end();
}

TEST(BrowserArgs, PipeProfileAndQuietStartAlwaysSandboxOffOnlyAsRoot) {
  struct Case {
    const char* name;
    bool headless;
    bool root;
  };
  for (const Case& c : {Case{"window, user", false, false}, Case{"headless, root", true, true}}) {
    SCOPED_TRACE(c.name);
    BrowserLaunch l;
    l.userDataDir = "/p/account_1";
    l.width = 1280;
    l.height = 800;
    l.headless = c.headless;
    l.extraArgs = SplitArgs("--mute-audio --disk-cache-size=52428800");
    auto args = BrowserArgs(l, c.root);
    for (const char* a : {"--remote-debugging-pipe", "--user-data-dir=/p/account_1", "--no-first-run",
                          "--disable-background-networking", "--disable-component-update", "--disable-sync",
                          "--window-size=1280,800", "--mute-audio", "--disk-cache-size=52428800"}) {
      EXPECT_TRUE(Has(args, a)) << a;
    }
    EXPECT_EQ(Has(args, "--no-sandbox"), c.root);
    EXPECT_EQ(Has(args, "--headless"), c.headless);
    // Compared by prefix because this switch carries a port number after it. The pipe switch
    // differs in its last word and does not match.
    EXPECT_FALSE(std::any_of(args.begin(), args.end(),
                             [](const std::string& a) { return a.rfind("--remote-debugging-port", 0) == 0; }));
  }
}

// Chromium keeps only the last switch of a kind: the window's own feature lists join ours.
TEST(BrowserArgs, FeatureListsOfTheWindowJoinTheBackendsOwn) {
  BrowserLaunch l;
  l.userDataDir = "/p";
  l.extraArgs = SplitArgs("--disable-features=A,B --mute-audio --enable-features=C --disable-features=D");
  auto args = BrowserArgs(l, false);
  std::vector<std::string> disable, enable;
  for (const auto& a : args) {
    if (a.rfind("--disable-features=", 0) == 0) disable.push_back(a);
    if (a.rfind("--enable-features=", 0) == 0) enable.push_back(a);
  }
  ASSERT_EQ(disable.size(), 1u);
  // A,B and D come from two separate switches. They are appended to the built-in names in the
  // order given, and one switch comes out.
  EXPECT_EQ(disable[0], "--disable-features=WebUIOmniboxPopup,WebUIOmniboxAimPopup,WebUIOmniboxFullPopup,A,B,D");
  ASSERT_EQ(enable.size(), 1u);
  EXPECT_EQ(enable[0], "--enable-features=NetworkServiceInProcess2,C");
  EXPECT_TRUE(Has(args, "--mute-audio"));
}

TEST(BrowserArgs, SplitsSwitchListsLikeAShell) {
  EXPECT_EQ(SplitArgs("  --a  --b=1\t--c "), (std::vector<std::string>{"--a", "--b=1", "--c"}));
  // Double quotes keep the blank inside one argument and are themselves removed.
  EXPECT_EQ(SplitArgs("--user-agent=\"A B\" --x"), (std::vector<std::string>{"--user-agent=A B", "--x"}));
  EXPECT_TRUE(SplitArgs("").empty());
}

}  // namespace
}  // namespace vesk::chromium
