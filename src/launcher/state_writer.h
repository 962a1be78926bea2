#pragma once
// Direct text output of the queue-state document, in exactly the layout a one-space-indented
// JSON dump gives, without building an intermediate JSON tree (saves run after every change).
#include <string>

#include "launcher/account.h"

namespace vesk {

class StateWriter {
 public:
  explicit StateWriter(std::string& out) : out_(out) {}

  void BeginObject(int depth);
  void EndObject(int depth, bool empty);
  // Writes the separator, newline, indentation and "key": ; the value follows.
  void Key(int depth, std::string_view key);
  void String(std::string_view s);
  void Int(int64_t v);
  void Bool(bool v);
  void Double(double v);
  void TextList(const std::vector<std::string>& items, int depth);
  void Points(const std::vector<AutoClickPoint>& points, int depth);
  // Any JSON value (sorted or ordered) at the given depth.
  template <typename J>
  void Value(const J& v, int depth);

 private:
  void Indent(int depth);
  template <typename Items, typename WriteItem>
  void List(const Items& items, int depth, WriteItem writeItem);
  std::string& out_;
  bool first_ = true;
};

}  // namespace vesk
