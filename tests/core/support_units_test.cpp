// Rounding, text-to-integer conversion, text decoding and the diagnostic log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "cli/listing_text.h"
#include "core/convert.h"
#include "core/diagnostic_log.h"
#include "core/rounding.h"
#include "core/text_codec.h"
#include "support/temp_dir.h"

namespace mdfs {
namespace {

// A name from a damaged catalogue never splits or shifts a listing line.
TEST(ListingText, QuotesOnlyNamesWithControlCharacters) {
  // Only control characters cause quoting, with C escapes inside; quotes alone and Chinese stay
  // bare, and the escape byte shows as \x1b.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Orders", "Orders"},
      {"say \"hi\"", "say \"hi\""},
      {"两个表", "两个表"},
      {"two\nlines", "\"two\\nlines\""},
      {"tab\there \"q\"", "\"tab\\there \\\"q\\\"\""},
      {"\x1b[2J", "\"\\x1b[2J\""},
  };
  for (const auto& [name, shown] : cases) EXPECT_EQ(cli::ListingText(name), shown) << name;
}

TEST(RecordCount, RoundsHalvesToEven) {
  struct Case { std::uint64_t size, unit; std::int64_t want; };
  // Size over unit rounds half to even: 7696*3+3848 is 3.5, giving 4, while 7696*2+3848 is 2.5,
  // giving 2; a unit of 0 gives 0.
  for (const Case& c : {Case{0, 8196, 0}, Case{8196 * 3, 8196, 3}, Case{7696 * 3 + 4000, 7696, 4},
                        Case{7696 * 3 + 3848, 7696, 4}, Case{7696 * 2 + 3848, 7696, 2},
                        Case{7696 * 2 + 3847, 7696, 2}, Case{100, 0, 0}}) {
    EXPECT_EQ(RecordCount(c.size, c.unit), c.want) << c.size << "/" << c.unit;
  }
  EXPECT_EQ(RoundHalfEven(0.5), 0);
  EXPECT_EQ(RoundHalfEven(1.5), 2);
  EXPECT_EQ(RoundHalfEven(-2.5), -2);
}

TEST(StrToInt, AcceptsDecimalTextOnly) {
  EXPECT_EQ(StrToInt(" 42 "), 42);
  EXPECT_EQ(StrToInt("-7"), -7);
  EXPECT_EQ(StrToInt("+00012"), 12);
  // Text past the int range (2147483648), a trailing letter or two numbers split by a space all
  // throw.
  for (const char* bad : {"", " ", "12a", "abc", "2147483648", "1 2"}) {
    EXPECT_THROW(StrToInt(bad), ConvertError) << bad;
  }
  try {
    StrToInt("x1");
  } catch (const ConvertError& e) {
    EXPECT_STREQ(e.what(), "'x1' is not a valid integer value");
  }
}

TEST(Utf16LeToUtf8, StopsAtZeroAndDecodesSurrogates) {
  // The text decodes as 'a', U+4E2D and the pair D83D DE00 (U+1F600), then stops at the zero unit,
  // so 'z' is never read.
  const std::uint8_t text[] = {'a', 0, 0x2D, 0x4E, 0x3D, 0xD8, 0x00, 0xDE, 0, 0, 'z', 0};
  EXPECT_EQ(Utf16LeToUtf8(text), "a\xE4\xB8\xAD\xF0\x9F\x98\x80");
  const std::uint8_t lone[] = {0x00, 0xDC, 'b'};
  // A lone low surrogate becomes U+FFFD, and the odd trailing byte is dropped.
  EXPECT_EQ(Utf16LeToUtf8(lone), "\xEF\xBF\xBD");
  // Runs of plain letters are copied four units at a time: a wide letter or a zero
  // unit inside such a group still counts.
  const std::uint8_t run[] = {'a', 0, 'b', 0, 'c', 0, 'd', 0, 'e', 0, 0xE9, 0, 'f', 0, 'g', 0,
                              'h', 0, 'i', 0, 0,   0, 'j', 0, 'k', 0, 'l', 0};
  // The zero unit after 'i' ends the text, so j, k and l are dropped, and 0xE9 becomes two UTF-8
  // bytes.
  EXPECT_EQ(Utf16LeToUtf8(run), "abcde\xC3\xA9" "fghi");
}

TEST(WriteLog, MonthlyFileAndLineFormat) {
  test::TempDir tmp;
  const std::string dir = tmp.file("nested/log");
  ::setenv("MDFSALVAGE_LOG_DIR", dir.c_str(), 1);
  std::tm t{};
  // tm_year 109 and tm_mon 2 mean March 2009, which names the file Log200903.txt.
  t.tm_year = 109;
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_hour = 14;
  t.tm_min = 3;
  t.tm_sec = 9;
  EXPECT_EQ(WriteLog("77数据页12slotcn3", t), 0);
  // Even an empty text writes a line holding its time and prefix.
  EXPECT_EQ(WriteLog("", t), 0);
  std::ifstream in(dir + "/Log200903.txt", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(all, "2009-03-05 14:03:09\r信息:77数据页12slotcn3\r\n2009-03-05 14:03:09\r信息:\r\n");

  ::setenv("MDFSALVAGE_LOG_DIR", "/proc/no-such-place/log", 1);
  // A log folder that cannot be created makes WriteLog return 1.
  EXPECT_EQ(WriteLog("x", t), 1);
  ::unsetenv("MDFSALVAGE_LOG_DIR");
}

}  // namespace
}  // namespace mdfs
