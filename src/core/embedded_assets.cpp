/*
 * Finds a compiled-in file by binary search, which relies on the table being sorted by name.
 */
#include "core/embedded_assets.h"

#include <algorithm>

namespace vesk {

std::optional<std::string_view> FindEmbeddedFile(std::string_view name) {
  const auto& files = AllEmbeddedFiles();
  auto it = std::lower_bound(files.begin(), files.end(), name,
                             [](const EmbeddedFile& f, std::string_view n) { return f.name < n; });
  // The search lands on the first name not below the wanted one, which may be another file.
  if (it == files.end() || it->name != name) return std::nullopt;
  return it->data;
}

}  // namespace vesk
