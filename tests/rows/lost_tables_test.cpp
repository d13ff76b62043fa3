// Tables whose catalogue is lost: their layout inferred from their records, and
// their rows read by it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "catalog/layout_inference.h"
#include "catalog/sql_type.h"
#include "support/corpus.h"
#include "support/temp_dir.h"
#include "support/zeroed_catalogue.h"
#include "support/test_image.h"

namespace mdfs {
namespace {

// --- records made by hand --------------------------------------------------

struct Value {
  std::vector<std::uint8_t> bytes;  // fixed: exactly its width; variable: its bytes
  bool null = false;
  bool off_row = false;  // variable: a pointer to a value kept on text pages
};

// A primary record: the fixed values one after another, then the column count, the
// null bitmap (nulls in column order: fixed ones first, then variable ones) and the
// variable values.
std::vector<std::uint8_t> Record(const std::vector<Value>& fixed, const std::vector<Value>& variable) {
  std::vector<std::uint8_t> r = {static_cast<std::uint8_t>(variable.empty() ? 0x10 : 0x30), 0, 0, 0};
  for (const Value& v : fixed) r.insert(r.end(), v.bytes.begin(), v.bytes.end());
  const std::size_t f = r.size();
  r[2] = static_cast<std::uint8_t>(f);
  r[3] = static_cast<std::uint8_t>(f >> 8);
  const std::size_t n = fixed.size() + variable.size();
  r.push_back(static_cast<std::uint8_t>(n));
  r.push_back(0);
  std::vector<std::uint8_t> bitmap((n + 7) / 8, 0);
  for (std::size_t i = 0; i < n; ++i)
    if ((i < fixed.size() ? fixed[i] : variable[i - fixed.size()]).null) bitmap[i / 8] |= 1 << (i % 8);
  r.insert(r.end(), bitmap.begin(), bitmap.end());
  if (variable.empty()) return r;
  r.push_back(static_cast<std::uint8_t>(variable.size()));
  r.push_back(0);
  std::size_t end = r.size() + 2 * variable.size();
  for (const Value& v : variable) {
    end += v.bytes.size();
    r.push_back(static_cast<std::uint8_t>(end));
    r.push_back(static_cast<std::uint8_t>((end >> 8) | (v.off_row ? 0x80 : 0)));
  }
  for (const Value& v : variable) r.insert(r.end(), v.bytes.begin(), v.bytes.end());
  return r;
}

Value Le(std::int64_t x, int width) {
  Value v;
  for (int i = 0; i < width; ++i) v.bytes.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
  return v;
}
Value DateTimeValue(int days, int ticks) {
  Value v = Le(ticks, 4);
  const Value d = Le(days, 4);
  v.bytes.insert(v.bytes.end(), d.bytes.begin(), d.bytes.end());
  return v;
}
Value Chars(const std::string& s, std::size_t width) {
  Value v;
  v.bytes.assign(width, ' ');
  std::copy_n(s.begin(), std::min(s.size(), width), v.bytes.begin());
  return v;
}
Value Text(const std::string& s) { return Value{{s.begin(), s.end()}, false}; }
Value Utf16(const std::string& s) {
  Value v;
  for (char c : s) v.bytes.insert(v.bytes.end(), {static_cast<std::uint8_t>(c), 0});
  return v;
}
Value NChars(const std::string& s, std::size_t chars) {
  const Value padded = Chars(s, chars);
  return Utf16(std::string(padded.bytes.begin(), padded.bytes.end()));
}
Value Double(double d) {
  Value v;
  v.bytes.resize(8);
  std::memcpy(v.bytes.data(), &d, 8);
  return v;
}

std::string TypesOf(const InferredLayout& layout) {
  std::string out;
  for (const InferredColumn& c : layout.columns) out += (out.empty() ? "" : " ") + InferredTypeName(c);
  return out;
}

constexpr const char* names[] = {"Ann", "Bob", "Carla", "Dmitri", "Eve", "Fu"};

TEST(LayoutInference, TypesAndColumnOrderFromRecords) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> (*make)(int i);
    const char* types;
    int records = 60;
  };
  const Case cases[] = {
      {"int, datetime, char(8), money, then varchar and nvarchar",
       [](int i) {
         return Record({Le(i + 1, 4), DateTimeValue(40000 + i * 7, 300 * 3600 * (i % 20)), Chars(names[i % 6], 8),
                        Le(129900 + i * 100, 8)},
                       {Text(std::string(names[i % 6]) + " st"), Utf16(names[(i + 1) % 6])});
       },
       "int datetime char(8) money varchar(9) nvarchar(6)"},
      {"smallint, smalldatetime, bit, uniqueidentifier",
       [](int i) {
         Value sdt = Le(i * 13 % 1440, 2);
         sdt.bytes.push_back(static_cast<std::uint8_t>(40000 + i));
         sdt.bytes.push_back(static_cast<std::uint8_t>((40000 + i) >> 8));
         Value guid = Le(0x1234567 * (i + 1), 8);
         guid.bytes[7] = 0x41;
         const Value tail = Le(0x9E3779B97F4A7C15LL * (i + 1), 8);
         guid.bytes.insert(guid.bytes.end(), tail.bytes.begin(), tail.bytes.end());
         guid.bytes[8] = static_cast<std::uint8_t>(0x80 | (guid.bytes[8] & 0x3F));
         return Record({Le(i * 3 + 1, 2), sdt, Le(i % 2, 1), guid}, {});
       },
       "smallint smalldatetime bit uniqueidentifier"},
      // Adjacent text columns of full values split where every value changes from one
      // kind of character to another, not inside a number or after a separator.
      {"char(12), char(2), char(5), bit",
       [](int i) {
         const std::string phone = std::to_string(400 + i % 7 * 3) + " " + std::to_string(500 + i * 7) + "-" + std::to_string(7000 + i * 13);
         const char* states[] = {"CA", "UT", "KS", "TN", "OR"};
         return Record({Chars(phone, 12), Chars(states[i % 5], 2), Chars(std::to_string(90000 + i * 37), 5), Le(1, 1)},
                       {Text(names[i % 6])});
       },
       "char(12) char(2) char(5) bit varchar(6)"},
      // Small integers side by side: each top byte zero, not a value read one byte off.
      {"int, int, int",
       [](int i) { return Record({Le(i % 3 ? 1000 * i + 1 : 0, 4), Le(1000 * i + 1000, 4), Le(10 + i % 14, 4)}, {Text("BU1032")}); },
       "int int int varchar(6)"},
      {"smallint, tinyint, tinyint",
       [](int i) { return Record({Le(i + 1, 2), Le(10 + i * 3 % 20, 1), Le(20 + i * 7 % 30, 1)}, {Text(names[i % 6])}); },
       "smallint tinyint tinyint varchar(6)"},
      // Doubles of everyday size: their exponent bytes, never a GUID of random bytes.
      {"int, float, float, real",
       [](int i) {
         auto dbl = [](double d) { Value v; v.bytes.resize(8); std::memcpy(v.bytes.data(), &d, 8); return v; };
         Value r;
         r.bytes.resize(4);
         const float f = 1.5f + static_cast<float>(i) / 7;
         std::memcpy(r.bytes.data(), &f, 4);
         return Record({Le(i + 1, 4), dbl(28.12 + i * 0.37), dbl(1.9876 - i * 0.013), r}, {});
       },
       "int float float real"},
      // Times of day in most records date a datetime of any year; an emoji's
      // surrogate halves are text in an nvarchar.
      {"datetime of early years, nvarchar with an emoji",
       [](int i) {
         Value text = Utf16(names[i % 6]);
         text.bytes.insert(text.bytes.end(), {0x3D, 0xD8, 0x00, 0xDE});
         return Record({Le(i + 1, 4), DateTimeValue(100 + i * 97 % 9000, 300 * 3600 * 3 + i * 123457 % 20000000)}, {text});
       },
       "int datetime nvarchar(8)"},
      // A code that fills its width, its last letter followed by an initial left
      // blank at times: two columns, not a shorter code and a two-letter text.
      {"char(9) code, char(1) initial, smallint, tinyint, char(4), datetime",
       [](int i) {
         std::string code = i % 4 == 0 ? std::string(1, static_cast<char>('A' + i % 26)) + "-" : "PM";
         code += static_cast<char>('A' + i * 7 % 26);
         code += std::to_string(10000 + i * 937 % 89999) + (i % 3 ? "M" : "F");
         const std::string initial = i % 4 == 0 ? " " : std::string(1, static_cast<char>('A' + i * 5 % 26));
         return Record({Chars(code, 9), Chars(initial, 1), Le(1 + i % 14, 2), Le(30 + i * 11 % 200, 1),
                        Chars(i % 2 ? "0877" : "1389", 4), DateTimeValue(32000 + i * 53, 0)},
                       {Text(names[i % 6]), Text(names[(i + 2) % 6])});
       },
       "char(9) char(1) smallint tinyint char(4) datetime varchar(6) varchar(6)"},
      // Amounts with a debit in every fourth record keep their sign byte.
      {"int, decimal with negative amounts, int",
       [](int i) {
         Value amount{{static_cast<std::uint8_t>(i % 4 == 0 ? 0 : 1)}, false};
         const Value magnitude = Le(123456789 + i * 987654321LL, 8);
         amount.bytes.insert(amount.bytes.end(), magnitude.bytes.begin(), magnitude.bytes.end());
         return Record({Le(i + 1, 4), amount, Le(7 + i % 5, 4)}, {Text(names[i % 6])});
       },
       "int decimal(19,2) int varchar(6)"},
      // A NULL variable column between fixed ones puts it in its place.
      {"null bits order the columns",
       [](int i) {
         return Record({Le(i + 1, 4), Le(i * 1000 + 7, 4)}, {i % 3 == 0 ? Value{{}, true} : Text(names[i % 6])});
       },
       "int int varchar(5)"},
      // One record: two UTF-16 codes split where digits give way to letters, not
      // between two digits.
      {"nchar(10) number, nchar(10) code, datetime",
       [](int) { return Record({NChars("1551010143", 10), NChars("IT03", 10), DateTimeValue(41253, 0)}, {}); },
       "nchar(10) nchar(10) datetime", 1},
      // Small integers side by side read as one eight-byte integer have a busy high
      // half: four ints, not money before a smallint and a date.
      {"int, int, int, int",
       [](int i) {
         const int prices[] = {259900, 119900, 159900, 599900, 159900, 129900, 649900, 159900, 259900};
         return Record({Le(12 + i, 4), Le(5 + i % 3 * 2, 4), Le(10 + i, 4), Le(prices[i], 4)}, {Utf16(names[i % 6])});
       },
       "int int int int nvarchar(6)", 9},
      // Whole numbers in doubles (a zero low half) and a variable column left out of
      // every record's variable count: one fixed column fewer than the count says.
      {"float, float, three varchar and one never present",
       [](int i) {
         std::vector<std::uint8_t> r = Record({Double(64 + i * 3), Double(226 - i % 2)},
                                              {Text("YM00" + std::to_string(10 + i)), Text(names[i % 6]), Text(std::to_string(100 + i))});
         ++r[20];  // the column count, just after the fixed part
         return r;
       },
       "float float varchar(6) varchar(6) varchar(3) varchar(1)", 17},
      // One GBK character in a fixed span beside GBK names: char(2), not the
      // Hangul syllable its two high bytes read as in UTF-16.
      {"char(2) of one GBK character, datetime, varchar",
       [](int i) {
         const char* names_gbk[] = {"\xc0\xee\xd1\xe0", "\xc5\xcb\xd3\xee", "\xd7\xaf\xbd\xdc", "\xcd\xf5\xc7\xbf"};
         return Record({Chars(i % 3 ? "\xc4\xd0" : "\xc5\xae", 2), DateTimeValue(25000 + i * 300, 0)},
                       {Text("YG-00" + std::to_string(i + 1)), Text(names_gbk[i % 4])});
       },
       "char(2) datetime varchar(6) varchar(4)", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<std::uint8_t>> records;
    for (int i = 0; i < c.records; ++i) records.push_back(c.make(i));
    const Result<InferredLayout> layout = InferLayout(records, {});
    ASSERT_TRUE(layout.has_value());
    EXPECT_EQ(TypesOf(*layout), c.types);
    EXPECT_EQ(layout->records_seen, c.records);
  }
}

// Off-row values typed by their whole bytes, read through the pointer: a 16-byte
// text pointer gives ntext, text or image, a longer one nvarchar/varchar/varbinary(max).
TEST(LayoutInference, OffRowColumnsTakeTheTypeOfTheirWholeValues) {
  auto pointer = [](std::uint8_t kind, std::size_t size) {
    Value v;
    v.bytes.assign(size, 0);
    v.bytes[0] = kind;
    v.off_row = true;
    return v;
  };
  std::vector<std::vector<std::uint8_t>> records;
  for (int i = 0; i < 12; ++i)
    records.push_back(Record({Le(i + 1, 4)}, {pointer(1, 16), pointer(2, 16), pointer(3, 16), pointer(4, 24)}));
  InferenceOptions options;
  std::vector<bool> text_pointers;
  options.whole_value = [&](ByteSpan p, bool text_pointer) {
    text_pointers.push_back(text_pointer);
    const std::string text = std::string("A description of a wine, ") + names[text_pointers.size() % 6];
    switch (p[0]) {
      case 1: return Utf16(text).bytes;
      case 2: return Text(text).bytes;
      case 3: return std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46, 0x00, 0x01};
      default: return Utf16(text).bytes;
    }
  };
  const Result<InferredLayout> layout = InferLayout(records, options);
  ASSERT_TRUE(layout.has_value());
  EXPECT_EQ(TypesOf(*layout), "int ntext text image nvarchar(max)");
  // A few values of each column are read, each through the pointer form it has.
  EXPECT_EQ(text_pointers.size(), 32u);
  EXPECT_EQ(std::count(text_pointers.begin(), text_pointers.end(), true), 24);
  // Without a reader the pointers say only that the values are off-row.
  const Result<InferredLayout> unread = InferLayout(records, {});
  ASSERT_TRUE(unread.has_value());
  EXPECT_EQ(TypesOf(*unread), "int text text text varchar(max)");
}

