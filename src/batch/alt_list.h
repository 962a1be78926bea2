#pragma once
// The alternate-account list: its text format and where its file may live.
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace vesk {

inline constexpr const char* kDefaultAltListFile = "nick_phu.txt";

struct AltCredential {
  std::string username;
  std::string password;
  std::string characterName;
  std::string goldPassword;  // empty: the batch's own
};

// One account per useful line; see the list format in the README of this folder.
std::vector<AltCredential> ParseAltTextFile(std::string_view text);

// The list file's full path: blank means the default name; relative paths are taken from `baseDir`.
std::string ResolveBatchFilePath(const std::string& baseDir, const std::string& path);

// Whether a requested `filePath` may become the stored one: a ".txt" name inside the base folder,
// or the path already stored. Anything else would let a request read or write any file.
bool AcceptableAltListPath(const std::string& requested, const std::string& stored);

// True when the bytes are well-formed UTF-8.
bool IsValidUtf8(std::string_view text);

}  // namespace vesk
