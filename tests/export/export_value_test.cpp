// One stored value read once, shown two ways: the rows verb's text and the exported
// value come from the same decoded value, each in its own form (the grid rounds to
// 15 digits and stops text at a zero character; the export keeps every digit and
// character and writes ISO dates).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text_codec.h"
#include "export/export_table.h"
#include "rows/row_extract.h"
#include "rows/value_format.h"

namespace mdfs {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Le(std::uint64_t v, int n) {
  Bytes b;
  for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return b;
}
Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string ExportedText(const ExportValue& v, std::int32_t xtype) {
  switch (v.kind) {
    case ValueKind::Null: return "NULL";
    case ValueKind::Integer: return std::to_string(v.integer);
    case ValueKind::Real: return RealText(v.real, xtype == 59);
    case ValueKind::Binary: {
      std::string hex;
      AppendHex(hex, ByteSpan(reinterpret_cast<const std::uint8_t*>(v.text.data()), v.text.size()));
      return "binary " + hex;
    }
    default: return v.text;
  }
}

TEST(ExportValue, ShownAndExportedFromOneDecodedValue) {
  struct Case {
    const char* what;
    std::int32_t xtype, length, scale;
    Bytes bytes;
    std::string shown, exported;
    std::int32_t bitpos = 0, user_type = 0;
  };
  const std::vector<Case> cases = {
      {"bit", 104, 1, 0, {0x04}, "1", "1", 2},
      {"money", 60, 8, 4, Le(1234500, 8), "123.45", "123.4500"},
      {"smallmoney", 122, 4, 4, Le(static_cast<std::uint32_t>(-5), 4), "-0.0005", "-0.0005"},
      {"decimal beyond 15 digits", 106, 17, 0, Cat({1}, Cat(Le(1234567890123456789ull, 8), Le(0, 8))),
       "1.23456789012346E18", "1234567890123456789"},
      {"float", 62, 8, 0, Le(0x3FB999999999999Aull, 8), "0.1", "0.1"},
      {"char with a zero byte", 175, 4, 0, {'a', 0, 'b', ' '}, "a", std::string("a\0b ", 4)},
      {"nchar with a zero unit", 239, 4, 0, {'a', 0, 0, 0}, "a", std::string("a\0", 2)},
      {"date", 40, 3, 0, Le(733771, 3), "2009-12-31", "2009-12-31"},
      {"time(0)", 41, 3, 0, Le(3661, 3), "01:01:01", "01:01:01"},
      {"smalldatetime", 58, 4, 0, Cat(Le(61, 2), Le(1, 2)), "1900-01-02 01:01:00", "1900-01-02T01:01:00"},
      {"datetime one tick", 61, 8, 3, Le(1, 8), "1900-01-01 00:00:00.003", "1900-01-01T00:00:00.003"},
      {"datetimeoffset across midnight", 43, 9, 1, Cat(Cat(Le(84600 * 10 + 5, 4), Le(733771, 3)), Le(60, 2)),
       "2010-01-01 00:30:00.5 +01:00", "2010-01-01T00:30:00.5+01:00"},
      {"datetime2 too short to hold a date", 42, 3, 0, Le(733771, 3), "", ""},
      {"uniqueidentifier", 36, 16, 0, Cat(Le(0x1122334455667788ull, 8), Le(0xFFEEDDCCBBAA0099ull, 8)),
       "0x88776655443322119900AABBCCDDEEFF", "55667788-3344-1122-9900-AABBCCDDEEFF"},
      {"hierarchyid", 240, 892, 0, {0x58}, "0x58", "binary 0x58", 0, 128},
      {"geometry", 240, -1, 0, {0xE6, 0x10}, "<geometry>", "binary 0xE610", 0, 129},
      {"timestamp", 189, 8, 0, Le(1, 8), "0x0100000000000000", "binary 0x0100000000000000"},
      {"sql_variant int", 98, 8016, 0, {56, 1, 42, 0, 0, 0}, "42", "42"},
      {"sql_variant of no known base type", 98, 8016, 0, {0xF0, 1}, "0xF001", "0xF001"},
      {"sql_variant of text, no base type", 98, 8016, 0, {35, 1, 'a'}, "0x230161", "0x230161"},
      {"xml not understood", 241, -1, 0, {0xDF, 0xFF, 1, 0xB0, 4, 0x42}, "0xDFFF01B00442", "0xDFFF01B00442"},
  };
  CodePageDecoder decoder("CP1252");
  ASSERT_TRUE(decoder.ok());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ColumnRow row;
    row.xtype = c.xtype;
    row.xusertype = c.user_type ? c.user_type : c.xtype;
    row.length = c.length;
    row.xscale = c.scale;
    row.bitpos = c.bitpos;
    std::string shown;
    FormatColumnValue(row, false, c.bytes, decoder, shown);
    EXPECT_EQ(shown, c.shown);

    ExportColumn column;
    column.xtype = c.xtype;
    column.user_type = row.xusertype;
    column.length = c.length;
    column.scale = c.scale;
    column.bit_position = c.bitpos;
    ExportValue v;
    ReadExportValue(column, shown, StoredValue{StoredValue::State::Bytes, false, c.bytes}, decoder, v);
    EXPECT_EQ(ExportedText(v, c.xtype), c.exported);
    EXPECT_FALSE(v.partial);
  }
}

