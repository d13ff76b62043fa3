// A small result type: a value or an error that says what failed and where.
// Under C++23 this becomes an alias of std::expected.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace mdfs {

struct Error {
  std::string message;     // the operator's text, or a technical description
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
  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

}  // namespace mdfs
