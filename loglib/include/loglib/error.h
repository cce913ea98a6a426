// Errors as values: a message, the errno where there is one, and the cause
// it wraps, so that a caller can ask "is this a does-not-exist error"
// without parsing text.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace loglib {

class Error {
 public:
  Error() = default;
  explicit Error(std::string message, int errnoValue = 0) : message_(std::move(message)), errno_(errnoValue) {}
  // Wraps `cause`: the message is `context` followed by ": " and the cause's
  // message; errnoValue() and is() see through to the cause.
  static Error wrap(std::string_view context, Error cause);
  // From a failed system call: "<what>: <strerror(errnum)>".
  static Error fromErrno(std::string_view what, int errnum);

  [[nodiscard]] const std::string& message() const noexcept { return message_; }
  // The errno of this error or of the innermost cause that has one; 0 if none.
  [[nodiscard]] int errnoValue() const noexcept;
  [[nodiscard]] const Error* cause() const noexcept { return cause_.get(); }
  // Whether this error or any cause carries `errnum` (ENOENT, EACCES, ...).
  [[nodiscard]] bool is(int errnum) const noexcept;

 private:
  std::string message_;
  int errno_ = 0;
  std::shared_ptr<const Error> cause_;
};

template <typename T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

[[nodiscard]] inline std::unexpected<Error> fail(std::string message, int errnoValue = 0) {
  return std::unexpected<Error>(Error(std::move(message), errnoValue));
}

}  // namespace loglib
