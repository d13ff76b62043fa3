#include "catalog/layout_inference.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cctype>
#include <cstring>
#include <limits>
#include <map>

#include "catalog/sql_type.h"
#include "core/bytes.h"

namespace mdfs {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Records beyond this many take no part in splitting the fixed part: the split is
// the same for a sample spread over the table, and its cost grows with the records.
constexpr std::size_t kSplitSample = 400;
// Day counts since 1900-01-01 a datetime of today's data plausibly holds (1900-2099)
// and, for date, since 0001-01-01.
constexpr std::int64_t kDays1900To2100 = 73049;
constexpr std::int64_t kDateDays1900 = 693595;
// Days since 1900-01-01 of 1927: most dates of a date column lie later, while small
// integers read as dates fall before it.
constexpr std::int64_t kModernDays = 10000;
constexpr std::int64_t kDateDays2100 = 767010;

// A record's header parts, each inside the record's bytes or marked absent.
struct RecordShape {
  const Bytes* bytes = nullptr;
  std::size_t f = 0;        // end of the fixed part
  std::size_t n = 0;        // column count
  std::size_t bitmap = 0;   // offset of the null bitmap
  bool bitmap_whole = false;
  std::size_t v = 0;        // variable columns recorded
  std::size_t offsets = 0;  // offset of their end offsets

  bool NullBit(std::size_t k) const {  // 0-based
    if (!bitmap_whole || k >= n) return false;
    return ((*bytes)[bitmap + k / 8] >> (k % 8)) & 1;
  }
  // The i-th variable value (1-based) as far as the record holds it; off_row set
  // when the offset marks a pointer. Absent (nullopt-like: ok false) past v.
  struct Value {
    bool present = false;
    bool off_row = false;
    ByteSpan bytes;
  };
  Value Variable(std::size_t i) const {
    Value out;
    if (i == 0 || i > v) return out;
    const ByteSpan rec(*bytes);
    const std::size_t data_start = offsets + 2 * v;
    if (!InBounds(rec, offsets + 2 * (i - 1), 2)) return out;
    const std::uint16_t entry = le16(rec, offsets + 2 * (i - 1));
    const std::size_t start = i == 1 ? data_start : (le16(rec, offsets + 2 * (i - 2)) & 0x7FFF);
    const std::size_t end = entry & 0x7FFF;
    out.present = true;
    out.off_row = (entry & 0x8000) != 0;
    if (start < end && end <= rec.size()) out.bytes = rec.subspan(start, end - start);
    return out;
  }
};

bool ReadShape(const Bytes& rec, RecordShape& s) {
  const ByteSpan r(rec);
  if (r.size() < 4) return false;
  s.bytes = &rec;
  s.f = le16(r, 2);
  if (s.f < 4 || !InBounds(r, s.f, 2)) return false;
  s.n = le16(r, s.f);
  if (s.n == 0 || s.n > 4096) return false;
  s.bitmap = s.f + 2;
  const std::size_t b = (s.n + 7) / 8;
  s.bitmap_whole = InBounds(r, s.bitmap, b);
  s.v = 0;
  s.offsets = s.bitmap + b + 2;
  if ((r[0] & 0x20) != 0 && InBounds(r, s.bitmap + b, 2)) {
    s.v = le16(r, s.bitmap + b);
    if (s.v > s.n) s.v = 0;
  }
  return true;
}

std::int64_t LittleEndian(const std::uint8_t* p, std::size_t width) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < width; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  if (width < 8 && width > 0 && (v >> (8 * width - 1)) & 1) v |= ~std::uint64_t{0} << (8 * width);
  return static_cast<std::int64_t>(v);
}

bool AllZero(const std::uint8_t* p, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i)
    if (p[i] != 0) return false;
  return true;
}

// Whether every byte is a printable ASCII character: text, whatever else the bytes
// would read as.
bool Printable(const std::uint8_t* p, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i)
    if (p[i] < 0x20 || p[i] >= 0x7F) return false;
  return true;
}

bool TextByte(std::uint8_t c) { return (c >= 0x20 && c != 0x7F) || c == 0x09 || c == 0x0A || c == 0x0D; }

// A UTF-16 code unit of ordinary text: printable Latin, Greek/Cyrillic, Vietnamese,
// CJK and its punctuation, Hangul, full-width forms, and the surrogate halves of
// characters beyond (emoji, rare ideographs).
bool TextUnit(std::uint8_t lo, std::uint8_t hi) {
  const unsigned u = lo | (hi << 8);
  if (u < 0x80) return TextByte(lo);
  // A zero low byte outside the ideographs is an integer's byte more often than text.
  if (lo == 0 && hi < 0x4E) return false;
  return (u >= 0xA0 && u < 0x0530) || (u >= 0x1E00 && u < 0x1F00) || (u >= 0x2000 && u < 0x2070) ||
         (u >= 0xD800 && u < 0xE000) || (u >= 0x3000 && u < 0x3100) ||
         (u >= 0x4E00 && u < 0xA000) || (u >= 0xAC00 && u < 0xD7A4) || (u >= 0xFF00 && u < 0xFFF0);
}

// One way to read a span of the fixed part.
struct Piece {
  SqlType type = SqlType::Binary;
  std::size_t width = 0;
  std::size_t columns = 1;  // bit bytes: the bit columns they hold
  double score = 0;
  std::int32_t precision = 0;
  std::int32_t scale = 0;
  bool ambiguous = false;
};

// The fixed parts of the sample, one row of fixed_end-4 bytes per record.
class FixedMatrix {
 public:
  FixedMatrix(std::vector<const Bytes*> recs, std::size_t width) : recs_(std::move(recs)), width_(width) {}
  std::size_t rows() const { return recs_.size(); }
  const std::uint8_t* at(std::size_t r, std::size_t s) const { return recs_[r]->data() + 4 + s; }
  std::size_t width() const { return width_; }

 private:
  std::vector<const Bytes*> recs_;  // each holds at least 4 + width bytes
  std::size_t width_;
};

