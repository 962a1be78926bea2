// Which release key a launcher trusts: the environment may name one only where the build has
// none.
#include "update/signature.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(ReleaseKey, TheEnvironmentNamesTheKeyOnlyInABuildWithoutOne) {
  const std::string built(64, 'a'), fromEnv(64, 'b');
  struct Case {
    const char* name;
    std::string builtIn;
    const char* env;
    std::string want;
  };
  const Case cases[] = {
      {"a build with a key ignores the environment", built, fromEnv.c_str(), built},
      {"a build with a key, nothing set", built, nullptr, built},
      {"a build without a key takes the environment's", "", fromEnv.c_str(), fromEnv},
      {"a build whose key is blank has none", "  ", fromEnv.c_str(), fromEnv},
      {"neither: no key, every update refused", "", nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EffectiveReleaseKey(c.builtIn, c.env), c.want);
  }
}

}  // namespace
}  // namespace vesk
