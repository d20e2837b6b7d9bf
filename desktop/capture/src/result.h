// Errors as values for the capture program: a message, nothing more is needed here.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace vornic_capture {

struct Error {
  std::string message;
};

// std::expected with our Error, which the compiler will not let a caller drop unseen: ignoring a returned
// Result is a warning, and a deliberate drop is written `(void)r;`.
template <class T = void>
class [[nodiscard]] Result : public std::expected<T, Error> {
  using Base = std::expected<T, Error>;

 public:
  using Base::Base;
  constexpr Result() = default;
  constexpr Result(Base base) : Base(std::move(base)) {}
};

inline std::unexpected<Error> fail(std::string message) { return std::unexpected(Error{std::move(message)}); }

}  // namespace vornic_capture