// The readings of the span [s, s+w) every sampled record fits.
void NumericPieces(const FixedMatrix& m, std::size_t s, std::size_t w, const InferenceOptions& options,
                   std::vector<Piece>& out) {
  const std::size_t rows = m.rows();
  std::size_t nonzero = 0, low_zero = 0;
  for (std::size_t r = 0; r < rows; ++r) {
    const bool zero = AllZero(m.at(r, s), w);
    nonzero += zero ? 0 : 1;
    low_zero += !zero && *m.at(r, s) == 0 ? 1 : 0;
  }
  // Integers whose low byte is zero while the value is not (256, 4294967296) are
  // rarer than their neighbours' bytes read one byte off.
  // Bytes that are decimal digits in every record are characters of a text: an
  // integer column rarely holds only values whose every byte is 0x30-0x39.
  std::size_t digits = 0;
  for (std::size_t r = 0; r < rows; ++r) {
    bool all = !AllZero(m.at(r, s), w);
    for (std::size_t i = 0; i < w && all; ++i) all = std::isdigit(*(m.at(r, s) + i)) != 0;
    digits += all ? 1 : 0;
  }
  const double digit_text = nonzero > 0 && digits == nonzero ? 0.4 : 0;
  // Integers mostly hold values far below their range: a top byte of zero (or 0xFF
  // for a small negative value) in every record is the shape of a whole column,
  // while a span that starts or ends inside another value has busy top bytes.
  std::size_t small_top = 0;
  for (std::size_t r = 0; r < rows; ++r) {
    const std::uint8_t top = *(m.at(r, s) + w - 1);
    // Eight-byte integers: the top three bytes (values below 2^40).
    bool small = !AllZero(m.at(r, s), w) && (top == 0 || top == 0xFF);
    for (std::size_t i = 2; w == 8 && i <= 3 && small; ++i) small = *(m.at(r, s) + w - i) == top;
    small_top += small ? 1 : 0;
  }
  const double integer = 1.0 - (nonzero > 0 ? 0.3 * static_cast<double>(low_zero) / static_cast<double>(nonzero) : 0) +
                         (nonzero > 0 && w > 1 ? 0.3 * static_cast<double>(small_top) / static_cast<double>(nonzero) : 0) -
                         digit_text;
  auto add = [&](SqlType t, double score, std::size_t cols = 1, std::int32_t prec = 0, std::int32_t scale = 0) {
    Piece p;
    p.type = t;
    p.width = w;
    p.columns = cols;
    // A span that is zero in every record says nothing of its type.
    p.score = nonzero == 0 ? score - 0.1 : score;
    p.precision = prec;
    p.scale = scale;
    out.push_back(p);
  };
  if (w == 1) {
    std::uint8_t all = 0;
    std::size_t letters = 0;
    for (std::size_t r = 0; r < rows; ++r) {
      all |= *m.at(r, s);
      letters += std::isalpha(*m.at(r, s)) ? 1 : 0;
    }
    // Bytes that are all letters are more likely the first character of a text.
    add(SqlType::TinyInt, letters == rows ? 0.8 : 1.0);
    // Bit columns share a byte: m of them use its low m bits.
    for (std::size_t bits = 1; bits <= 8; ++bits)
      if (bits == 8 || (all >> bits) == 0) add(SqlType::Bit, bits == 1 ? 1.1 : 0.95 * static_cast<double>(bits), bits);
    return;
  }
  if (w == 2) add(SqlType::SmallInt, integer);
  if (w == 3 && options.date_types && nonzero > 0) {
    bool ok = true;
    for (std::size_t r = 0; r < rows && ok; ++r) {
      const std::uint8_t* p = m.at(r, s);
      if (AllZero(p, 3)) continue;
      const std::int64_t d = p[0] | (p[1] << 8) | (p[2] << 16);
      ok = d >= kDateDays1900 && d <= kDateDays2100;
    }
    if (ok) add(SqlType::Date, 2.0);
  }
  if (w == 4) {
    add(SqlType::Int, integer);
    std::size_t modern = 0;
    bool ok = nonzero > 0;
    for (std::size_t r = 0; r < rows && ok; ++r) {
      const std::uint8_t* p = m.at(r, s);
      if (AllZero(p, 4)) continue;
      const unsigned minutes = p[0] | (p[1] << 8);
      const unsigned days = p[2] | (p[3] << 8);
      ok = minutes < 1440 && days <= kDays1900To2100;
      modern += days >= kModernDays ? 1 : 0;
    }
    if (ok && modern * 5 >= nonzero * 4) add(SqlType::SmallDateTime, 1.6);
    // real: an exponent near 0 (magnitudes 2^-12 to 2^40) in every record, which
    // small integers (a zero top byte) never show, nor a digit character as the top
    // byte (2^-31 to 2^-13).
    bool real = nonzero > 1;
    std::size_t printable = 0;
    for (std::size_t r = 0; r < rows && real; ++r) {
      const std::uint8_t* p = m.at(r, s);
      if (AllZero(p, 4)) continue;
      const unsigned exponent = ((p[3] & 0x7F) << 1) | (p[2] >> 7);
      real = exponent >= 127 - 12 && exponent <= 127 + 40;
      printable += Printable(p, 4) ? 1 : 0;
    }
    // Characters of a text read as a number, if most of the values are printable.
    if (real && printable * 2 <= nonzero) add(SqlType::Real, 1.3);
  }
  if (w == 8) {
    // Two 4-byte integers read as one: a high half that is small but not zero.
    std::size_t split = 0;
    for (std::size_t r = 0; r < rows; ++r) {
      const std::int64_t high = static_cast<std::int32_t>(LittleEndian(m.at(r, s) + 4, 4));
      split += high > 0 && high < 65536 ? 1 : 0;
    }
    // Money is an eight-byte integer too: two integers read as one fit it no better.
    const double split_penalty = nonzero > 0 && split * 2 >= nonzero ? 0.3 : 0;
    add(SqlType::BigInt, integer - split_penalty);
    bool datetime = nonzero > 0, real = nonzero > 1;
    std::size_t cents = 0, modern = 0, midnight = 0, printable = 0, daytime = 0;
    std::vector<std::int64_t> all_ticks;
    std::int64_t latest = 0;
    for (std::size_t r = 0; r < rows; ++r) {
      const std::uint8_t* p = m.at(r, s);
      if (AllZero(p, 8)) continue;
      const std::int64_t ticks = static_cast<std::uint32_t>(LittleEndian(p, 4));
      const std::int64_t days = static_cast<std::int32_t>(LittleEndian(p + 4, 4));
      if (ticks >= 25920000 || days < -53690 || days > 2958463) datetime = false;
      if (days >= kModernDays && days <= kDays1900To2100) ++modern;
      // A time of day kept in a datetime: day 0, a whole minute.
      if (days == 0 && ticks > 0 && ticks % 18000 == 0) ++modern;
      if (LittleEndian(p, 8) % 100 == 0) ++cents;
      midnight += ticks == 0 ? 1 : 0;
      latest = std::max(latest, ticks);
      daytime += ticks >= 300 * 3600 * 2 ? 1 : 0;
      all_ticks.push_back(ticks);
      const unsigned exponent = ((p[7] & 0x7F) << 4) | (p[6] >> 4);
      if (exponent < 1023 - 40 || exponent > 1023 + 40) real = false;
      printable += Printable(p, 8) ? 1 : 0;
    }
    // Dates alone (midnight) or times spread over the day: two integers read as one
    // datetime give times of the first hour, the first integer's small values. Times
    // past two in the morning in most of many records, nearly all different (a
    // 1-in-170 chance each for bytes that are no time), are enough for dates of any
    // year.
    constexpr std::int64_t kTwoHours = 300 * 3600 * 2;
    const bool times = midnight * 5 >= nonzero * 4 || latest >= kTwoHours;
    std::sort(all_ticks.begin(), all_ticks.end());
    const auto distinct = static_cast<std::size_t>(std::unique(all_ticks.begin(), all_ticks.end()) - all_ticks.begin());
    const bool clock = nonzero >= 8 && daytime * 2 >= nonzero && distinct * 4 >= nonzero * 3;
    if (datetime && ((times && modern * 5 >= nonzero * 4) || clock))
      add(SqlType::DateTime, 2.5);
    // Money holds ten-thousandths: amounts in whole cents end in two zero digits.
    if (nonzero > 0) add(SqlType::Money, (cents * 5 >= nonzero * 4 ? integer + 0.15 : integer - 0.1) - split_penalty);
    if (real && printable * 2 <= nonzero) add(SqlType::Float, 1.5);
  }
  if ((w == 5 || w == 9 || w == 13 || w == 17) && nonzero > 0) {
    // A sign byte (1 positive, 0 negative) before a magnitude below 10^precision,
    // positive more often than not (amounts, with refunds and debits among them),
    // whose top byte is mostly zero: decimals rarely use their whole precision,
    // while the zero bytes of neighbouring integers do not look so.
    bool ok = true;
    std::size_t positive = 0, top_zero = 0;
    const std::uint8_t top_limit = w == 5 ? 0x3B : w == 9 ? 0x8A : w == 13 ? 0x20 : 0x4B;
    for (std::size_t r = 0; r < rows && ok; ++r) {
      const std::uint8_t* p = m.at(r, s);
      if (AllZero(p, w)) continue;
      ok = p[0] <= 1 && p[w - 1] <= top_limit && !AllZero(p + 1, w - 1);
      positive += p[0];
      top_zero += p[w - 1] == 0 ? 1 : 0;
    }
    const std::int32_t precision = w == 5 ? 9 : w == 9 ? 19 : w == 13 ? 28 : 38;
    // The scale is not in the bytes: two decimals is the commonest.
    if (ok && positive * 2 > nonzero && top_zero * 5 >= nonzero * 4) add(SqlType::Decimal, 1.4, 1, precision, 2);
  }
  if (w == 16 && nonzero > 0) {
    std::size_t versioned = 0;
    for (std::size_t r = 0; r < rows; ++r) {
      const std::uint8_t* p = m.at(r, s);
      if (!AllZero(p, 16) && (p[7] >> 4) == 4 && (p[8] & 0xC0) == 0x80) ++versioned;
    }
    // Random bytes throughout (no group with the zero or sign-filled top byte of a
    // small integer) are a GUID of another kind more likely than four integers.
    std::size_t random = 0;
    for (std::size_t r = 0; r < rows; ++r) {
      const std::uint8_t* p = m.at(r, s);
      bool all = !AllZero(p, 16);
      for (std::size_t g = 3; g < 16 && all; g += 4) all = p[g] != 0 && p[g] != 0xFF;
      // Sixteen printable characters are text, not the random bytes of a GUID.
      const bool printable = Printable(p, 16);
      // Two doubles of everyday magnitude (exponent bytes 0x3F-0x41, sign either way).
      auto double_top = [](std::uint8_t t) { return (t & 0x7F) >= 0x3E && (t & 0x7F) <= 0x41; };
      const bool doubles = (AllZero(p, 8) || double_top(p[7])) && (AllZero(p + 8, 8) || double_top(p[15]));
      random += all && !printable && !doubles ? 1 : 0;
    }
    if (versioned * 10 >= nonzero * 9) {
      add(SqlType::UniqueIdentifier, 2.0);
    } else if (nonzero > 1 && random * 10 >= nonzero * 7) {
      add(SqlType::UniqueIdentifier, 1.2);
    }
  }
}

