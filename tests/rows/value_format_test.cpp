/*
 * Checks the text FormatColumnValue makes from a column's stored bytes for each type code, and how
 * CodePageDecoder picks the code page for single-byte text. Format turns a Case into a ColumnRow
 * and formats one value. Le, Cat, FloatBytes and Decimal build the stored bytes little-endian, so
 * expected values can be written as numbers. ByteToBitText is checked on its own.
 */
#include "rows/value_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace mdfs {
namespace {

// One value to format: type code, declared length, stored bytes and expected text. A zero
// xusertype means the same as xtype, and off_row marks a value kept outside the row.
struct Case {
  std::int32_t xtype;
  std::int32_t length;
  std::vector<std::uint8_t> bytes;
  std::string text;
  std::int32_t xscale = 0;
  bool off_row = false;
  std::int32_t bitpos = 0;
  std::int32_t xusertype = 0;
};

// Sets the column fields the cases vary and appends the formatted value to an empty string.
std::string Format(const Case& c, const CodePageDecoder& decoder) {
  ColumnRow col;
  col.xtype = c.xtype;
  col.length = c.length;
  col.xscale = c.xscale;
  col.bitpos = c.bitpos;
  col.xusertype = c.xusertype ? c.xusertype : c.xtype;
  std::string out;
  FormatColumnValue(col, c.off_row, c.bytes, decoder, out);
  return out;
}

// The low n bytes of v, lowest first: Le(0x0102, 2) is {0x02, 0x01}.
std::vector<std::uint8_t> Le(std::uint64_t v, int n) {
  std::vector<std::uint8_t> b;
  for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return b;
}
std::vector<std::uint8_t> Cat(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// Copies the float's bits into an integer so Le can lay them out lowest byte first.
std::vector<std::uint8_t> FloatBytes(float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, 4);
  return Le(u, 4);
}
std::vector<std::uint8_t> DoubleBytes(double d) {
  std::uint64_t u;
  std::memcpy(&u, &d, 8);
  return Le(u, 8);
}
// A sign byte, then an 8-byte magnitude. The cases show sign 1 as positive and 0 as negative, with
// the decimal point placed by xscale.
std::vector<std::uint8_t> Decimal(std::uint8_t sign, std::uint64_t magnitude) { return Cat({sign}, Le(magnitude, 8)); }

// Worked values from the cases: money is an integer in ten-thousandths, so 1234500 gives 123.45,
// with trailing zeros dropped. A double prints with 15 significant digits and switches to E
// notation below 0.0001 and from 1E15 up, so 0.0001 stays but 0.00001 is 1E-5. datetime keeps
// ticks of 1/300 s in its low four bytes and days from 1900-01-01 in the high four. So 2 ticks,
// 6.67 ms, shows as .007, and 25919999 ticks on day -1 is 1899-12-31 23:59:59.997.
TEST(FormatColumnValue, EveryTypeOfTheTypeTable) {
  const std::vector<std::uint8_t> abc = {'a', 'b', 'c'};
  // Binary-like types print their bytes in stored order as uppercase hex after 0x, so the 8-byte
  // Le value prints reversed. char stops at a zero byte but keeps trailing spaces. datetimeoffset
  // stores UTC time in units of 10^-scale s and ends with a signed offset in minutes: 23:30:00.5
  // plus 60 minutes rolls into 2010-01-01. In sql_variant, the bytes after the version hold the
  // base type's properties, such as precision 5 and scale 2, before the decimal's sign and
  // magnitude 0x3039.
  const std::vector<Case> cases = {
      // text and binary
      {167, 50, abc, "abc"},
      {167, 50, abc, "lobdata", 0, true},
      {35, 16, abc, "lobdata", 0, true},
      {175, 5, {'a', 'b', ' ', ' ', ' '}, "ab   "},
      {175, 5, {'a', 0, 'c', ' ', ' '}, "a"},
      {167, 20, {0xD6, 0xD0, 0xCE, 0xC4}, "中文"},  // CP936
      {231, 20, {'h', 0, 'i', 0, 0, 0, 'x', 0}, "hi"},
      {239, 4, {0x2D, 0x4E, 0x87, 0x65}, "中文"},
      {99, 16, {'a', 0}, "lobdata", 0, true},
      {173, 4, {1, 2, 3, 4}, "0x01020304"},
      {165, 8000, {0x00, 0xFF, 0x1A}, "0x00FF1A"},
      {165, 8000, {1}, "lobdata", 0, true},
      {34, 16, {0xAB}, "0xAB"},
      {189, 8, Le(0x0102030405060708ull, 8), "0x0807060504030201"},
      {36, 16, Cat(Le(0x1122334455667788ull, 8), Le(0xFFEEDDCCBBAA0099ull, 8)), "0x88776655443322119900AABBCCDDEEFF"},
      // integers
      {48, 1, {255}, "255"},
      {52, 2, {0xFF, 0xFF}, "-1"},
      {56, 4, Le(0x80000000u, 4), "-2147483648"},
      {127, 8, Le(0x8000000000000000ull, 8), "-9223372036854775808"},
      // bit
      {104, 1, {0x08}, "1", 0, false, 3},
      {104, 1, {0x08}, "0", 0, false, 2},
      // floating point and money
      {59, 4, FloatBytes(0.1f), "0.100000001490116"},
      {62, 8, DoubleBytes(0.1), "0.1"},
      {62, 8, DoubleBytes(1e20), "1E20"},
      {62, 8, DoubleBytes(0.0000015), "1.5E-6"},
      {62, 8, DoubleBytes(0.0001), "0.0001"},
      {62, 8, DoubleBytes(0.00001), "1E-5"},
      {62, 8, DoubleBytes(-123456789012345.0), "-123456789012345"},
      {62, 8, DoubleBytes(1234567890123456.0), "1.23456789012346E15"},
      {62, 8, DoubleBytes(2.0 / 3.0), "0.666666666666667"},
      {60, 8, Le(1234500, 8), "123.45"},
      {60, 8, Le(1000000, 8), "100"},
      {60, 8, Le(static_cast<std::uint64_t>(-1), 8), "-0.0001"},
      {60, 8, Le(0x8000000000000000ull, 8), "-922337203685477.5808"},
      {122, 4, Le(12345, 4), "1.2345"},
      // decimal and numeric
      {106, 9, Decimal(1, 12345), "123.45", 2},
      {106, 9, Decimal(0, 12345), "-123.45", 2},
      {108, 9, Decimal(0, 0), "-0", 2},
      {106, 9, Decimal(1, 1050), "10.5", 2},
      {106, 9, Decimal(1, 5), "0.0005", 4},
      {106, 9, Decimal(1, 5), "5E-5", 5},
      {106, 9, Decimal(1, 1234567890123456789ull), "1.23456789012346E18", 0},
      {106, 17, Cat(Decimal(1, 0), Le(1, 8)), "1.84467440737096E19", 0},  // magnitude 2^64: wider than 64 bits
      {108, 17, Cat(Decimal(1, 15000000000000000000ull), Le(0, 8)), "1.5", 19},  // numeric(38,19)
      {106, 17, Cat(Decimal(0, 12345), Le(0, 8)), "-1.2345E-16", 20},
      // dates and times
      {40, 3, {0, 0, 0}, "0001-01-01"},
      {40, 3, Le(733771, 3), "2009-12-31"},
      // time(n), datetime2(n): exactly n fraction digits, leading zeros kept, none at scale 0
      {41, 5, Le(450000000, 5), "00:00:45.0000000", 7},
      {41, 5, Le(432000500000ull, 5), "12:00:00.0500000", 7},
      {41, 3, Le(1005, 3), "00:00:01.005", 3},
      {41, 3, Le(3661, 3), "01:01:01", 0},
      {41, 4, Le(43200 * 100 + 5, 4), "12:00:00.05", 2},
      {42, 6, Cat(Le(1, 3), Le(733771, 3)), "2009-12-31 00:00:00.1", 1},
      {42, 8, Cat(Le(1, 5), Le(733771, 3)), "2009-12-31 00:00:00.0000001", 7},
      // datetime: three digits of milliseconds, rounded to the 1/300 s ticks as SQL Server shows them
      {61, 8, Le(0, 8), "1900-01-01 00:00:00.000"},
      {61, 8, Le(1, 8), "1900-01-01 00:00:00.003"},
      {61, 8, Le(2, 8), "1900-01-01 00:00:00.007"},
      {61, 8, Le(3, 8), "1900-01-01 00:00:00.010"},
      {61, 8, Le(27, 8), "1900-01-01 00:00:00.090"},
      {61, 8, Le(299, 8), "1900-01-01 00:00:00.997"},
      {61, 8, Cat(Le(25919999, 4), Le(static_cast<std::uint32_t>(-1), 4)), "1899-12-31 23:59:59.997"},
      {58, 4, Cat(Le(61, 2), Le(0, 2)), "1900-01-01 01:01:00"},
      // datetimeoffset: UTC 2009-12-31 23:30:00.5 shown at +01:00 and at -01:30
      {43, 9, Cat(Cat(Le(84600 * 10 + 5, 4), Le(733771, 3)), Le(60, 2)), "2010-01-01 00:30:00.5 +01:00", 1},
      {43, 9, Cat(Cat(Le(1800 * 10, 4), Le(733771, 3)), Le(static_cast<std::uint16_t>(-90), 2)),
       "2009-12-30 23:00:00.0 -01:30", 1},
      {43, 9, Cat(Cat(Le(5, 4), Le(733771, 3)), Le(0, 2)), "2009-12-31 00:00:00.005 +00:00", 3},
      // CLR types and codes outside the table
      {240, 892, {0x58}, "0x58", 0, false, 0, 128},
      // types not decoded: a placeholder that names the type
      {240, -1, {0x58}, "<geometry>", 0, false, 0, 129},
      {240, -1, {0xE6, 0x10}, "<geography>", 0, false, 0, 130},
      {240, -1, {0x58}, "<CLR type 257>", 0, false, 0, 257},
      {244, -1, {0x58}, "<type 244>"},
      // sql_variant: base type, version, the base type's properties, the value
      {98, 8016, {56, 1, 42, 0, 0, 0}, "42"},
      {98, 8016, {231, 1, 20, 0, 0x09, 0x04, 0xD0, 0x00, 0x34, 'a', 0, 'b', 0}, "ab"},
      {98, 8016, {106, 1, 5, 2, 1, 0x39, 0x30, 0, 0}, "123.45"},
      {98, 8016, {0xF0, 1}, "0xF001"},
      // xml: binary form to text; a token not understood gives hex
      {241, -1, {0xDF, 0xFF, 1, 0xB0, 4, 0xF0, 1, 'a', 0, 0xEF, 0, 0, 1, 0xF8, 1, 0x11, 2, 'x', 0, '<', 0, 0xF7},
       "<a>x&lt;</a>"},
      {241, -1, {0xDF, 0xFF, 1, 0xB0, 4, 0xF0, 1, 'a', 0, 0xEF, 0, 0, 1, 0xF8, 1, 0xF6, 1, 0x11, 1, '1', 0, 0xF5, 0xF7},
       "<a a=\"1\"></a>"},
      {241, -1, {0xDF, 0xFF, 1, 0xB0, 4, 0x42}, "0xDFFF01B00442"},
      {241, -1, {0xDF, 0xFF, 1, 0xB0, 4, 0xF0, 1, 'a', 0, 0xEF, 0, 0, 1, 0xF8, 1}, "0xDFFF01B004F0016100EF000001F801"},
      {241, -1, abc, "lobdata", 0, true},
  };
  // The default decoder reads single-byte text as CP936, as the double-byte cases expect.
  CodePageDecoder decoder;
  ASSERT_TRUE(decoder.ok());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(Format(cases[i], decoder), cases[i].text) << "case " << i << " type " << cases[i].xtype;
  }
}

