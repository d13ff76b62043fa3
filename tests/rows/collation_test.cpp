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
           Case{0x0000D008, "CP1252"},  // Latin1_General_CI_AS
           Case{0x00010008, "CP1252"},  // Latin1_General_BIN
           Case{0x0000D024, "CP936"},   // Chinese_PRC_CI_AS
           Case{0x0000D003, "CP950"},   // Chinese_Taiwan_Stroke_CI_AS
           Case{0x0004D008, "UTF-8"},   // a _UTF8 collation
           Case{0x0000D7FF, ""},        // a designator the table does not know
           Case{0xFF00D008, ""},        // an unknown sort order
           Case{0, ""}}) {
    EXPECT_EQ(CodePageOfCollation(c.id), c.code_page) << std::hex << c.id;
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
