// Text to integer conversion of grid cells and edit fields.
//
// Grids and edits hold decimal texts that later operations turn back into numbers.
// A text that is not an integer raises ConvertError, which ends the operator's
// current action with its message (the window and the command line show it).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace mdfs {

class ConvertError : public std::runtime_error {
 public:
  explicit ConvertError(const std::string& text);
};

// Decimal text (surrounding blanks allowed, optional sign) to a 32-bit integer;
// throws ConvertError naming the text otherwise, also when the value does not fit.
std::int32_t StrToInt(std::string_view text);
std::int64_t StrToInt64(std::string_view text);

// Leading and trailing blanks and control characters removed.
std::string Trim(std::string_view text);

}  // namespace mdfs
