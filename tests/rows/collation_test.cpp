#include "rows/collation.h"

#include <gtest/gtest.h>

#include "rows/code_page.h"
#include "rows/column_code_pages.h"

namespace mdfs {
namespace {

TEST(CodePageOfCollation, EachFamily) {
  struct Case { std::uint32_t id; const char* code_page; };
  for (const Case& c : {
           Case{0x3400D008, "CP1252"},  // SQL_Latin1_General_CP1_CI_AS (sort order 52)
           Case{0x2A00D008, "CP850"},   // SQL_Latin1_General_CP850_CI_AS (42)
           Case{0x1E000008, "CP437"},   // SQL_Latin1_General_CP437_BIN (30)
           Case{0x6A00D008, "CP1251"},  // SQL_Latin1_General_CP1251_CI_AS (106)
           Case{0x5200D008, "CP1250"},  // SQL_Czech_CP1250_CI_AS (82)
           Case{0x7200D008, "CP1253"},  // SQL_Latin1_General_CP1253_CI_AS (114)
           Case{0x8000D008, "CP1254"},  // SQL_Latin1_General_CP1254_CS_AS (128)
           Case{0x8800D008, "CP1255"},  // SQL_Latin1_General_CP1255_CS_AS (136)
           Case{0x9000D008, "CP1256"},  // SQL_Latin1_General_CP1256_CS_AS (144)
           Case{0x9A00D008, "CP1257"},  // SQL_Latin1_General_CP1257_CI_AS (154)
           Case{0x0000D008, "CP1252"},  // Latin1_General_CI_AS
           Case{0x00010008, "CP1252"},  // Latin1_General_BIN
           Case{0x0020D008, "CP1252"},  // Latin1_General_100_CI_AS (collation version 2)
           Case{0x0000D028, "CP1252"},  // Modern_Spanish_CI_AS
           Case{0x0000D024, "CP936"},   // Chinese_PRC_CI_AS
           Case{0x0000D003, "CP950"},   // Chinese_Taiwan_Stroke_CI_AS
           Case{0x0004D008, "UTF-8"},   // a _UTF8 collation
           Case{0x0000D7FF, ""},        // a designator the table does not know
           Case{0xFF00D008, ""},        // an unknown sort order
           Case{0xFFFFFFFF, "UTF-8"},   // every bit set: the UTF-8 bit decides, no crash
           Case{0, ""}}) {
    EXPECT_EQ(CodePageOfCollation(c.id), c.code_page) << std::hex << c.id;
  }
}

// Windows collations by locale: one case per family of designators.
TEST(CodePageOfLcid, EachWindowsCollationFamily) {
  struct Case { std::uint32_t lcid; int code_page; const char* family; };
  for (const Case& c : {
           Case{0x0409, 1252, "Latin1_General"},       Case{0x040C, 1252, "French"},
           Case{0x10407, 1252, "German_PhoneBook"},    Case{0x0406, 1252, "Danish_Norwegian"},
           Case{0x040B, 1252, "Finnish_Swedish"},      Case{0x040F, 1252, "Icelandic"},
           Case{0x0C0A, 1252, "Modern_Spanish"},       Case{0x040A, 1252, "Traditional_Spanish"},
           Case{0x080A, 1252, "Mexican_Trad_Spanish"}, Case{0x0804, 936, "Chinese_PRC"},
           Case{0x20804, 936, "Chinese_PRC_Stroke"},   Case{0x1004, 936, "Chinese (Singapore)"},
           Case{0x0404, 950, "Chinese_Taiwan_Stroke"}, Case{0x30404, 950, "Chinese_Taiwan_Bopomofo"},
           Case{0x0C04, 950, "Chinese_Hong_Kong_Stroke_90"},
           Case{0x0411, 932, "Japanese"},              Case{0x10411, 932, "Japanese_Unicode"},
           Case{0x0412, 949, "Korean_Wansung"},        Case{0x0419, 1251, "Cyrillic_General"},
           Case{0x0422, 1251, "Ukrainian"},            Case{0x042F, 1251, "Macedonian_FYROM"},
           Case{0x043F, 1251, "Kazakh"},               Case{0x0444, 1251, "Tatar"},
           Case{0x082C, 1251, "Azeri_Cyrillic"},       Case{0x042C, 1254, "Azeri_Latin"},
           Case{0x0443, 1254, "Uzbek_Latin"},          Case{0x0C1A, 1251, "Serbian_Cyrillic"},
           Case{0x081A, 1250, "Serbian_Latin"},        Case{0x0408, 1253, "Greek"},
           Case{0x041F, 1254, "Turkish"},              Case{0x040D, 1255, "Hebrew"},
           Case{0x0401, 1256, "Arabic"},               Case{0x0429, 1256, "Persian"},
           Case{0x041E, 874, "Thai"},                  Case{0x042A, 1258, "Vietnamese"},
           Case{0x0405, 1250, "Czech"},                Case{0x0415, 1250, "Polish"},
           Case{0x040E, 1250, "Hungarian"},            Case{0x1040E, 1250, "Hungarian_Technical"},
           Case{0x041A, 1250, "Croatian"},             Case{0x041B, 1250, "Slovak"},
           Case{0x0424, 1250, "Slovenian"},            Case{0x0418, 1250, "Romanian"},
           Case{0x041C, 1250, "Albanian"},             Case{0x0442, 1250, "Turkmen"},
           Case{0x0425, 1257, "Estonian"},             Case{0x0426, 1257, "Latvian"},
           Case{0x0427, 1257, "Lithuanian"},           Case{0x10427, 1257, "Lithuanian_Classic"},
           Case{0x0439, 0, "Hindi / Indic_General_90 (Unicode only)"},
           Case{0x10437, 0, "Georgian_Modern_Sort (Unicode only)"},
           Case{0x0445, 0, "Bengali_100 (Unicode only)"},
           Case{0x03FF, -1, "a locale no table knows"}}) {
    EXPECT_EQ(CodePageOfLcid(c.lcid), c.code_page) << c.family;
  }
}

// The locale form a sql_variant value carries: locale and flags, then the sort order.
TEST(CodePageOfLocaleCollation, LocaleSortOrderAndUtf8) {
  EXPECT_EQ(CodePageOfLocaleCollation(0x00D00409, 0x34), "CP1252");  // SQL_Latin1_General_CP1_CI_AS
  EXPECT_EQ(CodePageOfLocaleCollation(0x00D00419, 0), "CP1251");     // Cyrillic_General_CI_AS
  EXPECT_EQ(CodePageOfLocaleCollation(0x00D00804, 0), "CP936");      // Chinese_PRC_CI_AS
  EXPECT_EQ(CodePageOfLocaleCollation(0x04D00409, 0), "UTF-8");      // Latin1_General_100_CI_AS_SC_UTF8
  EXPECT_EQ(CodePageOfLocaleCollation(0x00D00439, 0), "");           // Hindi: no 8-bit code page
  EXPECT_EQ(CodePageOfLocaleCollation(0x000FFFFF, 0), "");
}

// Every code page the tables can name is one the decoder can open.
TEST(CodePageDecoder, OpensEveryCodePageTheCollationsName) {
  for (const char* cp : {"CP437", "CP850", "CP874", "CP932", "CP936", "CP949", "CP950", "CP1250", "CP1251", "CP1252",
                         "CP1253", "CP1254", "CP1255", "CP1256", "CP1257", "CP1258", "UTF-8"}) {
    EXPECT_TRUE(CodePageDecoder(cp).ok()) << cp;
  }
  for (std::uint32_t lcid = 0; lcid < 0x10000; ++lcid) {
    const int cp = CodePageOfLcid(lcid);
    if (cp <= 0) continue;
    EXPECT_TRUE(CodePageDecoder("CP" + std::to_string(cp)).ok()) << std::hex << lcid;
  }
}

std::string Decode(const char* code_page, std::vector<std::uint8_t> bytes) {
  CodePageDecoder d(code_page);
  std::string out;
  d.Append(out, bytes);
  return out;
}

TEST(CodePageDecoder, DecodesAsWindowsDoes) {
  // cp1252's five unassigned bytes keep their value, as SQL Server shows them.
  EXPECT_EQ(Decode("CP1252", {'M', 0x81, 'n', 0x8D, 0x8F, 0x90, 0x9D, 0xFC}), "M\u0081n\u008D\u008F\u0090\u009D\u00FC");
  // A lone GBK lead byte, at the end and before an invalid trail byte: one U+FFFD each, the rest kept.
  EXPECT_EQ(Decode("CP936", {0xD6, 0xD0, 'a', 0xB9}), "中a\uFFFD");
  EXPECT_EQ(Decode("CP936", {0xB9, ' ', 'b'}), "\uFFFD b");
  EXPECT_EQ(Decode("UTF-8", {0xC3, 0xBC, 0xFF, 'x'}), "ü\uFFFDx");
  // Code pages with combining marks hold a letter back until they know what follows:
  // the last letter of a value must still come out.
  EXPECT_EQ(Decode("CP1258", {0xC3, 'a'}), "\u0102a");
  EXPECT_EQ(Decode("CP1258", {'a', 0xC3}), "a\u0102");
  EXPECT_EQ(Decode("CP1255", {0xE0, 'b'}), "\u05D0b");
  EXPECT_EQ(Decode("CP1258", {0xC3, 0x81, 0xC3}), "\u0102\u0081\u0102") << "a letter held back before a bad byte";
}

// Column collation first, then the database default, then CP936; the operator's
// code page overrides every column.
TEST(ChooseColumnDecoders, CollationThenDatabaseThenDefault) {
  BrowseState state;
  auto column = [](std::int32_t xtype, std::uint32_t collation) {
    ColumnRow c;
    c.xtype = xtype;
    c.collationid = static_cast<std::int32_t>(collation);
    return c;
  };
  state.catalog.TableSchema = {column(167, 0x0000D024), column(175, 0x0000D7FF), column(56, 0)};
  state.default_collation = 0x3400D008;
  ChooseColumnDecoders(state);
  EXPECT_EQ(ColumnDecoder(state, 0).code_page(), "CP936");
  EXPECT_EQ(ColumnDecoder(state, 1).code_page(), "CP1252") << "unknown collation id: the database's";
  state.default_collation = 0x99;
  ChooseColumnDecoders(state);
  EXPECT_EQ(ColumnDecoder(state, 1).code_page(), kDefaultCodePage);
  ASSERT_TRUE(OverrideCodePage(state, "CP1251"));
  ChooseColumnDecoders(state);
  EXPECT_EQ(ColumnDecoder(state, 0).code_page(), "CP1251");
  EXPECT_EQ(ColumnDecoder(state, 1).code_page(), "CP1251");
}

}  // namespace
}  // namespace mdfs
