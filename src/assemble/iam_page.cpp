/*
 * Reads an IAM page's two records as the header lays them out: the interval start and single-page
 * slots of slot 0, then the bitmap bytes of slot 1, turning each set bit into the first page of
 * its extent. A slot whose record lies outside the data area returns what was read so far.
 */
#include "assemble/iam_page.h"

#include "core/page.h"

namespace mdfs {

namespace {

constexpr std::size_t kIntervalStart = 40;
constexpr std::size_t kSinglePages = 46;
constexpr std::size_t kSinglePageEntry = 6;
constexpr std::size_t kSinglePageCount = 8;
constexpr std::size_t kBitmapLength = 2;
constexpr std::size_t kBitmapStart = 4;
// A record begins behind the page header and before the end of the data area.
constexpr std::size_t kRecordAreaEnd = kPageSize - kPageHeaderSize;

bool RecordInDataArea(std::size_t offset) { return offset >= kPageHeaderSize && offset < kRecordAreaEnd; }

}  // namespace

IamAllocation ReadIamAllocation(ByteSpan page) {
  IamAllocation out;
  const std::size_t r0 = SlotOffset(page, 0);
  if (!RecordInDataArea(r0)) return out;
  const std::int64_t start = les32(page, r0 + kIntervalStart);
  for (std::size_t s = 0; s < kSinglePageCount; ++s) {
    const std::int64_t p = les32(page, r0 + kSinglePages + kSinglePageEntry * s);
    if (p > 0) out.single_pages.push_back(p);
  }
  const std::size_t r1 = SlotOffset(page, 1);
  if (!RecordInDataArea(r1)) return out;
  const std::int64_t length = les16(page, r1 + kBitmapLength);
  // Bitmap bytes run from offset 4 up to the record length, so a length of 4 or less reads none.
  // With start 0, bit 2 of byte 1 gives 1*64 + 2*8 = 80.
  for (std::int64_t j = 0; j <= length - 5; ++j) {
    const std::size_t pos = r1 + kBitmapStart + static_cast<std::size_t>(j);
    if (pos >= kPageSize) break;
    const std::uint8_t v = page[pos];
    for (int b = 0; b < 8; ++b) {
      if (!(v & (1 << b))) continue;
      const std::int64_t x = j * 64 + b * kPagesPerExtent + start;
      if (x > 0) out.extent_starts.push_back(x);
    }
  }
  return out;
}

}  // namespace mdfs
