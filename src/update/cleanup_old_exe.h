#pragma once
// Removes what an earlier self-update left beside the executable.
namespace vesk {

void CleanupOldExe();

}  // namespace vesk
