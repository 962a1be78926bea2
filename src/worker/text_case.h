#pragma once
// Lower-casing of UTF-8 text for the phase tests, which compare Vietnamese words in any case.
#include <string>
#include <string_view>

namespace vesk {

// Lower-cases Latin (with the Vietnamese letters), Greek and Cyrillic capitals; other code points
// and malformed bytes pass unchanged.
std::string LowerUnicode(std::string_view text);

}  // namespace vesk

namespace vesk {
// The text without leading and trailing ASCII white space.
std::string TrimSpace(std::string_view text);
}  // namespace vesk
