#pragma once
// The program's own version and how versions compare.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vesk {

inline constexpr const char* CURRENT_VERSION = "2.16.0";
// Sent with every request to the update site.
inline constexpr const char* UPDATE_USER_AGENT = "Vesk-VIP-Launcher/2.16.0";

// Major, minor and patch; a piece that does not read (or overflows) counts 0.
std::array<uint64_t, 3> ParseVersionParts(std::string_view text);

// 1 when `a` is newer, -1 when `b` is newer, 0 when equal.
int CompareVersions(std::string_view a, std::string_view b);

// Surrounding spaces removed, then one leading "v", then one leading "V".
std::string StripVersionPrefix(std::string_view text);

}  // namespace vesk
