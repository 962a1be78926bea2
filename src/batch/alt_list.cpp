/*
 * Reads a list of accounts from text and decides which file that text may come from.
 * ParseAltTextFile takes the text line by line, lets each line choose its own separator, and keeps
 * the first entry for a username. The two path functions trim their input before judging it, so
 * blanks around a path make no difference. The functions keep no state between calls.
 */
#include "batch/alt_list.h"

#include <algorithm>
#include <set>

#include "core/file_util.h"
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

// Empty fields are kept, so positions hold: "a||b" gives "a", "" and "b". The loop runs one step
// past the last character to emit the final field.
std::vector<std::string> SplitAt(std::string_view line, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i = 0; i <= line.size(); ++i) {
    if (i == line.size() || line[i] == sep) {
      out.push_back(Trim(line.substr(start, i - start)));
      start = i + 1;
    }
  }
  return out;
}

// Unlike SplitAt, a run of blanks counts as one separator, so this never yields an empty field.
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
    // Moved on before the skips below, so that a continue cannot read the same line again.
    start = end + 1;
    if (line.empty() || line[0] == '#' || line.rfind("//", 0) == 0) continue;
    std::vector<std::string> f;
    // The first separator found in this order wins for the whole line: "a|b:c" is split at '|'
    // only, which leaves the password as "b:c".
    if (line.find('|') != std::string::npos) f = SplitAt(line, '|');
    else if (line.find('\t') != std::string::npos) f = SplitAt(line, '\t');
    else if (line.find(':') != std::string::npos) f = SplitAt(line, ':');
    else f = SplitBlanks(line);
    if (f.size() < 2 || f[0].empty() || f[1].empty()) continue;
    // Names are compared in lower case and the first one wins: after "Anna", a line for "ANNA" is
    // dropped. Lines without a password were skipped above, so they do not claim a name.
    if (!seen.insert(LowerUnicode(f[0])).second) continue;
    AltCredential c{f[0], f[1], f.size() > 2 ? f[2] : "", f.size() > 3 ? f[3] : ""};
    out.push_back(std::move(c));
    if (end == text.size()) break;
  }
  return out;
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
  // Tested before the shape rules, so a stored absolute path can be sent back unchanged.
  if (p == Trim(stored)) return true;
  if (!EndsWithTxt(p) || p[0] == '/' || p.find('\\') != std::string::npos) return false;
  // SplitAt trims each piece, so "a/ .. /b.txt" is refused like "a/../b.txt"; "a//b.txt" fails on
  // its empty piece.
  for (const auto& piece : SplitAt(p, '/'))
    if (piece == ".." || piece.empty()) return false;
  return true;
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
    // Refuses a sequence cut off by the end of the text before the loop reads past it: a lone 0xC3
    // has n = 1, and 0 + 1 >= 1.
    if (i + n >= s.size() && n > 0) return false;
    for (size_t k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 0x2) return false;
    i += n + 1;
  }
  return true;
}

}  // namespace vesk
