#pragma once
// Whole-file reads and crash-safe writes.
#include <string>
#include <sys/types.h>

#include "core/result.h"

namespace vesk {

// Reads a whole file.
Result<std::string> ReadFile(const std::string& path);

// Replaces `path` atomically: a temporary file of this process in the same folder, flushed,
// renamed over the target, then the folder flushed. A crash leaves the old or the new file.
Result<void> WriteFileAtomic(const std::string& path, std::string_view data, mode_t mode = 0644);

// Removes temporary files WriteFileAtomic left beside `path` when a save was cut short: those
// of processes that are gone, and any older than ten minutes. Returns how many it removed.
int RemoveOrphanTempFiles(const std::string& path);

// Checks that new files can be created in `dir`, by creating and removing a probe file.
Result<void> CheckFolderWritable(const std::string& dir);

// Appends to a file, creating it with `mode` if needed.
Result<void> AppendFile(const std::string& path, std::string_view data, mode_t mode = 0644);

// Creates a folder and its parents (mode 0755). Existing folders are fine.
Result<void> MakeDirs(const std::string& path);

bool FileExists(const std::string& path);

// Joins two path pieces with one "/".
std::string JoinPath(const std::string& a, const std::string& b);

}  // namespace vesk
