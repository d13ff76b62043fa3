// Text decoding: UTF-16LE (wide text in pages) and the single-byte/multi-byte code
// page of the database's varchar data, both to UTF-8 for display and files.
#pragma once

#include <string>
#include <string_view>

#include "core/bytes.h"

namespace mdfs {

// Appends UTF-16LE code units as UTF-8, up to the first zero code unit. Unpaired
// surrogates become U+FFFD. An odd trailing byte is ignored.
void AppendUtf16Le(std::string& out, ByteSpan bytes);
// The same over every code unit: a zero unit is kept as U+0000 (exported values keep
// every character they hold).
void AppendWholeUtf16Le(std::string& out, ByteSpan bytes);
// The same into a new string.
std::string Utf16LeToUtf8(ByteSpan bytes);

// Appends the UTF-8 form of one code point.
void AppendUtf8(std::string& out, char32_t cp);

// Appends binary data as a hex literal: "0x" and two upper-case digits per byte.
void AppendHex(std::string& out, ByteSpan bytes);
// The bytes of a string that holds binary data.
inline ByteSpan BytesOf(const std::string& s) {
  return ByteSpan(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

}  // namespace mdfs
