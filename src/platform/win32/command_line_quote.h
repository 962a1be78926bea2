#pragma once
// One Windows command line from separate arguments, by the rules the C runtime and
// CommandLineToArgvW read it back with: backslashes count only before a quote, so a folder
// ending in "\" inside quotes keeps its closing quote.
#include <string>
#include <vector>

namespace vesk::win32 {

inline void AppendQuoted(std::wstring& line, const std::wstring& arg) {
  if (!line.empty()) line += L' ';
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    if (c == L'"') line.append(slashes * 2 + 1, L'\\');
    else line.append(slashes, L'\\');
    slashes = 0;
    line += c;
  }
  line.append(slashes * 2, L'\\');
  line += L'"';
}

inline std::wstring CommandLine(const std::vector<std::wstring>& args) {
  std::wstring line;
  for (const auto& a : args) AppendQuoted(line, a);
  return line;
}

}  // namespace vesk::win32
