// Version reading and comparison, and the arguments the successor gets.
#include "update/version.h"

#include <gtest/gtest.h>

#include "update/relaunch.h"

namespace vesk {
namespace {

// Checks how version texts become three numbers and how those compare with the current version,
// then which arguments a relaunched program receives. Each part is a table of inputs and expected
// results, with no files or processes involved.
TEST(Version, CompareAgainstCurrent) {
  struct Case {
    const char* name;
    const char* version;
    int want;  // CompareVersions(version, "2.16.0")
  };
  // Odd pieces lower a version instead of failing: "2.-1.0" reads as 2.0.0, older than 2.16.0. The
  // last row holds the largest 64-bit unsigned value, which must still count.
  const Case cases[] = {
      {"same with leading v", "v2.16.0", 0},
      {"same with leading V and spaces", "  V2.16.0 ", 0},
      {"pre-release word is cut", "2.16.1-beta", 1},
      {"build suffix is cut", "2.16.1+build.7", 1},
      {"two pieces", "2.16", 0},
      {"letter piece counts 0, major 3", "3.x.1", 1},
      {"older", "2.15.9", -1},
      {"pieces after the third ignored", "2.16.0.9", 0},
      {"negative piece counts 0", "2.-1.0", -1},
      {"overflowing piece counts 0", "2.99999999999999999999999.0", -1},
      {"empty", "", -1},
      {"number with spaces inside pieces", "2. 16 .1", 1},
      {"big but valid piece", "2.16.18446744073709551615", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CompareVersions(c.version, CURRENT_VERSION), c.want);
    // Swapping the sides must flip the sign.
    EXPECT_EQ(CompareVersions(CURRENT_VERSION, c.version), -c.want);
  }
}

TEST(Version, PartsOfOddTexts) {
  EXPECT_EQ(ParseVersionParts("vV1.2.3"), (std::array<uint64_t, 3>{1, 2, 3}));
  EXPECT_EQ(ParseVersionParts("+4.5"), (std::array<uint64_t, 3>{0, 0, 0}));  // cut at "+" before anything
  // Missing pieces are filled with 0.
  EXPECT_EQ(ParseVersionParts("7"), (std::array<uint64_t, 3>{7, 0, 0}));
}

TEST(Relaunch, KeepsEveryArgumentAndPinsTheBase) {
  struct Case {
    const char* name;
    std::vector<std::string> given;
    std::vector<std::string> want;
  };
  // A separate base value is dropped with its flag, so "rel" doesn't survive as a stray argument.
  // The pinned base comes first.
  const Case cases[] = {
      {"no arguments", {}, {"-base=/data/v"}},
      {"base as two words", {"-base", "rel", "-x"}, {"-base=/data/v", "-x"}},
      {"base with two dashes and =", {"--base=rel", "--flag=1"}, {"-base=/data/v", "--flag=1"}},
      {"other flags keep their order", {"-a", "1", "-base=x", "b"}, {"-base=/data/v", "-a", "1", "b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RelaunchArguments(c.given, "/data/v"), c.want);
  }
}

}  // namespace
}  // namespace vesk