// A value the record cannot give whole is exported as the rows verb named it.
TEST(ExportValue, ValuesNotWholeKeepTheRowsVerbsMarker) {
  struct Case {
    const char* what;
    StoredValue::State state;
    bool off_row;
    std::string shown;
    ValueKind kind;
    bool partial;
    std::string marker;
  };
  const std::vector<Case> cases = {
      {"NULL", StoredValue::State::Null, false, "<NULL>", ValueKind::Null, false, ""},
      {"damaged", StoredValue::State::Damaged, false, kDamagedValueText, ValueKind::Null, true, kDamagedValueText},
      {"type not decoded", StoredValue::State::Absent, false, "<type 244>", ValueKind::Null, true, "<type 244>"},
      {"pointer not followed", StoredValue::State::Bytes, true, "lobdata", ValueKind::Text, true, "…[缺少数据]"},
  };
  const Bytes pointer(16, 0);
  CodePageDecoder decoder("CP1252");
  ExportColumn column;
  column.xtype = 167;
  column.length = -1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExportValue v;
    ReadExportValue(column, c.shown, StoredValue{c.state, c.off_row, pointer}, decoder, v);
    EXPECT_EQ(v.kind, c.kind);
    EXPECT_EQ(v.partial, c.partial);
    EXPECT_EQ(v.marker, c.marker);
  }
}

}  // namespace
}  // namespace mdfs

namespace mdfs {
namespace {

// The identity bytes beside a column: last value, increment and seed, each as wide
// as the column, little-endian.
TEST(DescribeTable, IdentitySeedAndIncrementFromTheCatalogueBytes) {
  struct Case {
    VersionTag version;
    std::int32_t xtype, length, colstat;
    std::vector<std::uint8_t> autoval;
    std::int64_t seed, increment;
  };
  const Case cases[] = {
      // int IDENTITY(100,5), last value 7 (2005/2008: identity is status bit 2).
      {VersionTag::SQL2008, 56, 4, 4, {7, 0, 0, 0, 5, 0, 0, 0, 100, 0, 0, 0}, 100, 5},
      // smallint IDENTITY(-3,-2) of SQL2000 (identity is colstat bit 0).
      {VersionTag::SQL2000, 52, 2, 1, {0xF9, 0xFF, 0xFE, 0xFF, 0xFD, 0xFF}, -3, -2},
      // Too few bytes, or an increment of 0: the default (1,1).
      {VersionTag::SQL2008, 56, 4, 4, {7, 0, 0, 0, 5, 0}, 1, 1},
      {VersionTag::SQL2008, 56, 4, 4, {7, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0}, 1, 1},
  };
  for (const Case& k : cases) {
    ColumnRow r;
    r.name = "id";
    r.xtype = k.xtype;
    r.length = k.length;
    r.colstat = k.colstat;
    r.autoval = k.autoval;
    const ExportTable t = DescribeTable(k.version, "t", 5, TableSchema{r});
    ASSERT_TRUE(t.columns.at(0).identity);
    EXPECT_EQ(t.columns[0].identity_seed, k.seed) << k.autoval.size();
    EXPECT_EQ(t.columns[0].identity_increment, k.increment) << k.autoval.size();
  }
}

}  // namespace
}  // namespace mdfs