TEST(FormatColumnValue, CodePageIsASetting) {
  CodePageDecoder latin1("CP1252");
  ASSERT_TRUE(latin1.ok());
  // The same byte decodes by the decoder's own code page, and the result comes out as UTF-8.
  EXPECT_EQ(Format({167, 20, {'M', 0xFC, 'n'}, ""}, latin1), "Mün");
  // The default decoder. A lone lead byte at the end becomes U+FFFD, written in UTF-8, while the
  // 'a' before it is kept.
  CodePageDecoder gbk;
  // A cut-off double-byte character shows a replacement, the rest stays.
  EXPECT_EQ(Format({167, 20, {'a', 0xD6}, ""}, gbk), "a\xEF\xBF\xBD");
  // An unknown code-page name leaves the decoder not ok instead of failing at construction.
  EXPECT_FALSE(CodePageDecoder("NO-SUCH-CODE-PAGE").ok());
}

// A varchar sql_variant value carries its own collation (locale form): its text is
// read in that code page, unless the operator chose one code page for everything.
TEST(FormatColumnValue, SqlVariantTextInItsOwnCollation) {
  // Base type, version, a 2-byte maximum length, and five collation bytes whose first two give the
  // locale (0x0409, 0x0419, 0x03FF little-endian), then the text.
  const std::vector<std::uint8_t> latin1 = {167, 1, 20, 0, 0x09, 0x04, 0xD0, 0x00, 0x34, 'M', 0xFC, 'n'};
  const std::vector<std::uint8_t> cyrillic = {175, 1, 2, 0, 0x19, 0x04, 0xD0, 0x00, 0x00, 0xC4, 0xE0};
  const std::vector<std::uint8_t> unknown = {167, 1, 20, 0, 0xFF, 0x03, 0xD0, 0x00, 0x00, 0xD6, 0xD0};
  CodePageDecoder column;  // the column's fallback, CP936
  EXPECT_EQ(Format({98, 8016, latin1, ""}, column), "Mün");
  EXPECT_EQ(Format({98, 8016, cyrillic, ""}, column), "Да");
  EXPECT_EQ(Format({98, 8016, unknown, ""}, column), "中") << "a locale no table knows: the column's code page";
  CodePageDecoder chosen("CP1251");
  // Once the operator's choice is set, every text uses CP1251, so the byte 0xFC shows as ь instead
  // of ü.
  chosen.set_chosen_by_operator(true);
  EXPECT_EQ(Format({98, 8016, latin1, ""}, chosen), "Mьn");
}

// Bit 0 is the first character: 0x30 sets bits 4 and 5, giving 00001100.
TEST(ByteToBitText, LowestBitFirst) {
  EXPECT_EQ(ByteToBitText(0x01), "10000000");
  EXPECT_EQ(ByteToBitText(0x30), "00001100");
  EXPECT_EQ(ByteToBitText(0xFF), "11111111");
}

}  // namespace
}  // namespace mdfs
