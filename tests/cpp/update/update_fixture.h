#pragma once
// A local HTTPS update site with a release key, and a folder holding a stand-in "running
// program" to be replaced (never the test binary itself).
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "core/file_util.h"
#include "support/temp_dir.h"
#include "support/update_site.h"

namespace vesk::testing {

inline const std::string ELF_MAGIC("\x7f" "ELF", 4);

// `size` bytes that read as a program: the ELF signature, then bytes that do not compress
// (so a zip of them is about as large), different for each `seed`.
inline std::string ProgramBytes(size_t size, char seed = 'n') {
  std::string s(size, '\0');
  uint32_t x = 2463534242u ^ static_cast<uint32_t>(seed);
  for (size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    s[i] = static_cast<char>(x);
  }
  s.replace(0, 4, ELF_MAGIC);
  return s;
}

// A real program from the build, padded past the smallest accepted size (ELF ignores the tail).
inline std::string ToolProgram(const std::string& tool) {
  auto bytes = ReadFile(std::string(VESK_TOOLS_DIR) + "/" + tool);
  EXPECT_TRUE(bytes) << tool;
  std::string s = bytes ? *bytes : std::string();
  if (s.size() < 1200000) s.resize(1200000, '\0');
  return s;
}

class UpdateFixture : public ::testing::Test {
 protected:
  UpdateFixture() : certs(certDir.path()), site(certs) {
    installDir = dir.path() + "/install";
    (void)MakeDirs(installDir);
    exe = installDir + "/vesk-vip";
    oldProgram = ProgramBytes(1300000, 'o');
    EXPECT_TRUE(WriteFileAtomic(exe, oldProgram, 0755));
  }

  // Names in the install folder besides the program and its lock file.
  std::set<std::string> Leftovers() const {
    std::set<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(installDir)) {
      std::string n = e.path().filename().string();
      if (n != "vesk-vip" && n != "vesk-vip.update.lock") out.insert(n);
    }
    return out;
  }
  std::string Exe() const { return ReadFile(exe).value_or(""); }
  int ExeMode() const {
    struct stat st {};
    ::stat(exe.c_str(), &st);
    return st.st_mode & 0777;
  }

  TempDir certDir;
  TempDir dir;
  TestCertificates certs;
  UpdateSite site;
  ReleaseKey key;
  std::string installDir, exe, oldProgram;
};

}  // namespace vesk::testing
