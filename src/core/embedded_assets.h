#pragma once
// Files compiled into the executable: interface files, page bundles, the practice world.
#include <optional>
#include <string_view>
#include <vector>

namespace vesk {

struct EmbeddedFile {
  std::string_view name;  // "ui/index.html", "bot_engine.js", "practice/app.js", ...
  std::string_view data;
};

// Every embedded file, sorted by name. Defined by the generated source.
const std::vector<EmbeddedFile>& AllEmbeddedFiles();

// The embedded file of that name, if any.
std::optional<std::string_view> FindEmbeddedFile(std::string_view name);

}  // namespace vesk
