// Errors as values: a failed call carries the name of what failed, the errno
// and the path it worked on, so a log line or a test can say exactly what went wrong.
#pragma once

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace bz {

class Error {
 public:
  // A failed system call: `call` names it ("openat2"), `code` is its errno.
  static Error FromSyscall(std::string_view call, int code, std::string_view path = {}) {
    return Error(std::string(call), code, std::string(path));
  }
  // A failure that is no system call's, described by its text alone.
  static Error FromText(std::string text) { return Error(std::move(text), 0, {}); }

  int code() const { return code_; }
  const std::string& call() const { return call_; }
  const std::string& path() const { return path_; }

  // "openat x/y: No such file or directory", or the text of FromText.
  std::string Text() const;

 private:
  Error(std::string call, int code, std::string path)
      : call_(std::move(call)), code_(code), path_(std::move(path)) {}

  std::string call_;
  int code_ = 0;
  std::string path_;
};

template <typename T>
class [[nodiscard]] ErrorOr {
 public:
  ErrorOr(T value) : value_(std::move(value)) {}      // NOLINT(google-explicit-constructor)
  ErrorOr(Error error) : value_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

  bool is_error() const { return std::holds_alternative<Error>(value_); }
  explicit operator bool() const { return !is_error(); }
  T& value() { return std::get<T>(value_); }
  const T& value() const { return std::get<T>(value_); }
  T release_value() { return std::move(std::get<T>(value_)); }
  const Error& error() const { return std::get<Error>(value_); }
  T* operator->() { return &value(); }
  T& operator*() { return value(); }

 private:
  std::variant<T, Error> value_;
};

template <>
class [[nodiscard]] ErrorOr<void> {
 public:
  ErrorOr() = default;
  ErrorOr(Error error) : error_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

  bool is_error() const { return error_.has_value(); }
  explicit operator bool() const { return !is_error(); }
  const Error& error() const { return *error_; }
  void release_value() {}

 private:
  std::optional<Error> error_;
};

}  // namespace bz

// Gives the value of an ErrorOr, or returns its failure from the calling
// function: `UniqueFd file = TRY(sys::OpenAt(folder, name, O_RDONLY));`.
// A statement expression, which gcc and clang both have; `__extension__`
// keeps -Wpedantic quiet about it.
#define TRY(expression)                \
  __extension__({                      \
    auto bz_try_result = (expression); \
    if (bz_try_result.is_error())      \
      return bz_try_result.error();    \
    bz_try_result.release_value();     \
  })
