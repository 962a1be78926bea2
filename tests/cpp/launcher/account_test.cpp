#include "launcher/account.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace vesk {
namespace {

TEST(Account, NormalizeGameURL) {
  struct Case {
    const char* name;
    const char* in;
    std::string want;
  };
  // The expected default is read from the function itself, so a changed default address does not
  // break the rejection cases. Every rejected input must give exactly this value, not an empty
  // string.
  const std::string def = DefaultGameURL();
  const Case cases[] = {
      {"bare host gains scheme and slash", "game.example.vn", "https://game.example.vn/"},
      {"spaces trimmed", "  game.example.vn  ", "https://game.example.vn/"},
      {"http with path unchanged", "http://h.vn/play?s=1", "http://h.vn/play?s=1"},
      {"trailing slash unchanged", "https://h.vn/", "https://h.vn/"},
      {"query without path gets slash before it", "https://h?s=5", "https://h/?s=5"},
      {"fragment without path gets slash before it", "https://h#top", "https://h/#top"},
      {"port kept", "h.vn:8080", "https://h.vn:8080/"},
      {"scheme in capitals accepted", "HTTPS://H.vn", "HTTPS://H.vn/"},
      {"other scheme", "ftp://h.vn/", def},
      {"scheme without host", "https:///path", def},
      {"empty", "", def},
      {"bad port", "https://h.vn:abc/", def},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NormalizeGameURL(c.in), c.want);
  }
}

TEST(Account, EnsureDefaultsFiltersQueuesAndClampsWaits) {
  AccountConfig a;
  // The second "bounty_only" and the unknown "nope" are dropped while the order of the rest stays,
  // which leaves bounty_only, combo. The expected runMode is the same as the first job that is
  // left.
  a.queue = {"bounty_only", "nope", "bounty_only", "combo"};
  a.favoriteQueue = {"x", "merchant_only", "merchant_only"};
  ensureAccountDefaults("5", a);
  EXPECT_EQ(a.id, "5");
  EXPECT_EQ(a.name, "Tài khoản 5");
  EXPECT_EQ(a.queue, (std::vector<std::string>{"bounty_only", "combo"}));
  EXPECT_EQ(a.favoriteQueue, (std::vector<std::string>{"merchant_only"}));
  EXPECT_EQ(a.runMode, "bounty_only");
  EXPECT_EQ(a.gameUrl, DefaultGameURL());

  struct Wait {
    int64_t in, want;
  };
  // A wait that is too short is replaced, not raised: 29 becomes the default 1000, while 30 is the
  // smallest value kept. A wait that is too long is cut to the upper bound, so 4000000 becomes
  // 3600000.
  for (auto w : {Wait{0, 1000}, Wait{29, 1000}, Wait{30, 30}, Wait{4000000, 3600000}}) {
    SCOPED_TRACE(w.in);
    AccountConfig b;
    b.autoclickDefaultWaitMs = w.in;
    ensureAccountDefaults("1", b);
    EXPECT_EQ(b.autoclickDefaultWaitMs, w.want);
  }
}

