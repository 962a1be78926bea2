// One launcher per base folder: the lock of a folder is refused while held, however the folder
// is spelled, and is free again once dropped; other folders never wait on it.
#include "platform/instance_lock.h"

#include <gtest/gtest.h>

#include "core/file_util.h"
#include "support/temp_dir.h"

namespace vesk {
namespace {

TEST(InstanceLock, OneHolderPerFolderHoweverItIsSpelled) {
#ifndef _WIN32
  GTEST_SKIP() << "on Linux the runtime file alone keeps one launcher per folder";
#else
  TempDir t;
  const std::string base = t / "Thư mục Vesk";
  ASSERT_TRUE(MakeDirs(base));
  ASSERT_TRUE(MakeDirs(t / "khác"));
  auto held = TryAcquireInstanceLock(base);
  ASSERT_TRUE(held);
  struct Case {
    const char* name;
    std::string folder;
    bool granted;
  };
  std::string upper = base;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  const Case cases[] = {
      {"the same spelling", base, false},
      {"a trailing separator", base + "\\", false},
      {"forward slashes and a dot", t / "./Thư mục Vesk", false},
      {"through its parent", t / "khác/../Thư mục Vesk", false},
      {"other letter case", upper, false},
      {"another folder", t / "khác", true},
      {"a folder inside it", base + "/con", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto second = TryAcquireInstanceLock(c.folder);
    EXPECT_EQ(second != nullptr, c.granted);
  }
  held.reset();
  EXPECT_TRUE(TryAcquireInstanceLock(base)) << "free once its holder dropped it";
#endif
}

}  // namespace
}  // namespace vesk
