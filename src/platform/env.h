#pragma once
// This process's environment.
#include <string>

namespace vesk {

// Sets `name` for this process (getenv sees it) and for the children it starts.
void SetEnv(const std::string& name, const std::string& value);

}  // namespace vesk
