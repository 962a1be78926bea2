// What the worker writes about its window before it opens it.
#include "worker/run_game_worker.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(LoggableURL, DropsQueryFragmentAndUserInformation) {
  struct Case {
    const char* name;
    const char* in;
    const char* want;
  } cases[] = {
      {"plain address", "https://s1.game.example/play/", "https://s1.game.example/play/"},
      {"login token in the query", "https://portal.example/game?token=abc&u=7", "https://portal.example/game"},
      {"fragment", "https://portal.example/#sid=9", "https://portal.example/"},
      {"user and password", "https://me:pw@portal.example:8443/g?x", "https://portal.example:8443/g"},
      {"@ in the path is not user information", "https://portal.example/u/@me", "https://portal.example/u/@me"},
      {"@ in the query only", "https://portal.example/?mail=a@b", "https://portal.example/"},
      {"no path", "http://me@127.0.0.1:9000?k=1", "http://127.0.0.1:9000"},
  };
  for (const auto& c : cases) {
    // All cases share one EXPECT, so a failure could not be told apart without the case name in
    // the trace.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LoggableURL(c.in), c.want);
  }
}

}  // namespace
}  // namespace vesk
