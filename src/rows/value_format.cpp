/*
 * Turns decoded column values into the text shown for them. AppendValueText first handles values
 * that are off-row or undecoded, then picks a writer by the value's form; FormatColumnValue is the
 * entry from stored bytes, decoding them with DecodeSqlValue before that dispatch. Integers are
 * written from the digit-pair table, and exact fractions have their trailing zeros dropped.
 * Floating-point values are printed in scientific form and then laid out again, and dates come
 * from a day count converted to a civil date. Every writer appends to the caller's string and none
 * clears it.
 */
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

// Powers of ten from 10^0 to 10^19, used as scale divisors; an index outside 0..19 reads past the
// table, so scales that use it must stay in that range.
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

// "00" to "99": two digits written per division.
constexpr char kDigitPairs[] =
    "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243444546474849"
    "5051525354555657585960616263646566676869707172737475767778798081828384858687888990919293949596979899";

// Fills the buffer from its end backwards, two digits per division. For example, 12345 gives the
// pair 45, then 23, then the single digit 1, which reads as "12345". The 24 bytes cover the 20
// digits of the largest 64-bit value.
void AppendUnsigned(std::string& out, std::uint64_t v) {
  char buf[24];
  char* p = buf + sizeof buf;
  const auto put_pair = [&p](std::size_t pair) {
    *--p = kDigitPairs[2 * pair + 1];
    *--p = kDigitPairs[2 * pair];
  };
  while (v >= (1ull << 32)) {
    put_pair(static_cast<std::size_t>(v % 100));
    v /= 100;
  }
  // The rest in 32-bit arithmetic, cheaper to divide.
  auto w = static_cast<std::uint32_t>(v);
  while (w >= 100) {
    put_pair(w % 100);
    w /= 100;
  }
  if (w >= 10) put_pair(w);
  else *--p = static_cast<char>('0' + w);
  out.append(p, static_cast<std::size_t>(buf + sizeof buf - p));
}

// "." and a fraction of `digits` decimals without its trailing zeros (4500 of 4
// decimals gives .45); nothing for a zero fraction.
void AppendFraction(std::string& out, std::uint64_t fraction, int digits) {
  // A zero fraction returns here, which also keeps the zero-stripping loop below from running
  // forever.
  if (!fraction) return;
  while (fraction % 10 == 0) {
    fraction /= 10;
    --digits;
  }
  out.push_back('.');
  char f[20];
  // The fraction must be below 10^digits; positions it does not reach are filled with leading
  // zeros, so 45 at 3 decimals gives .045.
  for (int i = digits - 1; i >= 0; --i) {
    f[i] = static_cast<char>('0' + fraction % 10);
    fraction /= 10;
  }
  out.append(f, static_cast<std::size_t>(digits));
}

