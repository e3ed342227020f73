#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace fq {

/// What kind of failure an error is, so that callers can ask "is this not-found?"
/// through any number of wrapping layers.
enum class ErrorKind {
  kGeneric,
  kNotFound,          ///< the store has no row with that key ("sql: no rows in result set")
  kNotExist,          ///< the file system has no entry at that path (ENOENT)
  kDeadlineExceeded,  ///< the command deadline passed
};

/// An error value: a message and an optional cause that stays reachable.
/// Wrapping builds the message "context: cause" and keeps the cause for inspection.
class Error {
 public:
  explicit Error(std::string message, ErrorKind kind = ErrorKind::kGeneric, int sys_errno = 0)
      : message_(std::move(message)), kind_(kind), errno_(sys_errno) {}

  /// "context: cause", keeping the cause reachable.
  static Error Wrap(const std::string& context, Error cause) {
    std::string message = context + ": " + cause.message();
    return WithCause(std::move(message), std::move(cause));
  }
  /// An error with a message of its own whose cause stays reachable (Go's %w anywhere
  /// in the text, not only at the end).
  static Error WithCause(std::string message, Error cause) {
    Error e(std::move(message));
    e.cause_ = std::make_shared<Error>(std::move(cause));
    return e;
  }

  const std::string& message() const { return message_; }
  const Error* cause() const { return cause_.get(); }
  ErrorKind kind() const { return kind_; }
  int sys_errno() const { return errno_; }

  /// True when this error or any error in its cause chain has the given kind.
  bool Is(ErrorKind kind) const {
    for (const Error* e = this; e != nullptr; e = e->cause()) {
      if (e->kind_ == kind) return true;
    }
    return false;
  }
  /// True when this error or any cause carries the given errno value.
  bool HasErrno(int value) const {
    for (const Error* e = this; e != nullptr; e = e->cause()) {
      if (e->errno_ == value) return true;
    }
    return false;
  }

 private:
  std::string message_;
  ErrorKind kind_;
  int errno_;
  std::shared_ptr<const Error> cause_;
};

/// The lower-case text of an errno value ("no such file or directory").
std::string ErrnoReason(int err);
/// An error built from errno in the style "op path: reason" (lower case reason).
Error SysError(const std::string& op, const std::string& path, int err);
/// An error built from errno with a message of the caller's choosing plus the reason.
Error ErrnoError(const std::string& what, int err);

/// A value or an error. Construct from either; check with ok().
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}      // NOLINT(google-explicit-constructor)
  Result(Error error) : v_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return std::holds_alternative<T>(v_); }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<T>(v_); }
  const T& value() const& { return std::get<T>(v_); }
  T&& value() && { return std::get<T>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const Error& error() const& { return std::get<Error>(v_); }
  Error&& error() && { return std::get<Error>(std::move(v_)); }

 private:
  std::variant<T, Error> v_;
};

/// Success or an error.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : e_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return !e_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Error& error() const& { return *e_; }
  Error&& error() && { return std::move(*e_); }

 private:
  std::optional<Error> e_;
};

using Status = Result<void>;

inline Status Ok() {
  return Status();
}

}  // namespace fq

#define FQ_CONCAT_INNER(a, b) a##b
#define FQ_CONCAT(a, b) FQ_CONCAT_INNER(a, b)

/// Returns the error of a Status or Result expression from the enclosing function.
#define FQ_TRY(expr)                                                    \
  do {                                                                  \
    auto&& fq_try_result_ = (expr);                                     \
    if (!fq_try_result_.ok()) return std::move(fq_try_result_).error(); \
  } while (0)

/// Declares `lhs` from a Result expression, or returns its error.
#define FQ_ASSIGN_OR_RETURN(lhs, expr) \
  FQ_ASSIGN_OR_RETURN_IMPL(FQ_CONCAT(fq_result_, __LINE__), lhs, expr)
#define FQ_ASSIGN_OR_RETURN_IMPL(tmp, lhs, expr) \
  auto tmp = (expr);                             \
  if (!tmp.ok()) return std::move(tmp).error();  \
  lhs = std::move(tmp).value()
