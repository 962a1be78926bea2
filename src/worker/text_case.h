#pragma once
// Text helpers of the worker's messages and phase tests, which compare Vietnamese words in any case.
#include <string>
#include <string_view>

namespace vesk {

// Lower-cases Latin (with the Vietnamese letters), Greek and Cyrillic capitals; other code points
// and malformed bytes pass unchanged.
std::string LowerUnicode(std::string_view text);

// The text without leading and trailing ASCII white space.
std::string TrimSpace(std::string_view text);

// The text in double quotes, as messages name a job or a user.
inline std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

}  // namespace vesk
