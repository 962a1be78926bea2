#pragma once
// An exclusive lock on one account's browser profile, held for a worker's whole life, so that two
// workers never share a profile. The operating system drops it when the process ends, however.
#include <memory>
#include <string>

#include "core/result.h"

namespace vesk {

class ProfileLock {
 public:
  virtual ~ProfileLock() = default;
};

// Takes the lock file at `path` without waiting; an error when another process holds it.
Result<std::unique_ptr<ProfileLock>> AcquireProfileLock(const std::string& path);

}  // namespace vesk