// Whether most records hold two digits, or two letters of the same case, on both
// sides of the boundary before byte b of the fixed part, in characters of `unit`
// bytes (1: single-byte text, 2: UTF-16, whose Latin characters have a zero high
// byte). Not when the character after it is blank in some records while the one
// before it never is: a value that fills its width in every record ends there (a
// code, then an initial left blank at times), a boundary between columns rather
// than one inside a word.
bool SameClassCut(const FixedMatrix& m, std::size_t b, std::size_t unit) {
  if (b < unit || b + unit > m.width()) return false;
  // The Latin character of `unit` bytes at byte i, or 0xFF for any other.
  auto latin = [&](std::size_t r, std::size_t i) -> std::uint8_t {
    const std::uint8_t* p = m.at(r, i);
    return unit == 1 || p[1] == 0 ? p[0] : 0xFF;
  };
  bool blank_before = false, blank_after = false;
  for (std::size_t r = 0; r < m.rows(); ++r) {
    blank_before |= latin(r, b - unit) == ' ';
    blank_after |= latin(r, b) == ' ';
  }
  if (blank_after && !blank_before) return false;
  std::size_t same = 0, seen = 0;
  for (std::size_t r = 0; r < m.rows(); ++r) {
    const std::uint8_t x = latin(r, b - unit), y = latin(r, b);
    if (x == 0 && y == 0) continue;
    ++seen;
    const bool digits = std::isdigit(x) && std::isdigit(y);
    const bool lower = std::islower(x) && std::islower(y);
    const bool upper = std::isupper(x) && std::isupper(y);
    same += digits || lower || upper ? 1 : 0;
  }
  return seen > 0 && same * 5 >= seen * 4;
}

