/*
 * Parses decimal integers with std::from_chars after trimming blanks and control characters; one
 * template serves both widths, and any failure throws ConvertError quoting the untrimmed text.
 */
#include "core/convert.h"

#include <charconv>

namespace mdfs {

ConvertError::ConvertError(const std::string& text)
    : std::runtime_error("'" + text + "' is not a valid integer value") {}

std::string Trim(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
  return std::string(text.substr(b, e - b));
}

namespace {
template <typename T>
T ParseInteger(std::string_view text) {
  std::string t = Trim(text);
  std::string_view s = t;
  // from_chars takes a leading minus but not a plus, so a plus is stripped here.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  T value{};
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value, 10);
  // Empty text, an out-of-range value or anything after the digits ("12x") all throw.
  if (s.empty() || ec != std::errc() || ptr != s.data() + s.size()) throw ConvertError(std::string(text));
  return value;
}
}  // namespace

std::int32_t StrToInt(std::string_view text) { return ParseInteger<std::int32_t>(text); }
std::int64_t StrToInt64(std::string_view text) { return ParseInteger<std::int64_t>(text); }

}  // namespace mdfs
