/*
 * Checks how ReadIamAllocation turns an IAM page into single page numbers and extent starts.
 * IamFixture lays out a page from a few fields, and each table case changes one of them to show
 * where the reader stops or names nothing.
 */
#include "assemble/iam_page.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/page.h"

namespace mdfs {
namespace {

// An IAM page: the header record at header_at (interval start, single pages), the
// bitmap record at bitmap_at with its length and bytes.
struct IamFixture {
  std::uint16_t header_at = 96;
  std::uint16_t bitmap_at = 200;
  std::int32_t interval_start = 8000;
  std::vector<std::int32_t> singles;
  std::uint16_t bitmap_length = 0;
  std::vector<std::uint8_t> bitmap;

  std::vector<std::uint8_t> Build() const {
    std::vector<std::uint8_t> page(kPageSize, 0);
    // Writes v little-endian over the given number of bytes and drops any byte past the page end,
    // so a record placed near the end is cut rather than written out of range.
    auto put = [&](std::size_t off, std::uint32_t v, int bytes) {
      for (int b = 0; b < bytes; ++b)
        if (off + b < page.size()) page[off + b] = static_cast<std::uint8_t>(v >> (8 * b));
    };
    // The slot array grows down from the page end: slot 0 points at the header record and slot 1
    // at the bitmap record.
    put(kPageSize - 2, header_at, 2);
    put(kPageSize - 4, bitmap_at, 2);
    put(header_at + 40u, static_cast<std::uint32_t>(interval_start), 4);
    // Single-page slots lie 6 bytes apart, and only their 4 page-number bytes are written; the
    // other bytes stay zero.
    for (std::size_t s = 0; s < singles.size(); ++s) put(header_at + 46 + 6 * s, static_cast<std::uint32_t>(singles[s]), 4);
    put(bitmap_at + 2u, bitmap_length, 2);
    for (std::size_t j = 0; j < bitmap.size(); ++j) put(bitmap_at + 4 + j, bitmap[j], 1);
    return page;
  }
};

TEST(ReadIamAllocation, NamesSinglePagesAndMarkedExtents) {
  struct Case {
    const char* what;
    IamFixture page;
    std::vector<std::int64_t> singles, extents;
  };
  // Worked example from the first case: a length of 6 leaves 2 bitmap bytes. 0x05 sets bits 0 and
  // 2 and 0x80 sets bit 15, and each bit is an 8-page extent counted from 8000, which gives 8000,
  // 8016 and 8120.
  const std::vector<Case> cases = {
      {"singles in slot order, ids not above 0 skipped; bits in bitmap order",
       {96, 200, 8000, {100, 0, -5, 200}, 6, {0x05, 0x80}}, {100, 200}, {8000, 8016, 8120}},
      {"the length bounds the bitmap: bytes past it are not read", {96, 200, 8000, {}, 5, {0x01, 0xFF}}, {}, {8000}},
      {"extents starting at or below page 0 name nothing", {96, 200, -8, {}, 5, {0x07}}, {}, {8}},
      {"header record outside the data area: nothing", {8096, 200, 8000, {100}, 6, {0x01}}, {}, {}},
      {"header record inside the page header: nothing", {40, 200, 8000, {100}, 6, {0x01}}, {}, {}},
      {"bitmap record outside the data area: single pages only", {96, 8100, 8000, {100}, 6, {0x01}}, {100}, {}},
      {"a negative bitmap length names no extent", {96, 200, 8000, {100}, 0x8000, {0x01}}, {100}, {}},
      // The walk reads up to the page's last byte: here the slot array (0x40 0x1F, 0x60 0x00).
      {"a length past the page end stops at the page end", {96, 8000, 0, {}, 0x7FFF, {0x02}}, {},
       {8, 11824, 11840, 11848, 11856, 11864, 11872, 11944, 11952}},
  };
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> page = c.page.Build();
    const IamAllocation got = ReadIamAllocation(page);
    EXPECT_EQ(got.single_pages, c.singles) << c.what;
    EXPECT_EQ(got.extent_starts, c.extents) << c.what;
  }
}

TEST(ReadIamAllocation, ShortBufferNamesNothing) {
  const std::vector<std::uint8_t> page = IamFixture{96, 200, 8000, {100}, 6, {0x01}}.Build();
  const IamAllocation got = ReadIamAllocation(ByteSpan(page).first(kPageSize - 1));
  EXPECT_TRUE(got.single_pages.empty());
  EXPECT_TRUE(got.extent_starts.empty());
}

}  // namespace
}  // namespace mdfs
