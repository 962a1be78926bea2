/*
 * Copies typed members of one JSON object into the caller's variables, carrying on after a
 * mismatch. Readers fetch through Get, where null means "leave the output alone", and report a
 * wrong type through Bad. A nested object gets its own reader, which Adopt merges into the outer
 * one, so error() is complete only after the last read or merge.
 */
#include "core/json_fields.h"

#include <cmath>
#include <limits>

namespace vesk {

const Json* JsonFields::Get(const char* key) const {
  auto it = j_.find(key);
  if (it == j_.end() || it->is_null()) return nullptr;
  return &*it;
}

// The callback must return non-empty text: an empty error_ counts as no error, here and in Adopt.
void JsonFields::Bad(const char* key, const char* want) {
  if (error_.empty()) error_ = bad_(key, want);
  badKeys_.emplace_back(key);
}

// The nested reader's own bad keys are not copied; only `key` is listed.
void JsonFields::Adopt(const JsonFields& nested, const char* key) {
  if (nested.error_.empty()) return;
  if (error_.empty()) error_ = nested.error_;
  if (key) badKeys_.emplace_back(key);
}

void JsonFields::Text(const char* key, std::string& out) {
  if (const Json* v = Get(key)) {
    if (v->is_string()) out = v->get<std::string>();
    else Bad(key, "text");
  }
}

namespace {

// An integer member that fits a signed 64-bit value; 18446744073709551615 does not (it would
// read back as -1).
bool FitsInt64(const Json& v) {
  if (!v.is_number_integer()) return false;
  return !v.is_number_unsigned() ||
         v.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
}

}  // namespace

void JsonFields::Int(const char* key, int64_t& out) {
  if (const Json* v = Get(key)) {
    if (FitsInt64(*v)) out = v->get<int64_t>();
    else Bad(key, "integer");
  }
}

// 5.0 gives 5 and 5.5 is bad. The 9e18 bound stays below 2^63 (about 9.22e18), keeping the cast
// defined, and also turns infinity away.
void JsonFields::WholeNumber(const char* key, int64_t& out) {
  if (const Json* v = Get(key)) {
    if (FitsInt64(*v)) out = v->get<int64_t>();
    else if (v->is_number_float() && std::floor(v->get<double>()) == v->get<double>() &&
             std::abs(v->get<double>()) < 9e18)
      out = static_cast<int64_t>(v->get<double>());
    else Bad(key, "integer");
  }
}

void JsonFields::Number(const char* key, double& out) {
  if (const Json* v = Get(key)) {
    if (v->is_number()) out = v->get<double>();
    else Bad(key, "number");
  }
}

void JsonFields::Bool(const char* key, bool& out) {
  if (const Json* v = Get(key)) {
    if (v->is_boolean()) out = v->get<bool>();
    else Bad(key, "boolean");
  }
}

void JsonFields::TextList(const char* key, std::vector<std::string>& out) {
  const Json* v = Get(key);
  if (!v) return;
  if (!v->is_array()) return Bad(key, "list of text");
  // Built aside so a bad item leaves `out` as it was, not half read.
  std::vector<std::string> items;
  for (const auto& e : *v) {
    if (e.is_string()) items.push_back(e.get<std::string>());
    else if (e.is_null()) items.emplace_back();
    else return Bad(key, "list of text");
  }
  out = std::move(items);
}

}  // namespace vesk