TEST(LayoutInference, DoubleByteTextShowsItsCodePage) {
  struct Case {
    std::vector<std::string> values;
    const char* code_page;
  };
  const Case cases[] = {
      {{"\xad\x70\xba\xe2\xbe\xf7\xb7\xa7\xbd\xd7", "\xb5\x7b\xa6\xa1\xbb\x79\xa8\xa5"}, "CP950"},  // Big5
      {{"\xb0\xc4\xc3\xde", "\xd0\xc2\xbd\xae\xb1\xf8\xcd\xc5"}, "CP936"},                     // GBK
      {{"M\xfcnchen", "Gr\xe9goire", "S\xe3o Paulo"}, ""},                                              // Latin-1
      {{"Boston", "Paris"}, ""},
      {{"\xb0\xc4"}, ""},  // one character: too few to tell
  };
  for (const Case& c : cases) {
    std::vector<ByteSpan> values;
    for (const std::string& v : c.values) values.emplace_back(reinterpret_cast<const std::uint8_t*>(v.data()), v.size());
    EXPECT_EQ(DoubleByteCodePageOf(values), c.code_page) << c.values[0];
  }
  // A varchar column of such text carries the code page in its layout.
  std::vector<std::vector<std::uint8_t>> records;
  for (int i = 0; i < 20; ++i)
    records.push_back(Record({Le(i, 4)}, {Text(i % 2 ? "\xb0\xc4\xc3\xde" : "\xd0\xc2\xbd\xae\xb1\xf8")}));
  const Result<InferredLayout> layout = InferLayout(records, {});
  ASSERT_TRUE(layout.has_value());
  ASSERT_EQ(layout->columns.size(), 2u);
  EXPECT_EQ(layout->columns[1].code_page, "CP936");
  EXPECT_EQ(layout->columns[0].code_page, "");
}