// Points treat short waits differently from the account's default wait: here 5 is raised to 30
// instead of becoming 1000. Percentages are held to 0..100 and rounded to three decimals, so
// 33.33349 gives 33.333 and 33.3335 gives 33.334. The button is trimmed and lowercased, and
// "middle" turns into "left".
TEST(Account, NormalizeAutoClickPoints) {
  struct Case {
    const char* name;
    AutoClickPoint in;
    AutoClickPoint want;
  };
  const Case cases[] = {
      {"clamped and right", {120.12345, -3, 5, " RIGHT "}, {100, 0, 30, "right"}},
      {"rounds down", {33.33349, 50, 1000, "left"}, {33.333, 50, 1000, "left"}},
      {"rounds half up", {33.3335, 0.0005, 4000000, "middle"}, {33.334, 0.001, 3600000, "left"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = NormalizeAutoClickPoints({c.in});
    // The count must be asserted before out[0] is read, because an EXPECT would go on and index an
    // empty vector.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_DOUBLE_EQ(out[0].xPct, c.want.xPct);
    EXPECT_DOUBLE_EQ(out[0].yPct, c.want.yPct);
    EXPECT_EQ(out[0].waitMs, c.want.waitMs);
    EXPECT_EQ(out[0].button, c.want.button);
  }
}

TEST(Account, DefaultSettingsAndStoredTypes) {
  auto s = DefaultAccountSettings();
  // The exact count makes an added or removed setting show up here; the 112 further down depends
  // on it too.
  EXPECT_EQ(s.size(), 111u);
  EXPECT_EQ(s["preferredLineId"], -1);
  EXPECT_EQ(s["callboardNpcId"], 568);
  EXPECT_EQ(s["plantCrop"], "Lúa Mạch");
  EXPECT_TRUE(s["muteAudio"].is_boolean());

  AccountConfig a;
  // One key exists in the defaults but holds text where the default is a boolean, and the other
  // key is unknown. Both must survive filling: stored values win over defaults whatever their
  // type, and unknown keys are kept with their nested content.
  a.settings = SortedJson{{"muteAudio", "no"}, {"myOwnKey", {{"deep", 1.5}}}};
  ensureAccountDefaults("1", a);
  EXPECT_EQ(a.settings["muteAudio"], "no");
  EXPECT_EQ(a.settings["myOwnKey"]["deep"], 1.5);
  // The 111 defaults plus myOwnKey make 112; muteAudio is one of the defaults and adds nothing.
  EXPECT_EQ(a.settings.size(), 112u);
}

TEST(Account, DefaultAccount) {
  auto a = DefaultAccount();
  EXPECT_EQ(a.id, "1");
  EXPECT_EQ(a.name, "Tài khoản 1");
  EXPECT_EQ(a.queue, (std::vector<std::string>{"main_and_side", "bounty_only"}));
  EXPECT_EQ(a.runMode, "main_and_side");
  EXPECT_EQ(JobCatalogue().size(), 21u);
  // It opens on the practice world, whose demo logs in by itself: its gold lock is known.
  EXPECT_EQ(a.gameUrl, DefaultGameURL());
  EXPECT_EQ(a.goldPassword, PRACTICE_DEMO_GOLD_PASSWORD);
}

TEST(Account, TheDemoGoldPasswordOfThePracticeWorldMatchesItsScenario) {
  std::ifstream in(std::string(VESK_SOURCE_DIR) + "/practice/scenarios/index.js");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find(std::string("'demo:demo123:") + PRACTICE_DEMO_GOLD_PASSWORD + ","), std::string::npos)
      << "the practice world's first account has another gold password";
}

TEST(Account, PracticeGoldPasswordOnlyOnThePracticeAddress) {
  const std::string demo = PRACTICE_DEMO_GOLD_PASSWORD;
  const struct {
    const char* url;
    std::string want;
  } cases[] = {
      {"https://practice.vesk-vip.invalid/", demo},
      {"http://practice.vesk-vip.invalid/", demo},
      {"practice.vesk-vip.invalid", demo},
      {"HTTPS://Practice.Vesk-VIP.invalid/", demo},
      {"https://practice.vesk-vip.invalid/?scenario=quick", demo},
      {"https://practice.vesk-vip.invalid?scenario=quick&seed=3#top", demo},
      {"", demo},  // an empty address is the default one
      {"https://h5.vesk-game.example/", ""},
      {"https://practice.vesk-vip.invalid.example.com/", ""},
      {"https://x.practice.vesk-vip.invalid/", ""},
      {"https://practice.vesk-vip.invalid:8443/", ""},
      {"https://user@practice.vesk-vip.invalid/", ""},
      {"https://practice.vesk-vip.invalid/other/", ""},
      {"https://practice.vesk-vip.invalid/?accounts=me:pw:9999", ""},
      {"https://practice.vesk-vip.invalid/?seed=2&accounts=me:pw:", ""},
      {"ftp://practice.vesk-vip.invalid/", demo},  // refused scheme: the default address
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(PracticeGoldPassword(c.url), c.want);
  }
}

TEST(Account, OnlyThePracticePasswordStaysBehindWhenTheAddressChanges) {
  const std::string practice = DefaultGameURL();
  const std::string real = "https://h5.vesk-game.example/";
  const struct {
    const char* name;
    std::string url, password, newUrl, want;
  } cases[] = {
      {"demo password, off to another host", practice, PRACTICE_DEMO_GOLD_PASSWORD, real, ""},
      {"demo password, to a query variant", practice, PRACTICE_DEMO_GOLD_PASSWORD, practice + "?scenario=quick",
       PRACTICE_DEMO_GOLD_PASSWORD},
      {"demo password, to a world with its own accounts", practice, PRACTICE_DEMO_GOLD_PASSWORD,
       practice + "?accounts=a:b:5678", ""},
      {"own password, off to another host", practice, "hunter2", real, "hunter2"},
      {"the same digits typed for another host", real, PRACTICE_DEMO_GOLD_PASSWORD, "https://other.example/",
       PRACTICE_DEMO_GOLD_PASSWORD},
      {"no password", practice, "", real, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AccountConfig a;
    a.gameUrl = c.url;
    a.goldPassword = c.password;
    EXPECT_EQ(GoldPasswordForAddress(a, c.newUrl), c.want);
  }
}

TEST(Account, JsonRoundTripKeepsKeyOrderAndRejectsWrongTypes) {
  auto a = DefaultAccount();
  a.note = "ghi chú";
  a.autoclickPoints = {{10.5, 20.25, 500, "right"}};
  Json j = AccountToJson(a);
  std::vector<std::string> keys;
  for (auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "note", "queue", "queueIndex", "queueActive",
                                            "lastOpenedAt", "runMode", "goldLimit", "goldPassword", "favoriteQueue",
                                            "settings", "gameUrl", "autoclickPoints", "autoclickRepeat",
                                            "autoclickDefaultWaitMs", "stuckMinutes"}));
  auto back = AccountFromJson(j);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(AccountToJson(*back), j);

  struct Bad {
    const char* name;
    const char* text;
  };
  for (auto b : {Bad{"queue not a list", R"({"queue":"bounty_only"})"},
                 Bad{"index not integer", R"({"queueIndex":1.5})"},
                 Bad{"index before the first job", R"({"queueIndex":-1})"},
                 Bad{"index at the lowest signed value", R"({"queueIndex":-9223372036854775808})"},
                 Bad{"active not bool", R"({"queueActive":"yes"})"},
                 Bad{"settings not object", R"({"settings":[]})"}}) {
    SCOPED_TRACE(b.name);
    EXPECT_FALSE(AccountFromJson(Json::parse(b.text)).has_value());
  }
  EXPECT_TRUE(AccountFromJson(Json::parse(R"({"queue":null,"name":null})")).has_value());
}

