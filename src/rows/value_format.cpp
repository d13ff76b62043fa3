#include "rows/value_format.h"

#include "core/text_codec.h"
#include "rows/sql_variant.h"
#include "rows/xml_binary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace mdfs {

namespace {

constexpr std::int64_t kDays0001To1900 = 693595;  // 0001-01-01 .. 1900-01-01

constexpr std::uint64_t kPow10[20] = {1ull,
                                      10ull,
                                      100ull,
                                      1000ull,
                                      10000ull,
                                      100000ull,
                                      1000000ull,
                                      10000000ull,
                                      100000000ull,
                                      1000000000ull,
                                      10000000000ull,
                                      100000000000ull,
                                      1000000000000ull,
                                      10000000000000ull,
                                      100000000000000ull,
                                      1000000000000000ull,
                                      10000000000000000ull,
                                      100000000000000000ull,
                                      1000000000000000000ull,
                                      10000000000000000000ull};

void AppendUnsigned(std::string& out, std::uint64_t v) {
  char buf[24];
  char* p = buf + sizeof buf;
  do {
    *--p = static_cast<char>('0' + static_cast<int>(v % 10));
    v /= 10;
  } while (v);
  out.append(p, static_cast<std::size_t>(buf + sizeof buf - p));
}

// "." and a fraction of `digits` decimals without its trailing zeros (4500 of 4
// decimals gives .45); nothing for a zero fraction.
void AppendFraction(std::string& out, std::uint64_t fraction, int digits) {
  if (!fraction) return;
  while (fraction % 10 == 0) {
    fraction /= 10;
    --digits;
  }
  out.push_back('.');
  char f[20];
  for (int i = digits - 1; i >= 0; --i) {
    f[i] = static_cast<char>('0' + fraction % 10);
    fraction /= 10;
  }
  out.append(f, static_cast<std::size_t>(digits));
}

// The magnitude of v, also of the most negative value.
std::uint64_t Magnitude(std::int64_t v) {
  return v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

void AppendSigned(std::string& out, std::int64_t v) {
  if (v < 0) out.push_back('-');
  AppendUnsigned(out, Magnitude(v));
}

// At least two digits.
void AppendTwoDigits(std::string& out, std::int64_t v) {
  if (v >= 0 && v < 10) out.push_back('0');
  AppendSigned(out, v);
}

std::uint64_t UnsignedLe(ByteSpan bytes, std::size_t count) {
  std::uint64_t v = 0;
  count = std::min({count, bytes.size(), std::size_t{8}});
  for (std::size_t i = 0; i < count; ++i) v |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
  return v;
}

void AppendSingleByte(std::string& out, ByteSpan bytes, const CodePageDecoder& decoder) {
  const auto* zero = static_cast<const std::uint8_t*>(std::memchr(bytes.data(), 0, bytes.size()));
  if (zero) bytes = bytes.first(static_cast<std::size_t>(zero - bytes.data()));
  decoder.Append(out, bytes);
}

int ClampScale(std::int32_t scale) { return std::clamp(scale, 0, 18); }

// hh:mm:ss of whole seconds, then "." and the fraction in exactly `digits` digits, as
// SQL Server prints time(n), datetime2(n) and datetimeoffset(n): 5 ms at scale 3 is
// .005, and scale 0 has no fraction at all.
void AppendTimeText(std::string& out, std::uint64_t seconds, std::uint64_t fraction, int digits) {
  AppendTwoDigits(out, static_cast<std::int64_t>(seconds / 3600));
  out.push_back(':');
  AppendTwoDigits(out, static_cast<std::int64_t>((seconds % 3600) / 60));
  out.push_back(':');
  AppendTwoDigits(out, static_cast<std::int64_t>(seconds % 60));
  if (digits <= 0) return;
  out.push_back('.');
  char f[20];
  for (int i = digits - 1; i >= 0; --i) {
    f[i] = static_cast<char>('0' + fraction % 10);
    fraction /= 10;
  }
  out.append(f, static_cast<std::size_t>(digits));
}

struct TimeValue {
  std::uint64_t seconds = 0;
  std::uint64_t fraction = 0;
  int digits = 0;  // the column's scale: how many fraction digits are shown
};

TimeValue ReadTime(ByteSpan bytes, std::size_t count, std::int32_t scale) {
  const std::uint64_t t = UnsignedLe(bytes, count);
  const int digits = std::min(ClampScale(scale), 7);
  const std::uint64_t u = kPow10[digits];
  return {t / u, t % u, digits};
}

// Decimal/numeric: sign byte (0 negative) then an unsigned little-endian magnitude.
void AppendDecimal(std::string& out, ByteSpan bytes, std::int32_t scale_in) {
  if (bytes.empty()) return;
  if (bytes[0] == 0) out.push_back('-');
  unsigned __int128 m = 0;
  const std::size_t n = std::min<std::size_t>(bytes.size() - 1, 16);
  for (std::size_t i = 0; i < n; ++i) m |= static_cast<unsigned __int128>(bytes[1 + i]) << (8 * i);
  // decimal(38, s) allows scales up to 38: the divisor is then wider than 64 bits.
  const int scale = std::max(scale_in, 0);
  // Up to 15 digits the value is exact in 15 significant digits: write it straight
  // from the integer (the same text the floating-point route gives, much faster).
  if (scale <= 18 && m < kPow10[15] && (m == 0 || m * 10000 >= kPow10[scale])) {
    const auto mm = static_cast<std::uint64_t>(m);
    const std::uint64_t u = kPow10[scale];
    AppendUnsigned(out, mm / u);
    AppendFraction(out, mm % u, scale);
    return;
  }
  const long double divisor = scale < 20 ? static_cast<long double>(kPow10[scale]) : std::pow(10.0L, scale);
  AppendNumberText(out, static_cast<long double>(m) / divisor);
}

}  // namespace

std::string ByteToBitText(std::uint8_t byte) {
  std::string s(8, '0');
  for (int i = 0; i < 8; ++i)
    if (byte & (1u << i)) s[static_cast<std::size_t>(i)] = '1';
  return s;
}

void AppendNumberText(std::string& out, long double x) {
  if (std::isnan(x)) {
    out += "NAN";
    return;
  }
  if (std::isinf(x)) {
    out += x < 0 ? "-INF" : "INF";
    return;
  }
  if (x == 0) {
    out.push_back('0');
    return;
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.14Le", x);
  const char* p = buf;
  if (*p == '-') {
    out.push_back('-');
    ++p;
  }
  char digits[16];
  int nd = 0;
  for (; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9' && nd < 15) digits[nd++] = *p;
  const int exp = *p == 'e' ? std::atoi(p + 1) : 0;
  while (nd > 1 && digits[nd - 1] == '0') --nd;
  if (exp >= -4 && exp < 15) {
    if (exp >= 0) {
      for (int i = 0; i <= exp; ++i) out.push_back(i < nd ? digits[i] : '0');
      if (nd > exp + 1) {
        out.push_back('.');
        out.append(digits + exp + 1, static_cast<std::size_t>(nd - exp - 1));
      }
    } else {
      out += "0.";
      out.append(static_cast<std::size_t>(-exp - 1), '0');
      out.append(digits, static_cast<std::size_t>(nd));
    }
    return;
  }
  out.push_back(digits[0]);
  if (nd > 1) {
    out.push_back('.');
    out.append(digits + 1, static_cast<std::size_t>(nd - 1));
  }
  out.push_back('E');
  out += std::to_string(exp);
}

void AppendCurrencyText(std::string& out, std::int64_t v) {
  const std::uint64_t a = Magnitude(v);
  if (v < 0) out.push_back('-');
  AppendUnsigned(out, a / 10000);
  AppendFraction(out, a % 10000, 4);
}

void AppendDateText(std::string& out, std::int64_t days) {
  // Civil date from a day count (Howard Hinnant's algorithm), shifted to 0001-01-01.
  std::int64_t z = days - 719162 + 719468;  // 0001-01-01 is day -719162 of the Unix epoch
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t y = yoe + era * 400;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
  if (y < 0) {
    out.push_back('-');
    y = -y;
  }
  if (y < 1000) out.append(y < 10 ? 3 : y < 100 ? 2 : 1, '0');
  AppendSigned(out, y);
  out.push_back('-');
  AppendTwoDigits(out, m);
  out.push_back('-');
  AppendTwoDigits(out, d);
}

std::string UndecodedTypePlaceholder(const ColumnRow& c) {
  if (c.xtype == 240) {
    switch (c.xusertype) {
      case 128: return {};
      case 129: return "<geometry>";
      case 130: return "<geography>";
      default: return "<CLR type " + std::to_string(c.xusertype) + ">";
    }
  }
  if (IsVariableLengthType(c.xtype) || IsFixedLengthType(c.xtype)) return {};
  return "<type " + std::to_string(c.xtype) + ">";
}

bool IsVariableLengthType(std::int32_t t) {
  switch (t) {
    case 34: case 35: case 98: case 99: case 165: case 167: case 231: case 240: case 241: return true;
    default: return false;
  }
}

bool IsFixedLengthType(std::int32_t t) {
  switch (t) {
    case 36: case 40: case 41: case 42: case 43: case 48: case 52: case 56: case 58: case 59: case 60:
    case 61: case 62: case 104: case 106: case 108: case 122: case 127: case 173: case 175: case 189:
    case 239:
      return true;
    default:
      return false;
  }
}

int FormatColumnValue(const ColumnRow& c, std::uint32_t n, bool off_row, ByteSpan value,
                      const CodePageDecoder& decoder, std::string& out) {
  const std::size_t L = c.length > 0 ? static_cast<std::size_t>(c.length) : 0;
  auto fixed = [&](std::size_t count) { return value.first(std::min(count, value.size())); };
  auto var = [&]() { return value.first(std::min<std::size_t>(n, value.size())); };
  switch (c.xtype) {
    case 34: case 165:
      if (off_row) out += "lobdata";
      else AppendHex(out, var());
      break;
    case 35: case 167:
      if (off_row) out += "lobdata";
      else AppendSingleByte(out, var(), decoder);
      break;
    case 99: case 231:
      if (off_row) out += "lobdata";
      else AppendUtf16Le(out, var());
      break;
    case 36: case 173: case 189:
      AppendHex(out, fixed(L));
      break;
    case 175:
      AppendSingleByte(out, fixed(L), decoder);
      break;
    case 239:
      AppendUtf16Le(out, fixed(L));
      break;
    case 48:
      AppendSigned(out, le8(value, 0));
      break;
    case 52:
      AppendSigned(out, les16(value, 0));
      break;
    case 56:
      AppendSigned(out, les32(value, 0));
      break;
    case 127:
      AppendSigned(out, les64(value, 0));
      break;
    case 104: {
      const std::int32_t b = c.bitpos;
      out.push_back(b >= 0 && b < 8 && ((le8(value, 0) >> b) & 1) ? '1' : '0');
      break;
    }
    case 59: {
      float f;
      const std::uint32_t bits = le32(value, 0);
      std::memcpy(&f, &bits, 4);
      AppendNumberText(out, static_cast<long double>(f));
      break;
    }
    case 62: {
      double d;
      const std::uint64_t bits = le64(value, 0);
      std::memcpy(&d, &bits, 8);
      AppendNumberText(out, static_cast<long double>(d));
      break;
    }
    case 122:
      AppendNumberText(out, static_cast<long double>(static_cast<double>(les32(value, 0)) / 10000.0));
      break;
    case 60:
      AppendCurrencyText(out, les64(value, 0));
      break;
    case 106: case 108:
      AppendDecimal(out, fixed(L), c.xscale);
      break;
    case 40:
      AppendDateText(out, static_cast<std::int64_t>(UnsignedLe(value, 3)));
      break;
    case 41: {
      const TimeValue t = ReadTime(value, L, c.xscale);
      AppendTimeText(out, t.seconds, t.fraction, t.digits);
      break;
    }
    case 42: {
      if (L < 3) break;
      const ByteSpan v = fixed(L);
      if (v.size() < L) break;
      AppendDateText(out, static_cast<std::int64_t>(UnsignedLe(v.subspan(L - 3), 3)));
      out.push_back(' ');
      const TimeValue t = ReadTime(v, L - 3, c.xscale);
      AppendTimeText(out, t.seconds, t.fraction, t.digits);
      break;
    }
    case 43: {
      if (L < 5) break;
      const ByteSpan v = fixed(L);
      if (v.size() < L) break;
      const TimeValue t = ReadTime(v, L - 5, c.xscale);
      std::int64_t days = static_cast<std::int64_t>(UnsignedLe(v.subspan(L - 5), 3));
      const std::int16_t o = les16(v, L - 2);
      std::int64_t s = static_cast<std::int64_t>(t.seconds) + 60 * static_cast<std::int64_t>(o);
      if (s >= 86400) {
        s -= 86400;
        ++days;
      }
      if (s < 0) {
        s += 86400;
        --days;
      }
      AppendDateText(out, days);
      out.push_back(' ');
      AppendTimeText(out, static_cast<std::uint64_t>(s), t.fraction, t.digits);
      out.push_back(' ');
      out.push_back(o >= 0 ? '+' : '-');
      const int a = o >= 0 ? o : -o;
      AppendTwoDigits(out, a / 60);
      out.push_back(':');
      AppendTwoDigits(out, a % 60);
      break;
    }
    case 58: {
      const std::uint16_t minutes = le16(value, 0);
      AppendDateText(out, kDays0001To1900 + le16(value, 2));
      out.push_back(' ');
      AppendTwoDigits(out, minutes / 60);
      out.push_back(':');
      AppendTwoDigits(out, minutes % 60);
      out += ":00";
      break;
    }
    case 61: {
      // Ticks of 1/300 s since midnight, shown as SQL Server shows them: milliseconds
      // rounded to .000, .003 or .007, always three digits.
      const std::uint64_t ms = (static_cast<std::uint64_t>(le32(value, 0)) * 10 + 1) / 3;
      AppendDateText(out, kDays0001To1900 + les32(value, 4) + static_cast<std::int64_t>(ms / 86400000));
      out.push_back(' ');
      AppendTimeText(out, (ms % 86400000) / 1000, ms % 1000, 3);
      break;
    }
    case 240:
      if (c.xusertype == 128) AppendHex(out, var());
      else out += UndecodedTypePlaceholder(c);
      break;
    case 241:
      if (off_row) out += "lobdata";
      else if (!AppendBinaryXmlText(out, var())) AppendHex(out, var());
      break;
    case 98:
      if (!AppendSqlVariantText(out, var(), decoder)) AppendHex(out, var());
      break;
    default:
      out += UndecodedTypePlaceholder(c);
      break;
  }
  return 0;
}

}  // namespace mdfs
