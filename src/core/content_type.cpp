/*
 * Picks the content type to send for a file name from its last extension, falling back to a plain
 * byte stream.
 */
#include "core/content_type.h"

#include <map>

namespace vesk {

std::string ContentTypeFor(const std::string& name) {
  static const std::map<std::string, std::string> TYPES = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json; charset=utf-8"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".txt", "text/plain; charset=utf-8"},
      {".wasm", "application/wasm"},
  };
  size_t dot = name.rfind('.');
  // A dot before the last slash belongs to a folder, so "a.b/c" has no extension. Matching is
  // case-sensitive: "x.PNG" gets the fallback.
  if (dot != std::string::npos && name.find('/', dot) == std::string::npos) {
    auto it = TYPES.find(name.substr(dot));
    if (it != TYPES.end()) return it->second;
  }
  return "application/octet-stream";
}

}  // namespace vesk