// Text readings of [s, s+w): char when every record holds text bytes there (or
// zeros throughout: NULL), nchar when every record holds UTF-16 text units.
void TextPieces(const FixedMatrix& m, std::size_t s, std::size_t w, bool unicode, std::vector<Piece>& out) {
  if (unicode && w % 2 != 0) return;
  // Padding: values ending in spaces, not all of them with the same number (a
  // space every value has at the same place separates parts of a fixed format).
  bool padded = false, letter = false, blank = true, initials = true;
  std::size_t longest_run = 0, blanks = 0;
  std::size_t punct_ends = 0;
  std::size_t first_run = 0;
  bool runs_vary = false;
  std::size_t starts = 0, values = 0, units = 0, latin_units = 0, ascii_pairs = 0, lettered = 0;
  for (std::size_t r = 0; r < m.rows(); ++r) {
    const std::uint8_t* p = m.at(r, s);
    if (AllZero(p, w)) continue;
    ++values;
    const bool letter_before = letter;
    letter = false;
    if (unicode) {
      // Latin letters and Greek or Cyrillic ones in one value are an integer's bytes.
      bool latin = false, greek = false;
      for (std::size_t i = 0; i < w; i += 2) {
        if (!TextUnit(p[i], p[i + 1])) return;
        const unsigned u = p[i] | (p[i + 1] << 8);
        latin |= u < 0x80 && std::isalnum(p[i]);
        greek |= u >= 0x370 && u < 0x530;
        if (latin && greek) return;
        letter |= p[i + 1] == 0 ? std::isalpha(p[i]) != 0 : (p[i + 1] >= 0x4E && p[i + 1] < 0xA0) || (p[i + 1] >= 0xAC && p[i + 1] < 0xD8);
        ++units;
        latin_units += p[i + 1] == 0 ? 1 : 0;
        ascii_pairs += p[i + 1] >= 0x20 && p[i + 1] < 0x7F && p[i] >= 0x20 && p[i] < 0x7F ? 1 : 0;
      }
      std::size_t run = 0;
      while (run + 2 <= w && p[w - run - 2] == ' ' && p[w - run - 1] == 0) run += 2;
      padded |= run > 0;
      if (values == 1) first_run = run;
      runs_vary |= run != first_run;
      starts += p[1] != 0 || std::isalnum(p[0]) ? 1 : 0;
    } else {
      for (std::size_t i = 0; i < w; ++i) {
        if (!TextByte(p[i])) return;
        letter |= std::isalpha(p[i]) != 0;
      }
      std::size_t run = 0;
      while (run < w && p[w - run - 1] == ' ') ++run;
      padded |= run > 0;
      longest_run = std::max(longest_run, run);
      initials &= std::isupper(p[0]) || p[0] == ' ';
      blanks += p[0] == ' ' ? 1 : 0;
      if (values == 1) first_run = run;
      runs_vary |= run != first_run;
      starts += std::isalnum(p[0]) || p[0] >= 0x80 ? 1 : 0;
      blank &= run == w;
      punct_ends += run < w && std::ispunct(p[w - run - 1]) ? 1 : 0;
    }
    lettered += letter ? 1 : 0;
    letter = letter || letter_before;
  }
  // Text holds letters or digits; a single byte without a letter is a small
  // integer more often.
  // Spaces alone in every record say nothing of where a text starts or ends.
  if (values == 0 || (w <= 2 && lettered * 2 < values) || (!unicode && blank)) return;
  // UTF-16 text shows zero high bytes (Latin letters), or at least no pair of
  // printable ASCII bytes, which is single-byte text.
  if (unicode && latin_units * 4 < units && ascii_pairs > 0) return;
  Piece piece;
  piece.type = unicode ? SqlType::NChar : SqlType::Char;
  piece.width = w;
  // Padding and a first character that is not a space say little of one character.
  // A span ending inside a word (a lowercase letter on both sides of its end) cuts
  // a value in two.
  const bool several = w > (unicode ? 2u : 1u);
  std::size_t cut = 0;
  if (unicode && s + w + 1 < m.width())
    for (std::size_t r = 0; r < m.rows(); ++r) {
      const std::uint8_t* p = m.at(r, s);
      cut += std::islower(p[w - 2]) && std::islower(p[w]) ? 1 : 0;
    }
  // A span starting or ending between two digits, or two letters of the same case,
  // in most records cuts one value in two ("6380" "WA" read as "638" "0W").
  const std::size_t unit = unicode ? 2 : 1;
  if (SameClassCut(m, s, unit) || SameClassCut(m, s + w, unit)) cut = values;
  // The same run of spaces ending every value, with more bytes after it, separates
  // the parts of one value ("408 " "496-7223").
  // So does a punctuation mark ending every value ("408 496-" "7223").
  const bool separator = s + w < m.width() && ((!runs_vary && first_run > 0) || punct_ends == values);
  padded = padded && runs_vary;
  // Two bytes whose padding is never more than the last one are a letter and a
  // one-letter column left blank at times as well as one padded text.
  if (!unicode && w == 2 && longest_run < 2) padded = false;
  // One byte that is a capital letter in some records and blank in others: an
  // initial, a grade or a flag, a one-letter column of its own rather than the end
  // of a code before it (which is never blank).
  const bool initial = !unicode && w == 1 && initials && blanks > 0 && blanks < values;
  // A digit followed by a capital letter at the same place in every value is where
  // one code-like value ends and the next begins ("E001" "S001", "...7223" "CA").
  bool joined = false;
  for (std::size_t i = unit; i + unit < w && !joined; i += unit) {
    bool every = true;
    for (std::size_t r = 0; r < m.rows() && every; ++r) {
      const std::uint8_t* p = m.at(r, s);
      if (AllZero(p, w)) continue;
      every = std::isdigit(p[i - unit]) && std::isupper(p[i]) && (unit == 1 || (p[i - 1] == 0 && p[i + 1] == 0));
    }
    joined = every;
  }
  piece.score = 0.9 + (padded && several ? 0.6 : 0) + (starts == values && several ? 0.3 : 0) + (letter && !several ? 0.2 : 0) + (initial ? 0.3 : 0) +
                (unicode ? 0.3 : 0) - (cut * 4 >= values ? 0.5 : 0) - (joined ? 0.5 : 0) - (separator ? 0.5 : 0);
  out.push_back(piece);
}

