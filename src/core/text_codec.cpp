/*
 * Converts bytes to text: hex literals, single code points to UTF-8, and UTF-16LE to UTF-8.
 * AppendUtf16Le stops at the first zero unit, while AppendWholeUtf16Le keeps zero units. Both go
 * through AppendUtf16Units, which makes room once and decodes runs of ASCII four units at a time.
 * It then pairs surrogates and finally trims the string to the bytes written. Utf16LeToUtf8 wraps
 * the stopping form into a fresh string.
 */
#include "core/text_codec.h"

#include <bit>
#include <cstring>

namespace mdfs {

void AppendHex(std::string& out, ByteSpan bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const std::size_t start = out.size();
  // Room for "0x" plus two digits per byte is made once and filled through p: 3 bytes give 8
  // characters, and an empty span gives just "0x".
  out.resize(start + 2 + 2 * bytes.size());
  char* p = out.data() + start;
  *p++ = '0';
  *p++ = 'x';
  for (std::uint8_t b : bytes) {
    *p++ = kDigits[b >> 4];
    *p++ = kDigits[b & 15];
  }
}

void AppendUtf8(std::string& out, char32_t cp) {
  // The byte count follows the code point range; U+00E9, for example, becomes 0xC3 0xA9.
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

namespace {
// Writes the UTF-8 bytes of one code point at p; the end of what was written.
char* PutUtf8(char* p, char32_t cp) {
  // Uses the same ranges as AppendUtf8, but writes into room the caller has already made instead
  // of growing a string.
  if (cp < 0x80) {
    *p++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *p++ = static_cast<char>(0xC0 | (cp >> 6));
    *p++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *p++ = static_cast<char>(0xE0 | (cp >> 12));
    *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *p++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *p++ = static_cast<char>(0xF0 | (cp >> 18));
    *p++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *p++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return p;
}

void AppendUtf16Units(std::string& out, ByteSpan bytes, bool stop_at_zero) {
  // An odd trailing byte is dropped by this division.
  const std::size_t units = bytes.size() / 2;
  // A unit gives at most 3 bytes of UTF-8, a surrogate pair 4 for its 2 units: the
  // text is written into room made once, then cut to what was written.
  const std::size_t start = out.size();
  out.resize(start + 3 * units);
  char* const first = out.data() + start;
  char* p = first;
  for (std::size_t i = 0; i < units; ++i) {
    // Four ASCII units (none zero) at a time: the run of plain letters most text is.
    while (std::endian::native == std::endian::little && i + 4 <= units) {
      std::uint64_t x;
      std::memcpy(&x, bytes.data() + 2 * i, 8);
      constexpr std::uint64_t kUnitOnes = 0x0001000100010001ull;
      // The first mask is nonzero when any unit is 0x80 or more. With every lane below 0x80,
      // subtracting 1 per lane sets bit 15 only in a lane that was zero. So units 'A','B',0,'C'
      // leave the fast path and go one at a time, where stop_at_zero decides.
      if ((x & 0xFF80FF80FF80FF80ull) != 0 || ((x - kUnitOnes) & ~x & 0x8000800080008000ull) != 0) break;
      // Each lane is below 0x80 here, so its low byte is the whole UTF-8 character.
      p[0] = static_cast<char>(x);
      p[1] = static_cast<char>(x >> 16);
      p[2] = static_cast<char>(x >> 32);
      p[3] = static_cast<char>(x >> 48);
      p += 4;
      i += 4;
    }
    // The fast path may have consumed the last units.
    if (i >= units) break;
    char32_t u = static_cast<char32_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    if (u == 0 && stop_at_zero) break;
    if (u < 0x80) {
      *p++ = static_cast<char>(u);
      continue;
    }
    if (u >= 0xD800 && u < 0xDC00) {
      // A high surrogate in the last unit gets lo = 0 and so becomes U+FFFD; D83D DE00 gives
      // 0x10000 + 0xF400 + 0x200 = U+1F600.
      const char32_t lo = i + 1 < units ? static_cast<char32_t>(bytes[2 * i + 2] | (bytes[2 * i + 3] << 8)) : 0;
      if (lo >= 0xDC00 && lo < 0xE000) {
        p = PutUtf8(p, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
        // Steps over the low unit just consumed.
        ++i;
        continue;
      }
      u = 0xFFFD;
    } else if (u >= 0xDC00 && u < 0xE000) {
      u = 0xFFFD;
    }
    p = PutUtf8(p, u);
  }
  // Shrinks the string from the worst-case size to what was actually written.
  out.resize(start + static_cast<std::size_t>(p - first));
}
}  // namespace

void AppendUtf16Le(std::string& out, ByteSpan bytes) { AppendUtf16Units(out, bytes, true); }
void AppendWholeUtf16Le(std::string& out, ByteSpan bytes) { AppendUtf16Units(out, bytes, false); }

std::string Utf16LeToUtf8(ByteSpan bytes) {
  std::string out;
  // One byte per input byte covers ASCII text, which needs one byte per two.
  out.reserve(bytes.size());
  AppendUtf16Le(out, bytes);
  return out;
}

}  // namespace mdfs
