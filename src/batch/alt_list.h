#pragma once
// The alternate-account list: its text format and where its file may live.
#include <optional>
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

// A short fingerprint of the accounts a list yields: two texts that differ only in comments,
// blank lines or line ends give the same one.
std::string AltListDigest(const std::vector<AltCredential>& alts);

// The list file's full path: blank means the default name; relative paths are taken from `baseDir`.
std::string ResolveBatchFilePath(const std::string& baseDir, const std::string& path);

// Whether a requested `filePath` may become the stored one: a ".txt" name inside the base folder,
// or the path already stored. Anything else would let a request read or write any file.
bool AcceptableAltListPath(const std::string& requested, const std::string& stored);

enum class AltListAccess { Read, Write };

// Why the list file at `path` must not be read or written there, or nothing. A write never goes
// through a symbolic link (the atomic replace would put a plain file where the link was); a read
// never follows one out of the base folder; and a path that names a place inside the base folder
// never reaches outside it through a linked folder. A path the user chose outside the base folder
// stays usable: that is where the user keeps the list.
std::optional<std::string> AltListLinkRefusal(const std::string& baseDir, const std::string& path,
                                              AltListAccess access);

// True when the bytes are well-formed UTF-8.
bool IsValidUtf8(std::string_view text);

}  // namespace vesk