TEST(LayoutInference, VariableColumnTakesItsNullBitsPlace) {
  // Column order int, varchar (sometimes NULL), int: the records store the ints in the
  // fixed part and the text after it, the null bitmap says where the text column was.
  std::vector<std::vector<std::uint8_t>> records;
  for (int i = 0; i < 40; ++i) {
    std::vector<std::uint8_t> r = Record({Le(i, 4), Le(1000 + i, 4)}, {i % 4 == 0 ? Value{{}, true} : Text("x" + std::to_string(i))});
    // Re-order the null bits: the text column is the second column.
    const std::size_t bitmap = 4 + 8 + 2;
    r[bitmap] = i % 4 == 0 ? 0x02 : 0x00;
    records.push_back(r);
  }
  const Result<InferredLayout> layout = InferLayout(records, {});
  ASSERT_TRUE(layout.has_value());
  EXPECT_EQ(TypesOf(*layout), "int varchar(3) int");
  const TableSchema schema = SchemaOfLayout(*layout);
  ASSERT_EQ(schema.size(), 3u);
  EXPECT_EQ(schema[1].xoffset, -1);
  EXPECT_EQ(schema[1].colorder, 2);
  EXPECT_EQ(schema[2].xoffset, 8);
}

TEST(LayoutInference, EmptyUniquifierInOrOutOfTheColumnCount) {
  // A clustered index on repeating keys keeps an empty first variable value (the
  // uniquifier). Records that count it and records that leave it out of their
  // column count both give the table's own columns their places.
  for (const bool counted : {true, false}) {
    SCOPED_TRACE(counted ? "counted" : "left out");
    std::vector<std::vector<std::uint8_t>> records;
    for (int i = 0; i < 40; ++i) {
      std::vector<std::uint8_t> r = Record({Le(i + 1, 4), Chars(names[i % 6], 6), DateTimeValue(33000 + i * 41, 0)},
                                           {Text(""), Text(names[(i + 1) % 6]), Text(names[(i + 3) % 6])});
      if (!counted) r[le16(ByteSpan(r), 2)] = 5;
      records.push_back(r);
    }
    const Result<InferredLayout> layout = InferLayout(records, {});
    ASSERT_TRUE(layout.has_value());
    EXPECT_EQ(TypesOf(*layout), counted ? "int char(6) datetime varchar(1) varchar(6) varchar(6)"
                                        : "int char(6) datetime varchar(6) varchar(6)");
    const TableSchema schema = SchemaOfLayout(*layout);
    ASSERT_GE(schema.size(), 5u);
    EXPECT_EQ(schema[schema.size() - 2].xoffset, -2);
    EXPECT_EQ(schema.back().xoffset, -3);
  }
}

