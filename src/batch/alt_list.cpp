/*
 * Turns the text of an alternate-account list into credentials and decides which paths such a list
 * may be read from or written to. ParseAltTextFile yields the accounts and AltListDigest hashes
 * them, so two lists can be compared without their text. Paths get two separate checks:
 * AcceptableAltListPath judges only the spelling of a requested path, while AltListLinkRefusal
 * asks the disk where links lead and needs a path already joined to the base folder, as
 * ResolveBatchFilePath returns it.
 */
#include "batch/alt_list.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "core/file_util.h"
#include "platform/utf8_path.h"
#include "worker/text_case.h"

namespace vesk {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

std::vector<std::string> SplitAt(std::string_view line, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  // Runs one step past the end so that the last field is pushed too: "a|b|" gives "a", "b" and "".
  // Empty fields are kept because a field's position decides its meaning.
  for (size_t i = 0; i <= line.size(); ++i) {
    if (i == line.size() || line[i] == sep) {
      out.push_back(Trim(line.substr(start, i - start)));
      start = i + 1;
    }
  }
  return out;
}

std::vector<std::string> SplitBlanks(std::string_view line) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    size_t b = i;
    while (i < line.size() && !IsBlank(line[i])) ++i;
    if (i > b) out.emplace_back(line.substr(b, i - b));
  }
  return out;
}

bool EndsWithTxt(const std::string& p) {
  if (p.size() < 4) return false;
  std::string tail = p.substr(p.size() - 4);
  std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
  return tail == ".txt";
}

#ifdef _WIN32
// Forward slashes, as the checks below compare.
std::optional<std::string> RealPath(const std::string& p) {
  std::error_code ec;
  auto real = std::filesystem::canonical(Utf8Path(p), ec);
  if (ec) return std::nullopt;
  std::string s = PathText(real);
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

bool IsLink(const std::string& p) {
  std::error_code ec;
  return std::filesystem::is_symlink(std::filesystem::symlink_status(Utf8Path(p), ec));
}
#else
std::optional<std::string> RealPath(const std::string& p) {
  char buf[PATH_MAX];
  if (!::realpath(p.c_str(), buf)) return std::nullopt;
  return std::string(buf);
}

bool IsLink(const std::string& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}
#endif

// True when `p` is `root` or lies below it; both absolute and free of "." and "..".
bool Within(const std::string& root, const std::string& p) {
  if (root == "/") return true;
  // The character after the prefix must be a slash, or "/data/ab" would pass as lying below
  // "/data/a".
  return p == root || (p.size() > root.size() && p.compare(0, root.size(), root) == 0 && p[root.size()] == '/');
}

std::string Lexical(const std::string& p) {
  std::string n = std::filesystem::path(p).lexically_normal().string();
  while (n.size() > 1 && n.back() == '/') n.pop_back();
  return n;
}

}  // namespace

std::vector<AltCredential> ParseAltTextFile(std::string_view text) {
  // Notepad saves UTF-8 with a byte-order mark; left in, it would become part of the first name.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<AltCredential> out;
  std::set<std::string> seen;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string line = Trim(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line[0] == '#' || line.rfind("//", 0) == 0) continue;
    std::vector<std::string> f;
    // The first separator found in this order splits the whole line: "user|a:b" keeps the colon in
    // the password, while "user:a:b" gives password "a" and character name "b".
    if (line.find('|') != std::string::npos) f = SplitAt(line, '|');
    else if (line.find('\t') != std::string::npos) f = SplitAt(line, '\t');
    else if (line.find(':') != std::string::npos) f = SplitAt(line, ':');
    else f = SplitBlanks(line);
    if (f.size() < 2 || f[0].empty() || f[1].empty()) continue;
    // The first complete line for a name wins, whatever its letter case: after "Abc|1", the line
    // "abc|2" is dropped.
    if (!seen.insert(LowerUnicode(f[0])).second) continue;
    AltCredential c{f[0], f[1], f.size() > 2 ? f[2] : "", f.size() > 3 ? f[3] : ""};
    out.push_back(std::move(c));
    if (end == text.size()) break;
  }
  return out;
}

std::string AltListDigest(const std::vector<AltCredential>& alts) {
  uint64_t h = 1469598103934665603ULL;  // FNV-1a
  // The end byte after each field keeps field borders in the hash: without it, "ab","c" and
  // "a","bc" would feed in the same bytes. The order of the accounts counts too.
  auto mix = [&h](std::string_view s, char end) {
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ULL;
    h = (h ^ static_cast<unsigned char>(end)) * 1099511628211ULL;
  };
  for (const auto& a : alts) {
    mix(a.username, '\x1f');
    mix(a.password, '\x1f');
    mix(a.characterName, '\x1f');
    mix(a.goldPassword, '\x1e');
  }
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

std::string ResolveBatchFilePath(const std::string& baseDir, const std::string& path) {
  std::string p = Trim(path);
  if (p.empty()) p = kDefaultAltListFile;
  if (p[0] == '/') return p;
  return JoinPath(baseDir, p);
}

bool AcceptableAltListPath(const std::string& requested, const std::string& stored) {
  const std::string p = Trim(requested);
  if (p.empty()) return true;
  // The stored path passes before the spelling checks, so a list kept outside the base folder
  // survives a save that sends its path back unchanged.
  if (p == Trim(stored)) return true;
  if (!EndsWithTxt(p) || p[0] == '/' || p.find('\\') != std::string::npos) return false;
  // Empty pieces fail too, so "a//b.txt" is refused; SplitAt trims, so a ".." with blanks around
  // it is still caught.
  for (const auto& piece : SplitAt(p, '/'))
    if (piece == ".." || piece.empty()) return false;
  return true;
}

std::optional<std::string> AltListLinkRefusal(const std::string& baseDir, const std::string& path,
                                              AltListAccess access) {
  const std::string verb = access == AltListAccess::Write ? "Không ghi đè " : "Không đọc ";
  // The base is resolved as well, because the targets compared with it have no links left in them.
  // A base folder that is itself reached through a link would otherwise seem to contain none of
  // its own files.
  const std::string base = RealPath(baseDir).value_or(Lexical(baseDir));
  if (IsLink(path)) {
    if (access == AltListAccess::Write)
      return verb + path + ": đó là một liên kết, không phải tệp danh sách.";
    // A link whose target is missing reads as a missing list: nothing is read through it.
    if (auto target = RealPath(path); target && !Within(base, *target))
      return verb + path + ": đó là một liên kết dẫn ra ngoài thư mục " + baseDir + ".";
  }
  // This test compares spellings only: it picks the paths that claim to be inside the base folder,
  // whose parent is then resolved. A parent that doesn't exist gives no refusal.
  if (Within(Lexical(baseDir), Lexical(path))) {
    const std::string parent = std::filesystem::path(Lexical(path)).parent_path().string();
    if (auto real = RealPath(parent); real && !Within(base, *real))
      return verb + path + ": thư mục chứa nó là một liên kết dẫn ra ngoài thư mục " + baseDir + ".";
  }
  return std::nullopt;
}

bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n;
    if (c < 0x80) n = 0;
    else if (c >= 0xC2 && c <= 0xDF) n = 1;
    else if ((c >> 4) == 0xE) n = 2;
    else if (c >= 0xF0 && c <= 0xF4) n = 3;
    else return false;
    // The last byte needed is s[i + n], so a character cut off at the end fails here, before the
    // loop could read past the view.
    if (i + n >= s.size() && n > 0) return false;
    for (size_t k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 0x2) return false;
    i += n + 1;
  }
  return true;
}

}  // namespace vesk
