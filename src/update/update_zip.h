#pragma once
// Reading the program out of an update package: the part both platforms share; each writes the
// bytes to its own kind of file.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "core/result.h"

namespace vesk {

// Takes one chunk of the program's bytes; an error ends the extraction with it.
using ProgramChunkWriter = std::function<Result<void>(const char* data, size_t size)>;

// Finds the entry named `exeName` (in any folder of the package, letters compared without case)
// and hands its bytes to `write` in order, refusing an entry over MAX_UPDATE_BYTES. Answers the
// number of bytes written.
Result<int64_t> ExtractProgramEntry(const std::string& zipPath, const std::string& exeName,
                                    const ProgramChunkWriter& write);

}  // namespace vesk
