#pragma once
// A fresh temporary folder per test, removed afterwards; the secret key lives inside it too.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace vesk {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vesk-test-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

// Keeps the tests' secret key away from the user's own.
inline void UseTestSecretKeyHome() {
  static TempDir home;
  ::setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
}

}  // namespace vesk
