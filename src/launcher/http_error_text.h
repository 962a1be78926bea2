#pragma once
// What a failed HTTP call came to, in the user's words rather than the library's error names.
#include <string>

#include <httplib.h>

namespace vesk {

// A short Vietnamese phrase for a call that got no answer, e.g. "không kết nối được".
std::string HttpFailureText(httplib::Error error);

}  // namespace vesk