// Whether every record holds text bytes (or zeros, for char) at byte s: a char span
// never runs across a byte that is not.
std::vector<bool> TextColumnMask(const FixedMatrix& m, bool unicode) {
  std::vector<bool> ok(m.width(), true);
  for (std::size_t s = 0; s < m.width(); ++s)
    for (std::size_t r = 0; r < m.rows() && ok[s]; ++r) {
      const std::uint8_t c = *m.at(r, s);
      ok[s] = unicode || c == 0 || TextByte(c);
    }
  return ok;
}

// The best cover of the fixed part with exactly `columns` columns: the pieces in
// order. Empty when none exists.
std::vector<Piece> SplitFixedPart(const FixedMatrix& m, std::size_t columns, const InferenceOptions& options) {
  const std::size_t width = m.width();
  constexpr double kNone = -std::numeric_limits<double>::infinity();
  std::vector<std::vector<double>> best(width + 1, std::vector<double>(columns + 1, kNone));
  std::vector<std::vector<std::pair<std::size_t, Piece>>> from(width + 1, std::vector<std::pair<std::size_t, Piece>>(columns + 1));
  best[0][0] = 0;
  const std::vector<bool> text = TextColumnMask(m, false);
  std::vector<Piece> pieces;
  for (std::size_t s = 0; s < width; ++s) {
    bool reachable = false;
    for (std::size_t c = 0; c <= columns; ++c) reachable |= best[s][c] != kNone;
    if (!reachable) continue;
    pieces.clear();
    for (const std::size_t w : {1, 2, 3, 4, 5, 8, 9, 13, 16, 17})
      if (s + w <= width) NumericPieces(m, s, w, options, pieces);
    for (std::size_t e = s + 1; e <= width && e - s <= 8000; ++e) {
      TextPieces(m, s, e - s, true, pieces);
      if (!text[e - 1]) continue;
      TextPieces(m, s, e - s, false, pieces);
    }
    for (std::size_t w = 1; s + w <= width; ++w) {
      if (w > 32 && s + w != width) continue;
      Piece p;
      p.type = SqlType::Binary;
      p.width = w;
      // Bytes no type explains: every record's value there is a guess.
      p.score = -1.0;
      pieces.push_back(p);
    }
    for (const Piece& p : pieces) {
      const std::size_t e = s + p.width;
      for (std::size_t c = 0; c + p.columns <= columns; ++c) {
        if (best[s][c] == kNone) continue;
        const double v = best[s][c] + p.score;
        if (v > best[e][c + p.columns] + 1e-9) {
          best[e][c + p.columns] = v;
          from[e][c + p.columns] = {s, p};
        }
      }
    }
  }
  std::vector<Piece> out;
  if (best[width][columns] == kNone) return out;
  for (std::size_t e = width, c = columns; e > 0;) {
    const auto& [s, p] = from[e][c];
    out.push_back(p);
    c -= p.columns;
    e = s;
  }
  std::reverse(out.begin(), out.end());
  // A piece other readings of its span scored close to is a guess among several.
  std::size_t s = 0;
  for (Piece& p : out) {
    std::vector<Piece> alternatives;
    NumericPieces(m, s, p.width, options, alternatives);
    TextPieces(m, s, p.width, false, alternatives);
    TextPieces(m, s, p.width, true, alternatives);
    for (const Piece& a : alternatives)
      if (a.type != p.type && a.columns == p.columns && a.score >= p.score - 0.2) p.ambiguous = true;
    if (p.type == SqlType::Decimal || p.type == SqlType::Binary) p.ambiguous = true;
    s += p.width;
  }
  return out;
}

// The score below which a piece reads its span against some of its evidence (a
// text cut inside a word or a value, bytes no type explains).
constexpr double kPlainReading = 0.9;

double WeakestScore(const std::vector<Piece>& pieces) {
  double weakest = std::numeric_limits<double>::infinity();
  for (const Piece& p : pieces) weakest = std::min(weakest, p.score);
  return weakest;
}

// Whether the first variable value is present and empty in every record.
bool FirstVariableAlwaysEmpty(const std::vector<RecordShape>& shapes) {
  for (const RecordShape& s : shapes) {
    const RecordShape::Value v = s.Variable(1);
    if (!v.present || v.off_row || !v.bytes.empty()) return false;
  }
  return !shapes.empty();
}

// Off-row values of a column read whole to type it: a few are enough to tell text
// from bytes, and each is looked at no further than its start.
constexpr std::size_t kOffRowValues = 8;
constexpr std::size_t kOffRowBytes = 4096;