TEST(LayoutInference, DamagedRecordsStayInsideTheirBytes) {
  std::vector<std::vector<std::uint8_t>> records;
  for (int i = 0; i < 30; ++i) {
    std::vector<std::uint8_t> r = Record({Le(i, 4), Le(i * 7, 4)}, {Text("abc"), Text("defgh")});
    r.resize(static_cast<std::size_t>(i) % r.size());  // cut anywhere, even inside the header
    if (i % 5 == 0 && r.size() > 8) r[2] = 0xFF, r[3] = 0x7F;  // a fixed part running off the record
    records.push_back(r);
  }
  records.push_back(Record({Le(1, 4), Le(2, 4)}, {Text("abc"), Text("defgh")}));
  const Result<InferredLayout> layout = InferLayout(records, {});
  ASSERT_TRUE(layout.has_value());
  EXPECT_EQ(layout->column_count, 4);
  EXPECT_FALSE(InferLayout(std::vector<std::vector<std::uint8_t>>{{0x10, 0}}, {}).has_value());
}

TEST(LayoutInference, OperatorOverridesATypeOfTheSameWidth) {
  struct Case {
    InferredColumn column;
    const char* type;
    bool ok;
    const char* name;  // the type after
  };
  InferredColumn int4;
  int4.type_code = SqlTypeCode(SqlType::Int);
  int4.length = 4;
  InferredColumn bytes9 = int4;
  bytes9.type_code = SqlTypeCode(SqlType::Binary);
  bytes9.length = 9;
  InferredColumn text;
  text.type_code = SqlTypeCode(SqlType::VarChar);
  text.variable = true;
  text.length = 20;
  const Case cases[] = {
      {int4, "smalldatetime", true, "smalldatetime"}, {int4, "char", true, "char(4)"},
      {int4, "money", false, "int"},                  {bytes9, "decimal(12,3)", true, "decimal(12,3)"},
      {bytes9, "DECIMAL(5,1)", false, "binary(9)"},    {text, "nvarchar", true, "nvarchar(10)"},
      {text, "int", false, "varchar(20)"},             {int4, "nosuchtype", false, "int"},
      {text, "varchar(max)", true, "varchar(max)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    InferredColumn col = c.column;
    EXPECT_EQ(OverrideColumnType(col, c.type).ok(), c.ok);
    EXPECT_EQ(InferredTypeName(col), c.name);
  }
}

// --- corpus files with their catalogue zeroed --------------------------------

// RFC 4180 rows of a CSV text, header first.
std::vector<std::vector<std::string>> ParseCsv(const std::string& s) {
  std::vector<std::vector<std::string>> rows(1);
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (quoted) {
      if (c == '"' && i + 1 < s.size() && s[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      rows.back().push_back(field);
      field.clear();
    } else if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') {
      rows.back().push_back(field);
      field.clear();
      rows.emplace_back();
      ++i;
    } else {
      field += c;
    }
  }
  if (!rows.back().empty() || !field.empty()) rows.back().push_back(field);
  else rows.pop_back();
  return rows;
}

// How many values of the original table the inferred one gives: each original column
// is matched to the inferred column sharing the most values with it (as multisets,
// so the row order does not matter).
std::size_t MatchingValues(const std::vector<std::vector<std::string>>& want, const std::vector<std::vector<std::string>>& got) {
  if (want.size() < 2 || got.size() < 2) return 0;
  auto column = [](const std::vector<std::vector<std::string>>& rows, std::size_t k) {
    std::vector<std::string> values;
    for (std::size_t r = 1; r < rows.size(); ++r) values.push_back(k < rows[r].size() ? rows[r][k] : "");
    std::sort(values.begin(), values.end());
    return values;
  };
  std::vector<bool> used(got[0].size(), false);
  std::size_t matched = 0;
  for (std::size_t k = 0; k < want[0].size(); ++k) {
    const std::vector<std::string> w = column(want, k);
    std::size_t best = 0, best_at = used.size();
    for (std::size_t j = 0; j < got[0].size(); ++j) {
      if (used[j]) continue;
      const std::vector<std::string> g = column(got, j);
      std::vector<std::string> common;
      std::set_intersection(w.begin(), w.end(), g.begin(), g.end(), std::back_inserter(common));
      if (common.size() > best) best = common.size(), best_at = j;
    }
    if (best_at < used.size()) used[best_at] = true;
    matched += best;
  }
  return matched;
}

std::vector<std::string> Lines(const std::string& s) {
  std::vector<std::string> lines;
  std::istringstream in(s);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(LostTables, CorpusTablesComeBackInferredWhenTheCatalogueIsZeroed) {
  // The share of the original's values each file gives back at least (2000, 2008,
  // 2012, 2014 and 2016 files; Big5 text in a Latin database; text, ntext and image
  // read through their pointers; Vietnamese and Chinese UTF-16 codes). Out of
  // reach: the scale of a decimal is not in its bytes, money and bigint (smallmoney
  // and int) share theirs, and a text column NULL in most records of a small table
  // leaves a neighbouring integer's bytes to be read as text.
  struct File {
    const char* name;
    double at_least;
  };
  const File files[] = {{"v539_catalog_ajt13a.mdf", 0.99},           {"v655_pubs_itsligo.mdf", 0.99},
                        {"v852_school_kancheng.mdf", 0.99},          {"v706_contosouniversity_williwambu.mdf", 0.99},
                        {"v782_wingtiptoys_davidrue.mdf", 0.98},     {"v611_pubs_anhnbt-it.mdf", 0.99},
                        {"v655_catalog_ajt13a.mdf", 0.99},           {"v655_member_tranquilitydev.mdf", 0.99},
                        {"v655_qlsinhvien_inat97.mdf", 0.99},        {"v539_huarun_liankunyu.mdf", 0.95}};
  test::TempDir tmp;
  for (const auto& [file, at_least] : files) {
    SCOPED_TRACE(file);
    const std::string original = test::CorpusPath(file);
    if (original.empty()) GTEST_SKIP() << "corpus not present";
    const std::string zeroed = tmp.file(std::string(file) + ".zeroed");
    ASSERT_TRUE(test::WriteZeroedCatalogueCopy(original, zeroed));

    // The original's tables with rows, as rows --csv gives them.
    std::vector<std::vector<std::vector<std::string>>> want;
    const std::vector<std::string> listed = Lines(test::RunMdfsalvage({"tables", original}, tmp.dir(), "C").out);
    for (std::size_t i = 1; i < listed.size() && listed[i].rfind("--", 0) != 0; ++i) {
      std::vector<std::vector<std::string>> rows = ParseCsv(test::RunMdfsalvage({"rows", original, listed[i], "--csv"}, tmp.dir(), "C").out);
      if (rows.size() > 1) want.push_back(std::move(rows));
    }
    ASSERT_FALSE(want.empty());

    // The zeroed copy: every table comes back inferred.
    const test::CommandResult tables = test::RunMdfsalvage({"tables", zeroed}, tmp.dir(), "C");
    EXPECT_EQ(tables.exit_code, 3);
    const std::vector<std::string> lines = Lines(tables.out);
    const auto heading = std::find(lines.begin(), lines.end(), "-- inferred tables --");
    ASSERT_NE(heading, lines.end()) << tables.out;
    std::vector<std::vector<std::vector<std::string>>> got;
    for (auto it = heading + 1; it != lines.end(); ++it) {
      ASSERT_NE(it->find("\tinferred\t"), std::string::npos) << *it;
      // Pages without a readable record give no layout and no rows.
      if (it->find("\tlayout unknown\t") != std::string::npos) continue;
      const std::string name = it->substr(0, it->find('\t'));
      const test::CommandResult rows = test::RunMdfsalvage({"rows", zeroed, name, "--csv"}, tmp.dir(), "C");
      EXPECT_EQ(rows.exit_code, 3) << name;
      EXPECT_NE(rows.err.find("inferred from"), std::string::npos) << rows.err;
      got.push_back(ParseCsv(rows.out));
    }
    // Each original table is matched to the inferred table of its row count that
    // shares the most values with it.
    std::size_t values = 0, matched = 0;
    std::vector<bool> used(got.size(), false);
    for (const auto& w : want) {
      values += (w.size() - 1) * w[0].size();
      std::size_t best = 0, best_at = got.size();
      for (std::size_t j = 0; j < got.size(); ++j) {
        if (used[j] || got[j].size() != w.size()) continue;
        const std::size_t m = MatchingValues(w, got[j]);
        if (best_at == got.size() || m > best) best = m, best_at = j;
      }
      EXPECT_NE(best_at, got.size()) << "no inferred table of " << w.size() - 1 << " rows for columns " << w[0][0];
      if (best_at < got.size()) used[best_at] = true;
      matched += best;
    }
    const double share = values ? static_cast<double>(matched) / static_cast<double>(values) : 0;
    std::cout << file << ": " << matched << " of " << values << " values (" << share * 100 << "%) read back\n";
    EXPECT_GE(share, at_least);
  }
}

}  // namespace
}  // namespace mdfs
