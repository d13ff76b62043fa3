// The engine's one way of saying that something failed: a value or an error that says what
// failed and where. Operations return Result<T> (or Status when there is no value); only the
// edges — the command line and the window — turn an error into the text the operator reads
// (ErrorText) and into an exit status. Under C++23 this becomes an alias of std::expected.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace mdfs {

struct Error {
  std::string message;     // the operator's text, without any "error," head
  std::int64_t where = -1; // sector, page or file offset the failure concerns; -1 when none
};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(Error error) : v_(std::move(error)) {}

  bool has_value() const { return v_.index() == 0; }
  explicit operator bool() const { return has_value(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

// The result of an operation that gives nothing back but may fail.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Error error) : error_(std::move(error)), failed_(true) {}
  static Status Ok() { return Status(); }

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return error_; }

 private:
  Error error_;
  bool failed_ = false;
};

// The text an operator reads for a failure: the program's failure messages all begin with the
// same "error," head, made here and nowhere else.
inline std::string ErrorText(const Error& e) { return "error," + e.message; }

}  // namespace mdfs
