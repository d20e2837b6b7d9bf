// Errors as values for the capture program: a message, nothing more is needed here.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace vornic_capture {

struct Error {
  std::string message;
};

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) { return std::unexpected(Error{std::move(message)}); }

}  // namespace vornic_capture
