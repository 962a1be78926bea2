#pragma once
// One launcher per base folder. The runtime file and the focus call find a launcher that is
// already serving; this lock also covers two launchers started at the same instant, before
// either has written that file. The operating system drops it when the process ends.
#include <memory>
#include <string>

namespace vesk {

class InstanceLock {
 public:
  virtual ~InstanceLock() = default;
};

// Takes the lock of `baseDir` (the same folder however it is spelled) without waiting; none when
// another launcher of that folder holds it.
std::unique_ptr<InstanceLock> TryAcquireInstanceLock(const std::string& baseDir);

}  // namespace vesk
