// Stored gold passwords: protected for this user, readable again by the same program, and a
// value from elsewhere (the other system's form, or damaged) is refused, never opened wrongly.
#include "platform/secret_box.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace vesk {
namespace {

#ifdef _WIN32
constexpr const char* kOwnForm = "vesk-dpapi:v1:";
constexpr const char* kOtherSystemsForm = "vesk-secret:v1:";
#else
constexpr const char* kOwnForm = "vesk-secret:v1:";
#endif

TEST(SecretBox, RoundTripsTextInItsOwnFormAndNeverStoresItPlain) {
  UseTestSecretKeyHome();
  for (const std::string& plain : {std::string("mật khẩu Vàng 123"), std::string(""), std::string(4096, 'x')}) {
    SCOPED_TRACE(plain.size());
    auto stored = ProtectSecret(plain);
    ASSERT_TRUE(stored) << stored.error().message;
    EXPECT_EQ(stored->rfind(kOwnForm, 0), 0u) << *stored;
    EXPECT_TRUE(IsProtectedSecret(*stored));
    if (!plain.empty()) {
      EXPECT_EQ(stored->find(plain), std::string::npos);
    }
    auto back = UnprotectSecret(*stored);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, plain);
  }
}

TEST(SecretBox, RefusesPlainDamagedAndForeignValues) {
  UseTestSecretKeyHome();
  auto good = ProtectSecret("vàng");
  ASSERT_TRUE(good);
  std::string flipped = *good;
  flipped[flipped.size() - 3] = flipped[flipped.size() - 3] == 'A' ? 'B' : 'A';
  struct Case {
    const char* name;
    std::string stored;
    bool protectedForm;
  };
  std::vector<Case> cases = {
      {"plain text", "vàng", false},
      {"a changed byte", flipped, true},
      {"not Base64", std::string(kOwnForm) + "***", true},
  };
#ifdef _WIN32
  // A file copied from Linux: protected, but with a key this user does not have.
  cases.push_back({"the Linux form", std::string(kOtherSystemsForm) + "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", true});
#endif
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsProtectedSecret(c.stored), c.protectedForm);
    EXPECT_FALSE(UnprotectSecret(c.stored));
  }
}

}  // namespace
}  // namespace vesk
