// Errors as values: a message plus the chain of causes below it, outermost first.
#pragma once

#include <any>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace vornic_desktop {

class Error {
 public:
  Error() = default;
  explicit Error(std::string message) { chain_.push_back(std::move(message)); }

  // The error's own message: "{}" in message texts.
  const std::string& message() const;
  // Message followed by its causes joined by ": " — "{:#}" in message texts.
  std::string full() const;
  // The innermost message alone.
  const std::string& root_message() const;
  const std::vector<std::string>& chain() const { return chain_; }

  // Adds a message on top; the current message becomes its cause.
  Error&& context(std::string outer) &&;
  Error& context(std::string outer) &;

  // A typed innermost cause (for example an HTTP failure) that callers can ask for through any context.
  template <class T>
  Error&& with_cause(T cause) && {
    cause_ = std::move(cause);
    return std::move(*this);
  }
  template <class T>
  const T* cause_as() const {
    return std::any_cast<T>(&cause_);
  }

 private:
  std::vector<std::string> chain_;
  std::any cause_;
};

// std::expected with our Error, which the compiler will not let a caller drop unseen: ignoring a returned
// Result is a warning, and a deliberate drop is written `(void)st;`.
template <class T = void>
class [[nodiscard]] Result : public std::expected<T, Error> {
  using Base = std::expected<T, Error>;

 public:
  using Base::Base;
  constexpr Result() = default;
  constexpr Result(Base base) : Base(std::move(base)) {}
};
using Status = Result<void>;

inline std::unexpected<Error> fail(std::string message) { return std::unexpected(Error(std::move(message))); }
template <class... Args>
std::unexpected<Error> failf(fmt::format_string<Args...> f, Args&&... args) {
  return std::unexpected(Error(fmt::format(f, std::forward<Args>(args)...)));
}
inline std::unexpected<Error> fail(Error e) { return std::unexpected(std::move(e)); }

// Adds context to the error of a result, leaving a success as it is.
template <class T>
Result<T> with_context(Result<T> r, std::string_view outer) {
  if (!r) return std::unexpected(std::move(r.error()).context(std::string(outer)));
  return r;
}

// Debug form of a text, "{:?}" in message texts: double-quoted with escapes.
std::string debug_quote(std::string_view text);

}  // namespace vornic_desktop

// TRY(expr): the value of a successful result, or return its error from the enclosing function.
#define TRY(expr)                                                                           \
  ({                                                                                        \
    auto vornic_try_result_ = (expr);                                                       \
    if (!vornic_try_result_) return std::unexpected(std::move(vornic_try_result_).error()); \
    std::move(vornic_try_result_).value();                                                  \
  })

// TRY_CTX(expr, "context"): as TRY, adding a context message to the error.
#define TRY_CTX(expr, ctx)                                                                                            \
  ({                                                                                                                  \
    auto vornic_try_result_ = (expr);                                                                                 \
    if (!vornic_try_result_) return std::unexpected(std::move(vornic_try_result_).error().context(std::string(ctx))); \
    std::move(vornic_try_result_).value();                                                                            \
  })