// The type of a variable column from the values the records hold for it, and the
// starts of a few of its off-row values when the options can read them. A column
// whose off-row values all keep a 16-byte text pointer is text, ntext or image.
void TypeVariableColumn(const std::vector<RecordShape>& shapes, InferredColumn& col, const InferenceOptions& options) {
  std::size_t values = 0, bytes = 0, ascii = 0, even = 0, units = 0, text_units = 0, zero_high = 0, zero_bytes = 0;
  bool off_row = false;
  std::size_t longest = 0, pointers = 0, text_pointers = 0, read_whole = 0;
  auto count = [&](ByteSpan value, std::size_t whole_size) {
    ++values;
    even += whole_size % 2 == 0 ? 1 : 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
      const std::uint8_t c = value[i];
      ++bytes;
      zero_bytes += c == 0 ? 1 : 0;
      // A byte of a double-byte character (lead 0x81-0xFE) counts as text too.
      if (TextByte(c)) ++ascii;
    }
    for (std::size_t i = 0; i + 1 < value.size(); i += 2) {
      ++units;
      text_units += TextUnit(value[i], value[i + 1]) ? 1 : 0;
      zero_high += value[i + 1] == 0 ? 1 : 0;
    }
  };
  for (const RecordShape& s : shapes) {
    const RecordShape::Value v = s.Variable(static_cast<std::size_t>(col.variable_index));
    if (!v.present) continue;
    if (v.off_row) {
      off_row = true;
      ++pointers;
      // Text, ntext and image keep a text pointer of 16 bytes; the pointers of the
      // (max) types and of values pushed off-row are 24 bytes and more.
      const bool text_pointer = v.bytes.size() == 16;
      text_pointers += text_pointer ? 1 : 0;
      if (options.whole_value && read_whole < kOffRowValues) {
        ++read_whole;
        const std::vector<std::uint8_t> whole = options.whole_value(v.bytes, text_pointer);
        if (!whole.empty()) count(ByteSpan(whole).first(std::min(whole.size(), kOffRowBytes)), whole.size());
      }
      continue;
    }
    if (v.bytes.empty()) continue;
    longest = std::max(longest, v.bytes.size());
    count(v.bytes, v.bytes.size());
  }
  col.variable = true;
  col.length = off_row ? -1 : static_cast<std::int32_t>(std::max<std::size_t>(longest, 1));
  const bool utf16_shape = values > 0 && even == values && text_units * 20 >= units * 19;
  const bool single_byte_text = values > 0 && zero_bytes == 0 && ascii * 20 >= bytes * 19;
  if (utf16_shape && zero_high * 10 >= units) {
    col.type_code = SqlTypeCode(SqlType::NVarChar);
    col.ambiguous = single_byte_text;
  } else if (single_byte_text) {
    col.type_code = SqlTypeCode(SqlType::VarChar);
    col.ambiguous = utf16_shape;
  } else if (utf16_shape) {
    col.type_code = SqlTypeCode(SqlType::NVarChar);
    col.ambiguous = true;
  } else {
    col.type_code = SqlTypeCode(values == 0 ? SqlType::VarChar : SqlType::VarBinary);
    col.ambiguous = true;
  }
  if (col.length > 0 && col.type_code == SqlTypeCode(SqlType::NVarChar)) col.length += col.length % 2;
  if (pointers > 0 && text_pointers == pointers && longest == 0) {
    const auto t = static_cast<SqlType>(col.type_code);
    col.type_code = SqlTypeCode(t == SqlType::NVarChar ? SqlType::NText : t == SqlType::VarBinary ? SqlType::Image : SqlType::Text);
    col.length = 16;
  }
}

// Whether the fixed column's bytes are zero (bit columns: its bit clear) in a record.
bool FixedZero(const RecordShape& s, const InferredColumn& c, std::size_t width) {
  const std::uint8_t* p = s.bytes->data() + c.fixed_offset;
  if (c.type_code == SqlTypeCode(SqlType::Bit)) return ((*p >> c.bit_position) & 1) == 0;
  return AllZero(p, width);
}

// Gives each column its null bitmap bit: the fixed columns keep their order, the
// variable columns theirs, and the merge of the two that best fits the set bits
// is taken (a set bit with a zero fixed column or an empty variable value fits; one
// with a value there does not). Without evidence the fixed columns come first.
void AssignNullBits(const std::vector<RecordShape>& shapes, std::vector<InferredColumn>& fixed,
                    const std::vector<std::size_t>& fixed_widths, std::vector<InferredColumn>& variable,
                    std::size_t n) {
  const std::size_t kf = fixed.size(), kv = variable.size();
  // fit[k][col]: evidence for bit k belonging to the column.
  auto fit = [&](std::size_t bit, bool is_fixed, std::size_t idx) {
    double score = 0;
    for (const RecordShape& s : shapes) {
      if (!s.NullBit(bit)) continue;
      // A NULL fixed column keeps zero bytes, or the stale bytes of a value it held
      // before; a NULL variable column never holds a value.
      if (is_fixed) {
        score += FixedZero(s, fixed[idx], fixed_widths[idx]) ? 1.0 : -0.3;
      } else {
        const RecordShape::Value v = s.Variable(variable[idx].variable_index);
        score += !v.present || (v.bytes.empty() && !v.off_row) ? 1.0 : -5.0;
      }
    }
    return score;
  };
  constexpr double kNone = -std::numeric_limits<double>::infinity();
  std::vector<std::vector<double>> best(kf + 1, std::vector<double>(kv + 1, kNone));
  std::vector<std::vector<bool>> took_fixed(kf + 1, std::vector<bool>(kv + 1, false));
  best[0][0] = 0;
  for (std::size_t i = 0; i <= kf; ++i)
    for (std::size_t j = 0; j <= kv; ++j) {
      if (i == 0 && j == 0) continue;
      const std::size_t bit = i + j - 1;
      double via_fixed = kNone, via_var = kNone;
      if (i > 0 && best[i - 1][j] != kNone) via_fixed = best[i - 1][j] + fit(bit, true, i - 1);
      if (j > 0 && best[i][j - 1] != kNone) via_var = best[i][j - 1] + fit(bit, false, j - 1);
      // Ties give the later bit to the variable column, which puts the fixed columns first.
      took_fixed[i][j] = via_fixed > via_var;
      best[i][j] = std::max(via_fixed, via_var);
    }
  for (std::size_t i = kf, j = kv; i + j > 0;) {
    const auto bit = static_cast<std::int32_t>(i + j);
    if (took_fixed[i][j]) {
      fixed[--i].null_bit = bit;
    } else {
      variable[--j].null_bit = bit;
    }
  }
  (void)n;
}