// The magnitude of v, also of the most negative value.
std::uint64_t Magnitude(std::int64_t v) {
  // Subtracting in unsigned arithmetic gives the most negative value its magnitude without signed
  // overflow.
  return v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

void AppendSigned(std::string& out, std::int64_t v) {
  if (v < 0) out.push_back('-');
  AppendUnsigned(out, Magnitude(v));
}

// At least two digits.
void AppendTwoDigits(std::string& out, std::int64_t v) {
  if (v >= 0 && v < 100) {
    // Months, days, hours, minutes and seconds: one pair from the table.
    out.append(kDigitPairs + 2 * v, 2);
    return;
  }
  // Values outside 0..99, such as a negative one, fall back to plain signed text with no padding.
  AppendSigned(out, v);
}

void AppendSingleByte(std::string& out, ByteSpan bytes, const CodePageDecoder& decoder) {
  if (bytes.empty()) return;  // an empty value may have no bytes to point at
  // The text ends at the first zero byte, and the decoder only sees the bytes before it.
  const auto* zero = static_cast<const std::uint8_t*>(std::memchr(bytes.data(), 0, bytes.size()));
  if (zero) bytes = bytes.first(static_cast<std::size_t>(zero - bytes.data()));
  decoder.Append(out, bytes);
}

// hh:mm:ss of whole seconds, then "." and the fraction in exactly `digits` digits, as
// SQL Server prints time(n), datetime2(n) and datetimeoffset(n): 5 ms at scale 3 is
// .005, and scale 0 has no fraction at all.
void AppendTimeText(std::string& out, std::uint64_t seconds, std::uint64_t fraction, int digits) {
  // 49500 seconds gives 13, then 45 (2700 / 60), then 00.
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

// Decimal/numeric in at most 15 significant digits.
void AppendDecimal(std::string& out, const SqlValue& v) {
  // A value not held whole writes nothing at all, not even its sign.
  if (!v.whole) return;
  if (v.negative) out.push_back('-');
  const unsigned __int128 m = v.magnitude;
  // decimal(38, s) allows scales up to 38: the divisor is then wider than 64 bits.
  const int scale = std::max(v.scale, 0);
  // Up to 15 digits the value is exact in 15 significant digits: write it straight
  // from the integer (the same text the floating-point route gives, much faster).
  if (scale <= 18 && m < kPow10[15] && (m == 0 || m * 10000 >= kPow10[scale])) {
    const auto mm = static_cast<std::uint64_t>(m);
    const std::uint64_t u = kPow10[scale];
    AppendUnsigned(out, mm / u);
    AppendFraction(out, mm % u, scale);
    return;
  }
  // Scales of 20 and above are beyond the table, so their divisor comes from pow.
  const long double divisor = scale < 20 ? static_cast<long double>(kPow10[scale]) : std::pow(10.0L, scale);
  AppendNumberText(out, static_cast<long double>(m) / divisor);
}

// A time of day in units of 10^-scale s, in hh:mm:ss and `scale` decimals.
void AppendTicksText(std::string& out, std::uint64_t ticks, std::int32_t scale) {
  // The scale must lie in 0..19. For example, 495001234567 ticks at scale 7 gives 49500 s and a
  // fraction of 1234567, written as 13:45:00.1234567.
  const std::uint64_t unit = kPow10[scale];
  AppendTimeText(out, ticks / unit, ticks % unit, scale);
}

void AppendDateTimeOffsetText(std::string& out, const SqlValue& v) {
  // Stored in UTC with the offset beside it; shown as the local time of that offset.
  const std::uint64_t unit = kPow10[v.scale];
  std::int64_t days = v.integer;
  const std::int16_t o = v.offset_minutes;
  // Adding the offset moves the whole seconds by less than a day, so one correction either way is
  // enough. For example, 72000 s UTC with +05:30 (19800 s) gives 91800, which becomes 5400 s
  // (01:30) on the next day.
  std::int64_t s = static_cast<std::int64_t>(v.ticks / unit) + 60 * static_cast<std::int64_t>(o);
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
  AppendTimeText(out, static_cast<std::uint64_t>(s), v.ticks % unit, v.scale);
  out.push_back(' ');
  out.push_back(o >= 0 ? '+' : '-');
  // The sign has already been written, so hours and minutes come from the absolute offset: -330 is
  // written as "-05:30".
  const int a = o >= 0 ? o : -o;
  AppendTwoDigits(out, a / 60);
  out.push_back(':');
  AppendTwoDigits(out, a % 60);
}

std::string ClrPlaceholder(std::int32_t user_type) {
  switch (user_type) {
    // hierarchyid gets no placeholder, because AppendValueText writes its bytes as hex.
    case kHierarchyIdUserType: return {};
    case kGeometryUserType: return "<geometry>";
    case kGeographyUserType: return "<geography>";
    default: return "<CLR type " + std::to_string(user_type) + ">";
  }
}

}  // namespace

std::string ByteToBitText(std::uint8_t byte) {
  std::string s(8, '0');
  // Bit i sets character i, so 0x05 gives "10100000".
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
  // "%.14Le" gives one digit before the point and 14 after, which is 15 significant digits in all.
  // The loop below collects them, skipping the point, and atoi reads the exponent, including a "+"
  // sign.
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
  // Exponents from -4 to 14 use fixed notation. 123.45 has the digits 12345 after zeros are
  // trimmed and the exponent 2, so it is written "123" then ".45". 0.00125 has the exponent -3 and
  // becomes "0." + "00" + "125".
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
  // Any other exponent is written in scientific form: 1.5e20 becomes "1.5E20", and 1e-7 becomes
  // "1E-7".
  out.push_back(digits[0]);
  if (nd > 1) {
    out.push_back('.');
    out.append(digits + 1, static_cast<std::size_t>(nd - 1));
  }
  out.push_back('E');
  out += std::to_string(exp);
}

void AppendIntegerText(std::string& out, std::int64_t value) { AppendSigned(out, value); }

void AppendCurrencyText(std::string& out, std::int64_t v) {
  // The sign and the magnitude are taken separately, so -1234500 gives "-", then 123, then ".45".
  const std::uint64_t a = Magnitude(v);
  if (v < 0) out.push_back('-');
  AppendUnsigned(out, a / 10000);
  AppendFraction(out, a % 10000, 4);
}

void AppendDateText(std::string& out, std::int64_t days) {
  // Civil date from a day count (Howard Hinnant's algorithm), shifted to 0001-01-01.
  std::int64_t z = days - 719162 + 719468;  // 0001-01-01 is day -719162 of the Unix epoch
  // Day 0 of z is 0000-03-01, and an era is 400 years of 146097 days. Negative day counts are
  // floored so that they land in the era before.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t y = yoe + era * 400;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  // Months are counted from March, so January and February (mp 10 and 11) belong to the following
  // year. Example: days 0 gives z 306, mp 10 and d 1, which makes month 1 of year 1, written
  // "0001-01-01".
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
  if (y < 0) {
    out.push_back('-');
    y = -y;
  }
  // Years below 1000 are padded to four digits, so year 1 gets "000".
  if (y < 1000) out.append(y < 10 ? 3 : y < 100 ? 2 : 1, '0');
  AppendSigned(out, y);
  out.push_back('-');
  AppendTwoDigits(out, m);
  out.push_back('-');
  AppendTwoDigits(out, d);
}

std::string UndecodedTypePlaceholder(const ColumnRow& c) {
  // CLR columns are named by their user type; any other type that SqlTypeOf knows is decoded, so
  // it gets no placeholder.
  if (IsSqlType(c.xtype, SqlType::Clr)) return ClrPlaceholder(c.xusertype);
  if (SqlTypeOf(c.xtype)) return {};
  return "<type " + std::to_string(c.xtype) + ">";
}

void AppendValueText(std::string& out, const SqlValue& v) {
  switch (v.state) {
    case SqlValue::State::Value: break;
    case SqlValue::State::OffRow: out += "lobdata"; return;
    case SqlValue::State::Undecoded: out += "<type " + std::to_string(v.type_code) + ">"; return;
  }
  switch (v.form) {
    case SqlForm::Integer:
      AppendSigned(out, v.integer);
      break;
    case SqlForm::Bit:
      out.push_back(v.integer ? '1' : '0');
      break;
    case SqlForm::Real:
      AppendNumberText(out, static_cast<long double>(v.real));
      break;
    case SqlForm::Money:
      // Only money itself is written as currency text; the other money-form types are divided by
      // 10000 as a double and written as number text, so 12345 becomes 1.2345.
      if (IsSqlType(v.type_code, SqlType::Money)) AppendCurrencyText(out, v.integer);
      else AppendNumberText(out, static_cast<long double>(static_cast<double>(v.integer) / 10000.0));
      break;
    case SqlForm::Decimal:
      AppendDecimal(out, v);
      break;
    case SqlForm::Date:
      AppendDateText(out, v.integer);
      break;
    case SqlForm::Time:
      AppendTicksText(out, v.ticks, v.scale);
      break;
    case SqlForm::DateTime2:
      // A datetime2 not held whole writes nothing; datetimeoffset below does the same.
      if (!v.whole) break;
      AppendDateText(out, v.integer);
      out.push_back(' ');
      AppendTicksText(out, v.ticks, v.scale);
      break;
    case SqlForm::DateTimeOffset:
      if (v.whole) AppendDateTimeOffsetText(out, v);
      break;
    case SqlForm::SmallDateTime:
    case SqlForm::DateTime:
      AppendDateText(out, v.integer);
      out.push_back(' ');
      AppendTicksText(out, v.ticks, v.scale);
      break;
    case SqlForm::Guid:
    case SqlForm::Binary:
      AppendHex(out, v.bytes);
      break;
    case SqlForm::CodePageText:
      AppendSingleByte(out, v.bytes, *v.code_page);
      break;
    case SqlForm::UnicodeText:
      AppendUtf16Le(out, v.bytes);
      break;
    case SqlForm::Xml:
      // When the binary XML does not parse, the raw bytes are shown as hex; the XML decoder leaves
      // out unchanged on failure.
      if (!AppendBinaryXmlText(out, v.bytes)) AppendHex(out, v.bytes);
      break;
    case SqlForm::Variant:
      // The decoder of a variant is its code page for char and varchar base values.
      if (!AppendSqlVariantText(out, v.bytes, *v.code_page)) AppendHex(out, v.bytes);
      break;
    case SqlForm::Clr:
      if (v.user_type == kHierarchyIdUserType) AppendHex(out, v.bytes);
      else out += ClrPlaceholder(v.user_type);
      break;
  }
}

void FormatColumnValue(const ColumnRow& column, bool off_row, ByteSpan value, const CodePageDecoder& decoder,
                       std::string& out) {
  AppendValueText(out, DecodeSqlValue(column, value, off_row, decoder));
}

}  // namespace mdfs
