/*
 * Appends JSON text straight to the caller's string, with first_ as the only layout state. It is
 * true right after an opening brace or a key and false after a finished value, so Key can decide
 * on its comma without a stack; lists keep a flag of their own. An object is BeginObject, then Key
 * and one value per member, then EndObject at the same depth. The depth passed is that of the
 * container, whose members are indented one space deeper.
 */
#include "launcher/state_writer.h"

#include <charconv>
#include <cmath>

namespace vesk {

void StateWriter::Indent(int depth) { out_.append(static_cast<size_t>(depth), ' '); }

void StateWriter::BeginObject(int) {
  out_ += '{';
  first_ = true;
}

// Pass `empty` as true only when no Key was written: that gives {} on one line. The finished
// object is itself a value of its parent, so the parent's next key gets a comma.
void StateWriter::EndObject(int depth, bool empty) {
  if (!empty) {
    out_ += '\n';
    Indent(depth);
  }
  out_ += '}';
  first_ = false;
}

// A second key b at depth 0 comes out as a comma, a newline, one space and "b": with a space after
// the colon. A value must follow, as it clears first_ for the next key.
void StateWriter::Key(int depth, std::string_view key) {
  if (!first_) out_ += ',';
  out_ += '\n';
  Indent(depth + 1);
  String(key);
  out_ += ": ";
  first_ = true;
}

namespace {

bool ValidUtf8(std::string_view s) {
  size_t i = 0, n = s.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    // A continuation byte (0x80 to 0xBF), or 0xC0 and 0xC1, which could only begin an overlong
    // form, gives 0 and fails.
    size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    if (len == 0 || c > 0xF4 || i + len > n) return false;
    for (size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    unsigned char c1 = static_cast<unsigned char>(s[i + 1]);
    // These second bytes would make an overlong form (after E0 or F0), a surrogate (after ED) or a
    // code point above U+10FFFF (after F4).
    if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 > 0x9F) || (c == 0xF0 && c1 < 0x90) ||
        (c == 0xF4 && c1 > 0x8F))
      return false;
    i += len;
  }
  return true;
}

}  // namespace

void StateWriter::String(std::string_view s) {
  static const char* hex = "0123456789abcdef";
  if (!ValidUtf8(s)) {
    // The file must always parse: broken text is written with replacement characters.
    out_ += Json(std::string(s)).dump(-1, ' ', false, Json::error_handler_t::replace);
    first_ = false;
    return;
  }
  out_ += '"';
  // Start of the text not yet copied, so plain stretches go out in one append. For a"b, the quote
  // at 1 copies a, sets run to 2 and writes the escape; the append after the loop adds b.
  size_t run = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out_.append(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out_ += "\\\""; break;
      case '\\': out_ += "\\\\"; break;
      case '\b': out_ += "\\b"; break;
      case '\f': out_ += "\\f"; break;
      case '\n': out_ += "\\n"; break;
      case '\r': out_ += "\\r"; break;
      case '\t': out_ += "\\t"; break;
      default:
        out_ += "\\u00";
        out_ += hex[c >> 4];
        out_ += hex[c & 15];
    }
  }
  out_.append(s.data() + run, s.size() - run);
  out_ += '"';
  first_ = false;
}

void StateWriter::Int(int64_t v) {
  // The longest int64 takes 20 characters with its sign, so the conversion cannot run out of room.
  char buf[24];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, p);
  first_ = false;
}

void StateWriter::Bool(bool v) {
  out_ += v ? "true" : "false";
  first_ = false;
}

void StateWriter::Double(double v) {
  if (!std::isfinite(v)) {
    out_ += "null";  // what a JSON dump writes for these
    first_ = false;
    return;
  }
  char buf[32];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
  std::string_view text(buf, static_cast<size_t>(p - buf));
  out_ += text;
  // 3.0 prints as 3 and gets .0, so that it reads back as a float; 0.5 and 1e+30 already show it.
  if (text.find_first_of(".e") == std::string_view::npos) out_ += ".0";
  first_ = false;
}

// A list in the dump's layout: "[]" when empty, else one item a line one level deeper.
template <typename Items, typename WriteItem>
void StateWriter::List(const Items& items, int depth, WriteItem writeItem) {
  if (items.empty()) {
    out_ += "[]";
    first_ = false;
    return;
  }
  out_ += '[';
  bool firstItem = true;
  for (const auto& item : items) {
    if (!firstItem) out_ += ',';
    firstItem = false;
    out_ += '\n';
    Indent(depth + 1);
    writeItem(item);
  }
  out_ += '\n';
  Indent(depth);
  out_ += ']';
  first_ = false;
}

void StateWriter::Points(const std::vector<AutoClickPoint>& points, int depth) {
  List(points, depth, [&](const AutoClickPoint& p) {
    BeginObject(depth + 1);
    Key(depth + 1, "xPct"), Double(p.xPct);
    Key(depth + 1, "yPct"), Double(p.yPct);
    Key(depth + 1, "waitMs"), Int(p.waitMs);
    Key(depth + 1, "button"), String(p.button);
    EndObject(depth + 1, false);
  });
}

void StateWriter::TextList(const std::vector<std::string>& items, int depth) {
  List(items, depth, [&](const std::string& item) { String(item); });
}

template <typename J>
void StateWriter::Value(const J& v, int depth) {
  if (v.is_object()) {
    BeginObject(depth);
    for (auto it = v.begin(); it != v.end(); ++it) {
      Key(depth, it.key());
      Value(*it, depth + 1);
    }
    EndObject(depth, v.empty());
  } else if (v.is_array()) {
    List(v, depth, [&](const J& e) { Value(e, depth + 1); });
  } else if (v.is_string()) {
    String(v.template get_ref<const std::string&>());
  } else if (v.is_boolean()) {
    Bool(v.template get<bool>());
  } else if (v.is_number_integer() && !v.is_number_unsigned()) {
    Int(v.template get<int64_t>());
  } else if (v.is_number_float()) {
    Double(v.template get<double>());
  } else {
    // Null and unsigned integers land here. Int would turn an unsigned value above the int64 range
    // negative.
    out_ += v.dump(-1, ' ', false, J::error_handler_t::replace);
  }
  first_ = false;
}

// The template's body is in this file, so other files can link Value only for the types
// instantiated here.
template void StateWriter::Value<Json>(const Json&, int);
template void StateWriter::Value<SortedJson>(const SortedJson&, int);

}  // namespace vesk
