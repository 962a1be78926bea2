/*
 * Sets a variable through setenv, replacing any value it already has.
 */
#include "platform/env.h"

#include <cstdlib>

namespace vesk {

void SetEnv(const std::string& name, const std::string& value) { ::setenv(name.c_str(), value.c_str(), 1); }

}  // namespace vesk