std::int32_t FixedWidthOf(SqlType t) {
  switch (t) {
    case SqlType::TinyInt: case SqlType::Bit: return 1;
    case SqlType::SmallInt: return 2;
    case SqlType::Date: return 3;
    case SqlType::Int: case SqlType::SmallDateTime: case SqlType::Real: case SqlType::SmallMoney: return 4;
    case SqlType::BigInt: case SqlType::DateTime: case SqlType::Money: case SqlType::Float: return 8;
    case SqlType::UniqueIdentifier: return 16;
    default: return 0;
  }
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::string DoubleByteCodePageOf(std::span<const ByteSpan> values) {
  std::size_t pairs = 0, high_trail = 0, ascii_trail = 0, lone = 0;
  for (const ByteSpan v : values)
    for (std::size_t i = 0; i < v.size(); ++i) {
      const std::uint8_t c = v[i];
      if (c < 0x81 || c == 0xFF) {
        lone += c >= 0x80 ? 1 : 0;
        continue;
      }
      const std::uint8_t t = i + 1 < v.size() ? v[i + 1] : 0;
      if (t < 0x40 || t == 0x7F || t == 0xFF) {
        ++lone;
        continue;
      }
      ++pairs;
      (t >= 0x80 ? high_trail : ascii_trail) += 1;
      ++i;
    }
  // Chinese text is mostly pairs of high bytes; Latin text in a single-byte code page
  // has lone accented letters, whose next byte is an ASCII letter.
  if (pairs < 2 || lone * 10 > pairs || high_trail * 2 < pairs) return {};
  // Big5 puts about four in ten of its trail bytes in 0x40-0x7E; GBK's common
  // characters (the GB2312 range) never do.
  return ascii_trail * 10 >= pairs ? "CP950" : "CP936";
}

Result<InferredLayout> InferLayout(std::span<const std::vector<std::uint8_t>> records, const InferenceOptions& options) {
  std::vector<RecordShape> shapes;
  shapes.reserve(records.size());
  for (const Bytes& r : records) {
    RecordShape s;
    if (ReadShape(r, s)) shapes.push_back(s);
  }
  if (shapes.empty()) return Error{"没有可读的记录", 0};
  InferredLayout layout;
  layout.records_seen = static_cast<std::int64_t>(shapes.size());
  // The column count of the newest records, and the fixed width most of them carry.
  std::size_t n = 0;
  for (const RecordShape& s : shapes) n = std::max(n, s.n);
  std::map<std::size_t, std::size_t> widths;
  for (const RecordShape& s : shapes)
    if (s.n == n) ++widths[s.f];
  std::size_t f = 4, most = 0;
  for (const auto& [width, count] : widths)
    if (count > most) f = width, most = count;
  std::size_t v = 0;
  std::vector<RecordShape> same;
  for (const RecordShape& s : shapes)
    if (s.n == n && s.f == f) {
      v = std::max(v, s.v);
      same.push_back(s);
    }
  layout.column_count = static_cast<std::int32_t>(n);
  layout.fixed_end = static_cast<std::int32_t>(f);
  layout.variable_columns = static_cast<std::int32_t>(v);

  // The fixed part, split over a sample spread across the records.
  std::vector<const Bytes*> sample;
  const std::size_t step = std::max<std::size_t>(1, same.size() / kSplitSample);
  for (std::size_t i = 0; i < same.size(); i += step) sample.push_back(same[i].bytes);
  const FixedMatrix matrix(sample, f - 4);
  const std::size_t fixed_columns = n - v;
  std::vector<InferredColumn> fixed;
  std::vector<std::size_t> fixed_widths;
  std::vector<Piece> pieces = SplitFixedPart(matrix, fixed_columns, options);
  // The uniquifier of a clustered index on keys that repeat is the first variable
  // value, empty while the key is unique. Some records leave it out of their column
  // count (those of a 2005 file do): one fixed column more than the count says.
  // That reading is taken when the count as given forces some span to be read
  // against its evidence while one column more reads every span plainly.
  bool uniquifier_uncounted = false;
  if (v > 0 && fixed_columns + 1 <= f - 4 && FirstVariableAlwaysEmpty(same)) {
    std::vector<Piece> wider = SplitFixedPart(matrix, fixed_columns + 1, options);
    if (!wider.empty() && (pieces.empty() || WeakestScore(pieces) < kPlainReading) &&
        WeakestScore(wider) >= kPlainReading) {
      pieces = std::move(wider);
      uniquifier_uncounted = true;
    }
  }
  // A variable column NULL in every record takes no place in the variable count
  // (trailing NULL values are left out of it, and rows written before the column
  // was added never hold it): one fixed column fewer than the count says, and a
  // variable column more, never present. That reading is taken when the count as
  // given forces some span to be read against its evidence while one column fewer
  // reads every span plainly.
  std::size_t absent_variable = 0;
  if (!uniquifier_uncounted && fixed_columns >= 2 && !pieces.empty() && WeakestScore(pieces) <= kPlainReading) {
    std::vector<Piece> fewer = SplitFixedPart(matrix, fixed_columns - 1, options);
    if (!fewer.empty() && WeakestScore(fewer) > kPlainReading) {
      pieces = std::move(fewer);
      absent_variable = 1;
    }
  }
  if (pieces.empty() && f > 4) {
    // No cover with that many columns: the part as one binary value.
    Piece p;
    p.width = f - 4;
    p.ambiguous = true;
    pieces.push_back(p);
  }
  std::size_t offset = 4;
  for (const Piece& p : pieces) {
    for (std::size_t b = 0; b < p.columns; ++b) {
      InferredColumn c;
      c.type_code = SqlTypeCode(p.type);
      c.length = static_cast<std::int32_t>(p.width);
      c.precision = p.precision;
      c.scale = p.scale;
      c.fixed_offset = static_cast<std::int32_t>(offset);
      c.bit_position = static_cast<std::int32_t>(b);
      c.ambiguous = p.ambiguous;
      fixed.push_back(c);
      fixed_widths.push_back(p.width);
    }
    offset += p.width;
  }
  std::vector<InferredColumn> variable(v + absent_variable);
  for (std::size_t i = 0; i < variable.size(); ++i) {
    variable[i].variable_index = static_cast<std::int32_t>(i + 1);
    TypeVariableColumn(same, variable[i], options);
  }
  // An uncounted uniquifier is no column of the table and has no null bit.
  if (uniquifier_uncounted) variable.erase(variable.begin());
  AssignNullBits(same, fixed, fixed_widths, variable, n);
  // The code page of single-byte text columns, from the bytes every record holds.
  auto text_code_page = [&](InferredColumn& c, std::size_t width) {
    std::vector<ByteSpan> values;
    for (const RecordShape& s : same) {
      if (c.variable) {
        const RecordShape::Value v = s.Variable(static_cast<std::size_t>(c.variable_index));
        if (!v.off_row && !v.bytes.empty()) values.push_back(v.bytes);
      } else {
        values.push_back(ByteSpan(*s.bytes).subspan(static_cast<std::size_t>(c.fixed_offset), width));
      }
    }
    c.code_page = DoubleByteCodePageOf(values);
  };
  for (std::size_t i = 0; i < fixed.size(); ++i)
    if (fixed[i].type_code == SqlTypeCode(SqlType::Char)) text_code_page(fixed[i], fixed_widths[i]);
  for (InferredColumn& c : variable)
    if (c.type_code == SqlTypeCode(SqlType::VarChar)) text_code_page(c, 0);
  // A table keeps its text in one code page. When its variable text is double-byte
  // Chinese, a fixed span read as UTF-16 only through units whose two bytes are both
  // above 0x80 (no Latin letter, no common ideograph with a low byte below it) is
  // that code page's characters: a lead and a trail byte each.
  std::string table_code_page;
  for (const InferredColumn& c : variable)
    if (!c.code_page.empty()) table_code_page = c.code_page;
  for (std::size_t i = 0; i < fixed.size() && !table_code_page.empty(); ++i) {
    InferredColumn& c = fixed[i];
    if (c.type_code != SqlTypeCode(SqlType::NChar)) continue;
    bool high = true;
    for (const RecordShape& s : same) {
      const std::uint8_t* p = s.bytes->data() + c.fixed_offset;
      if (AllZero(p, fixed_widths[i])) continue;
      for (std::size_t k = 0; k < fixed_widths[i] && high; ++k) high = p[k] >= 0x81 && p[k] != 0xFF;
    }
    if (!high) continue;
    c.type_code = SqlTypeCode(SqlType::Char);
    c.code_page = table_code_page;
    c.ambiguous = true;
  }
  layout.columns = fixed;
  layout.columns.insert(layout.columns.end(), variable.begin(), variable.end());
  std::stable_sort(layout.columns.begin(), layout.columns.end(),
                   [](const InferredColumn& a, const InferredColumn& b) { return a.null_bit < b.null_bit; });
  return layout;
}

TableSchema SchemaOfLayout(const InferredLayout& layout) {
  TableSchema schema;
  std::int32_t id = 0;
  for (const InferredColumn& c : layout.columns) {
    ColumnRow row;
    ++id;
    row.name = "col" + std::to_string(id);
    row.id = id;
    row.colid = id;
    row.number = id;
    row.xtype = c.type_code;
    row.xusertype = c.type_code;
    row.length = c.length;
    row.xprec = c.precision;
    row.xscale = c.scale;
    row.xoffset = c.variable ? -c.variable_index : c.fixed_offset;
    row.offset = row.xoffset;
    row.bitpos = c.bit_position;
    row.colorder = c.null_bit;
    schema.push_back(row);
  }
  return schema;
}

std::string InferredTypeName(const InferredColumn& c) {
  const SqlTypeInfo* info = SqlTypeOf(c.type_code);
  std::string name = info ? info->name : "type " + std::to_string(c.type_code);
  const auto t = static_cast<SqlType>(c.type_code);
  if (t == SqlType::Decimal || t == SqlType::Numeric)
    return name + "(" + std::to_string(c.precision) + "," + std::to_string(c.scale) + ")";
  if (t == SqlType::Char || t == SqlType::Binary || t == SqlType::VarChar || t == SqlType::VarBinary)
    return name + "(" + (c.length < 0 ? std::string("max") : std::to_string(c.length)) + ")";
  if (t == SqlType::NChar || t == SqlType::NVarChar)
    return name + "(" + (c.length < 0 ? std::string("max") : std::to_string(c.length / 2)) + ")";
  return name;
}

Status OverrideColumnType(InferredColumn& column, std::string_view type_text) {
  std::string text = Lower(type_text);
  std::string base = text;
  std::vector<std::int32_t> args;
  bool max = false;
  if (const std::size_t open = text.find('('); open != std::string::npos) {
    if (text.back() != ')') return Error{"未知的类型: " + std::string(type_text), 0};
    base = text.substr(0, open);
    std::string inner = text.substr(open + 1, text.size() - open - 2);
    std::size_t pos = 0;
    while (pos <= inner.size()) {
      const std::size_t comma = std::min(inner.find(',', pos), inner.size());
      const std::string part = inner.substr(pos, comma - pos);
      if (part == "max") {
        max = true;
      } else {
        std::int32_t value = 0;
        const auto [p, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
        if (ec != std::errc() || p != part.data() + part.size()) return Error{"未知的类型: " + std::string(type_text), 0};
        args.push_back(value);
      }
      pos = comma + 1;
    }
  }
  const SqlTypeInfo* info = nullptr;
  for (std::int32_t code = 0; code < 256 && !info; ++code)
    if (const SqlTypeInfo* i = SqlTypeOf(code); i && base == i->name) info = i;
  if (!info) return Error{"未知的类型: " + std::string(type_text), 0};
  const Error misfit{"类型" + std::string(type_text) + "与列的存储方式或宽度(" + std::to_string(column.length) + "字节)不符", 0};
  const SqlType t = info->type;
  const bool variable = info->storage == SqlStorage::Variable;
  if (variable != column.variable)
    return misfit;
  InferredColumn c = column;
  c.type_code = SqlTypeCode(t);
  c.ambiguous = false;
  if (variable) {
    if (max) c.length = -1;
    column = c;
    return Status::Ok();
  }
  const std::int32_t width = column.length;
  std::int32_t need = FixedWidthOf(t);
  if (t == SqlType::Decimal || t == SqlType::Numeric) {
    const std::int32_t by_width = width == 5 ? 9 : width == 9 ? 19 : width == 13 ? 28 : width == 17 ? 38 : 0;
    c.precision = !args.empty() ? args[0] : by_width;
    c.scale = args.size() > 1 ? args[1] : 0;
    need = c.precision <= 9 ? 5 : c.precision <= 19 ? 9 : c.precision <= 28 ? 13 : 17;
    if (c.scale < 0 || c.scale > c.precision) return misfit;
  } else if (t == SqlType::Char || t == SqlType::Binary || t == SqlType::NChar) {
    need = args.empty() ? width : (t == SqlType::NChar ? 2 * args[0] : args[0]);
  } else if (t == SqlType::Time || t == SqlType::DateTime2 || t == SqlType::DateTimeOffset) {
    // The fractional digits follow from the width: 3 bytes up to 2 digits, 4 up to 4, 5 up to 7.
    const std::int32_t extra = t == SqlType::Time ? 0 : t == SqlType::DateTime2 ? 3 : 5;
    const std::int32_t time_bytes = width - extra;
    if (time_bytes < 3 || time_bytes > 5) return misfit;
    c.scale = args.empty() ? (time_bytes == 3 ? 2 : time_bytes == 4 ? 4 : 7) : args[0];
    need = width;
  }
  if (t == SqlType::Bit) {
    if (column.type_code != SqlTypeCode(SqlType::Bit) && width != 1)
      return misfit;
    need = width;
  } else if (column.type_code == SqlTypeCode(SqlType::Bit)) {
    return misfit;
  }
  if (need != width)
    return misfit;
  column = c;
  return Status::Ok();
}

}  // namespace mdfs
