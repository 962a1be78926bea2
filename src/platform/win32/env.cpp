#include "platform/env.h"

#include <cstdlib>

namespace vesk {

// The C runtime's copy (what getenv reads) and the system's block (what children get) both;
// SetEnvironmentVariable alone would leave getenv stale.
void SetEnv(const std::string& name, const std::string& value) { ::_putenv_s(name.c_str(), value.c_str()); }

}  // namespace vesk
