// On Linux the runtime file and its focus call alone keep one launcher per base folder, as
// they always have: the lock is granted to every start.
#include "platform/instance_lock.h"

namespace vesk {

std::unique_ptr<InstanceLock> TryAcquireInstanceLock(const std::string&) {
  return std::make_unique<InstanceLock>();
}

}  // namespace vesk
