/*
 * Turns version text into three numbers and compares them piece by piece. There is no error
 * result: text that cannot be read counts as 0, and anything from the first "-" or "+" is cut, so
 * "v2.16.0-beta" equals "2.16.0".
 */
#include "update/version.h"

#include <charconv>
#include <vector>

namespace vesk {
namespace {

std::string_view Trim(std::string_view s) {
  const char* ws = " \t\r\n\f\v";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// An optional sign then digits; negative, unreadable or too large reads as 0.
uint64_t ReadPiece(std::string_view piece) {
  piece = Trim(piece);
  bool negative = false;
  if (!piece.empty() && (piece[0] == '+' || piece[0] == '-')) {
    negative = piece[0] == '-';
    piece.remove_prefix(1);
  }
  if (piece.empty()) return 0;
  uint64_t v = 0;
  // Reading stops at the first character that is not a digit, so "3rc1" gives 3.
  auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), v);
  if (ec != std::errc() || end == piece.data()) return 0;
  if (negative && v != 0) return 0;
  return v;
}

}  // namespace

std::string StripVersionPrefix(std::string_view text) {
  std::string_view s = Trim(text);
  if (!s.empty() && s[0] == 'v') s.remove_prefix(1);
  if (!s.empty() && s[0] == 'V') s.remove_prefix(1);
  return std::string(s);
}

std::array<uint64_t, 3> ParseVersionParts(std::string_view text) {
  std::string s = StripVersionPrefix(text);
  if (auto cut = s.find_first_of("-+"); cut != std::string::npos) s.resize(cut);
  std::array<uint64_t, 3> parts{0, 0, 0};
  size_t start = 0;
  // Pieces that are missing stay 0, so "2.16" equals "2.16.0"; a fourth piece is ignored.
  for (int i = 0; i < 3; ++i) {
    size_t dot = s.find('.', start);
    parts[i] = ReadPiece(std::string_view(s).substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return parts;
}

int CompareVersions(std::string_view a, std::string_view b) {
  auto pa = ParseVersionParts(a), pb = ParseVersionParts(b);
  // The first differing piece decides, as a number: 2.16.0 is newer than 2.9.0, although it sorts
  // lower as text.
  for (int i = 0; i < 3; ++i) {
    if (pa[i] > pb[i]) return 1;
    if (pa[i] < pb[i]) return -1;
  }
  return 0;
}

}  // namespace vesk
