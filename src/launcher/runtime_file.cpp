/*
 * Stores the running launcher's process id, port and token as a small JSON file, reads it back,
 * and deletes it on behalf of the process it names.
 */
#include "launcher/runtime_file.h"

#include <filesystem>

#include "core/file_util.h"
#include "core/json.h"
#include "platform/utf8_path.h"

namespace vesk {

std::string RuntimeFilePath(const std::string& baseDir) {
  return JoinPath(JoinPath(baseDir, "webview_profiles"), RUNTIME_FILE_NAME);
}

// Unreadable text, bad JSON and a non-object come back as errors; the values of the fields are not
// checked here, so callers must judge them.
Result<LauncherRuntimeFile> ReadRuntimeFile(const std::string& path) {
  auto text = ReadFile(path);
  if (!text) return Fail(text.error().message);
  auto j = ParseJson(*text);
  if (!j) return Fail(j.error().message);
  if (!j->is_object()) return Fail("runtime file is not an object");
  LauncherRuntimeFile f;
  f.pid = JsonInt(*j, "pid");
  f.port = static_cast<int>(JsonInt(*j, "port"));
  f.token = JsonString(*j, "token");
  return f;
}

Result<void> WriteRuntimeFile(const std::string& path, const LauncherRuntimeFile& file) {
  Json j = {{"pid", file.pid}, {"port", file.port}, {"token", file.token}};
  return WriteFileAtomic(path, DumpJson(j), 0600);
}

// A file that cannot be read is left in place, since its owner is unknown. A failed removal is
// ignored.
void RemoveRuntimeFileIfOwned(const std::string& path, int64_t pid) {
  auto f = ReadRuntimeFile(path);
  std::error_code ec;
  if (f && f->pid == pid) std::filesystem::remove(Utf8Path(path), ec);
}

}  // namespace vesk
