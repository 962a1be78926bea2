#pragma once
// Paths from the program's UTF-8 text and back. On Windows a path made from a narrow string
// reads it in the ANSI code page, which mangles Vietnamese names; these read UTF-8 everywhere.
#include <filesystem>
#include <string>

namespace vesk {

inline std::filesystem::path Utf8Path(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string PathText(const std::filesystem::path& p) {
  const std::u8string u = p.u8string();
  return std::string(u.begin(), u.end());
}

}  // namespace vesk
