#pragma once
// Content types of the files the program serves.
#include <string>

namespace vesk {

// The content type for a file name by its extension; "application/octet-stream" if unknown.
std::string ContentTypeFor(const std::string& name);

}  // namespace vesk
