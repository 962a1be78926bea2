#pragma once
// JSON vocabulary: ordered objects keep the key order records are written in.
#include <algorithm>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace vesk {

using Json = nlohmann::ordered_json;

// Deepest nesting accepted from outside input; deeper documents are refused, not parsed.
inline constexpr int kMaxJsonDepth = 256;

// Nesting depth of a value as its text counts it: a scalar 0, an object or list one more than
// its deepest member. Values from outside are parsed within kMaxJsonDepth, so the walk is bounded.
template <typename J>
int JsonDepth(const J& v) {
  if (!v.is_structured()) return 0;
  int deepest = 0;
  for (const auto& member : v) deepest = std::max(deepest, JsonDepth(member));
  return deepest + 1;
}

// Parses without throwing. A malformed or too deeply nested text is an error value.
Result<Json> ParseJson(std::string_view text);

// Compact text, with invalid UTF-8 replaced rather than thrown on.
std::string DumpJson(const Json& j, int indent = -1);

// Typed reads that never throw: the fallback when absent or of another type.
std::string JsonString(const Json& obj, const char* key, const std::string& fallback = "");
int64_t JsonInt(const Json& obj, const char* key, int64_t fallback = 0);
bool JsonBool(const Json& obj, const char* key, bool fallback = false);

}  // namespace vesk