// The progress limit: an older record without it gets the default, a value of another type is
// reported and keeps the default, and a stored value is held to 0 (off) .. one day.
TEST(Account, StuckMinutesDefaultsAndBounds) {
  struct Case {
    const char* name;
    const char* text;
    int64_t want;
    bool bad;
  } cases[] = {
      {"absent in an older file", R"({"name":"x"})", 15, false},
      {"off", R"({"stuckMinutes":0})", 0, false},
      {"kept", R"({"stuckMinutes":3})", 3, false},
      {"negative reads as off", R"({"stuckMinutes":-5})", 0, false},
      {"more than a day", R"({"stuckMinutes":100000})", 1440, false},
      {"text keeps the default", R"({"stuckMinutes":"10"})", 15, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> bad;
    // The tolerant reader still returns a record and puts the names of the refused keys into bad.
    // Limits come from ensureAccountDefaults afterwards, so -5 and 100000 end as 0 and 1440
    // without being reported, while the text "10" is reported and leaves 15.
    AccountConfig a = AccountFromJsonTolerant(Json::parse(c.text), bad);
    ensureAccountDefaults("1", a);
    EXPECT_EQ(a.stuckMinutes, c.want);
    EXPECT_EQ(bad, c.bad ? std::vector<std::string>{"stuckMinutes"} : std::vector<std::string>{});
    EXPECT_EQ(AccountToJson(a)["stuckMinutes"], c.want);
  }
}

TEST(Account, ValidIds) {
  const std::vector<std::string> good = {"1", "abc", "a_b-C9", std::string(64, 'x')};
  // The length limit lies between 64 and 65 characters. Path parts, spaces and letters outside
  // ASCII are refused as well.
  const std::vector<std::string> bad = {"", "../x", "a b", "a/b", "ä", std::string(65, 'x')};
  for (const auto& id : good) EXPECT_TRUE(IsValidAccountId(id)) << id;
  for (const auto& id : bad) EXPECT_FALSE(IsValidAccountId(id)) << id;
}

}  // namespace
}  // namespace vesk
