#pragma once
// A local HTTPS update site with a release key, and a folder holding a stand-in "running
// program" to be replaced (never the test binary itself).
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "core/file_util.h"
#include "support/temp_dir.h"
#include "support/update_site.h"

namespace vesk::testing {

#ifdef _WIN32
// The signature of this system's programs, and the program's file name.
inline const std::string PROGRAM_MAGIC("MZ", 2);
inline const std::string PROGRAM_NAME = "vesk-vip.exe";
inline const std::string TOOL_SUFFIX = ".exe";
#else
inline const std::string PROGRAM_MAGIC("\x7f" "ELF", 4);
inline const std::string PROGRAM_NAME = "vesk-vip";
inline const std::string TOOL_SUFFIX = "";
#endif

// `size` bytes that read as a program: this system's signature, then bytes that do not compress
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
  s.replace(0, PROGRAM_MAGIC.size(), PROGRAM_MAGIC);
  return s;
}

// A real program from the build, padded past the smallest accepted size (a program's loader
// ignores the tail).
inline std::string ToolProgram(const std::string& tool) {
  auto bytes = ReadFile(std::string(VESK_TOOLS_DIR) + "/" + tool + TOOL_SUFFIX);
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
    exe = installDir + "/" + PROGRAM_NAME;
    oldProgram = ProgramBytes(1300000, 'o');
    EXPECT_TRUE(WriteFileAtomic(exe, oldProgram, 0755));
  }

  // Names in the install folder besides the program and its lock file.
  std::set<std::string> Leftovers() const {
    std::set<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(installDir)) {
      std::string n = e.path().filename().string();
      if (n != PROGRAM_NAME && n != PROGRAM_NAME + ".update.lock") out.insert(n);
    }
    return out;
  }
  std::string Exe() const { return ReadFile(exe).value_or(""); }
  // The program's permission bits; Windows has none (0755 stands for them there).
  int ExeMode() const {
#ifdef _WIN32
    return 0755;
#else
    struct stat st {};
    ::stat(exe.c_str(), &st);
    return st.st_mode & 0777;
#endif
  }

  TempDir certDir;
  TempDir dir;
  TestCertificates certs;
  UpdateSite site;
  ReleaseKey key;
  std::string installDir, exe, oldProgram;
};

}  // namespace vesk::testing
