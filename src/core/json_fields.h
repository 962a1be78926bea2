#pragma once
// Strict typed reads of one JSON object's members, the form every record reader uses: a
// missing or null member leaves the zero value, a member of another type records the first
// error while the rest are still read.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/json.h"

namespace vesk {

class JsonFields {
 public:
  // Writes the error for member `key` that is not a `want` ("text", "integer", ...).
  using BadText = std::function<std::string(const char* key, const char* want)>;

  JsonFields(const Json& object, BadText bad) : j_(object), bad_(std::move(bad)) {}

  // The member, or null when it is missing or null.
  const Json* Get(const char* key) const;
  // Records that `key` is not a `want`, unless an error came first.
  void Bad(const char* key, const char* want);
  // Takes the first error of a reader of a nested object, unless an error came first; `key`
  // names the member it was read from among the bad keys.
  void Adopt(const JsonFields& nested, const char* key = nullptr);

  void Text(const char* key, std::string& out);
  // Integers only; one beyond the 64-bit signed range is a bad member, never wrapped.
  void Int(const char* key, int64_t& out);
  // Integers, and numbers written with a fraction that have none (5.0).
  void WholeNumber(const char* key, int64_t& out);
  void Number(const char* key, double& out);
  void Bool(const char* key, bool& out);
  // A list of text; null items read as empty text.
  void TextList(const char* key, std::vector<std::string>& out);

  const std::string& error() const { return error_; }
  // Every member that was of another type, in reading order (its value was left unchanged).
  const std::vector<std::string>& badKeys() const { return badKeys_; }

 private:
  const Json& j_;
  BadText bad_;
  std::string error_;
  std::vector<std::string> badKeys_;
};

}  // namespace vesk
