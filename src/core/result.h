#pragma once
// Errors as values: expected failures travel as Result<T>, never as exceptions.
#include <string>
#include <utility>

#include <tl/expected.hpp>

namespace vesk {

// The message the user or the log sees.
struct Error {
  std::string message;
};

template <typename T>
using Result = tl::expected<T, Error>;

// The value of a Result<void> that succeeded.
inline Result<void> Ok() { return {}; }

inline tl::unexpected<Error> Fail(std::string message) {
  return tl::unexpected<Error>(Error{std::move(message)});
}

}  // namespace vesk
