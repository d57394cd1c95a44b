// Failures are values: every fallible function returns qm::Result<T>.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace qm {

// A failure message with an optional chain of causes. Its display form is the
// message, then each cause after ": ".
class Error {
 public:
  Error() = default;
  explicit Error(std::string message) : message_(std::move(message)) {}
  Error(std::string message, Error cause)
      : message_(std::move(message)), cause_(std::make_shared<const Error>(std::move(cause))) {}

  const std::string& message() const { return message_; }
  const Error* cause() const { return cause_.get(); }

  // The errno value of a failure made by from_errno, else 0. Lets a caller
  // tell a missing file (ENOENT) from other failures before adding context.
  int os_error() const { return os_error_; }

  // "message: cause: cause ..."
  std::string display() const;

  // This failure as the cause of a new one.
  Error context(std::string message) const& { return Error(std::move(message), *this); }
  Error context(std::string message) && { return Error(std::move(message), std::move(*this)); }

  // A failure from an errno value, worded as the operating system words it.
  static Error from_errno(int err);

  friend bool operator==(const Error& a, const Error& b) { return a.display() == b.display(); }

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
  int os_error_ = 0;
};

template <class T>
using Result = std::expected<T, Error>;

// Shorthand for the failing branch: `return qm::fail("text");`.
inline std::unexpected<Error> fail(std::string message) { return std::unexpected<Error>(Error(std::move(message))); }
inline std::unexpected<Error> fail(Error error) { return std::unexpected<Error>(std::move(error)); }

}  // namespace qm
