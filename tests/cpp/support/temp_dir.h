#pragma once
// A fresh temporary folder per test, removed afterwards; the secret key lives inside it too.
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace vesk {

class TempDir {
 public:
#ifdef _WIN32
  // A fresh name of its own (no mkdtemp here); create_directory refuses one that exists.
  TempDir() {
    std::random_device rd;
    for (;;) {
      auto dir = std::filesystem::temp_directory_path() / ("vesk-test-" + std::to_string(rd()));
      if (std::filesystem::create_directory(dir)) {
        const std::u8string u = dir.u8string();
        path_.assign(u.begin(), u.end());
        return;
      }
    }
  }
#else
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vesk-test-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
#endif
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(std::u8string(path_.begin(), path_.end())), ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

// Keeps the tests' secret key away from the user's own. Windows keeps no key file (the user's
// account holds the key), so there is nothing to move.
inline void UseTestSecretKeyHome() {
#ifndef _WIN32
  static TempDir home;
  ::setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
#endif
}

}  // namespace vesk
