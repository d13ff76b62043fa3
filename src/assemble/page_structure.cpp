#include "assemble/page_structure.h"

#include <algorithm>
#include <vector>

#include "core/page.h"

namespace mdfs {

namespace {

// Record types (bits 1..3 of a record's first byte) that may stand on a page.
bool RecordTypeFits(int page_type, int record_type) {
  switch (page_type) {
    case page_type::kData:  // primary, forwarded, forwarding stub, ghost data, ghost version
      return record_type == 0 || record_type == 1 || record_type == 2 || record_type == 6 || record_type == 7;
    case page_type::kIndex:  // index rows and their ghosts; heap-style leaf rows of old versions
      return record_type == 3 || record_type == 5 || record_type == 0 || record_type == 6;
    case page_type::kText:  // large-value fragments
      return record_type == 4;
    default:
      return true;
  }
}

// Where a data row ends, from its own header: the fixed part, the column count,
// the null bitmap and the variable-length columns' end offsets. 0 when the row's
// layout cannot be read inside limit (the end of the record area).
std::size_t DataRowEnd(ByteSpan page, std::size_t off, std::size_t limit) {
  const std::uint8_t status = page[off];
  if (off + 4 > limit) return 0;
  std::size_t at = off + le16(page, off + 2);  // the column count follows the fixed part
  if (at + 2 > limit || le16(page, off + 2) < 4) return 0;
  const std::size_t columns = le16(page, at);
  at += 2;
  if ((status & 0x10) != 0) at += (columns + 7) / 8;
  if ((status & 0x20) == 0) return at <= limit ? at : 0;
  if (at + 2 > limit) return 0;
  const std::size_t vars = le16(page, at);
  at += 2;
  if (vars == 0) return at <= limit ? at : 0;
  if (at + 2 * vars > limit) return 0;
  // Offsets from the row's start; the top bit marks a complex column.
  std::size_t end = at + 2 * vars;
  for (std::size_t v = 0; v < vars; ++v) {
    const std::size_t e = off + (le16(page, at + 2 * v) & 0x7FFF);
    if (e < end || e > limit) return 0;
    end = e;
  }
  return end;
}

// Allocation pages (GAM, SGAM, IAM, DIFF and ML maps, PFS, boot page) have a
// fixed shape: the map pages hold two records, a header and a bitmap of 7988
// bytes, the PFS page one record of one byte a page, the boot page one record.
// A damaged tail shows as an emptied or moved slot array or, on a PFS page, as
// bytes no page state can have.
bool AllocationLayoutHolds(ByteSpan page, const PageHeader& h) {
  auto slot = [&](std::size_t n) -> std::size_t { return SlotOffset(page, n); };
  switch (h.type) {
    case page_type::kGam: case page_type::kSgam: case page_type::kIam: case page_type::kDiffMap: case page_type::kMinLogMap: {
      if (h.slot_count != 2 || slot(0) != kPageHeaderSize) return false;
      const std::size_t bitmap = slot(1);
      return bitmap > slot(0) + 4 && bitmap + 4 + 7988 == h.free_data;
    }
    case page_type::kPfs: {
      if (h.slot_count != 1 || slot(0) != kPageHeaderSize || h.free_data != kPageHeaderSize + 4 + kPfsInterval)
        return false;
      // Each byte: fullness 0-4 in the low three bits, the top bit never set.
      for (std::size_t at = kPageHeaderSize + 4; at < h.free_data; ++at)
        if ((page[at] & 7) > 4 || (page[at] & 0x80) != 0) return false;
      return true;
    }
    case page_type::kBoot:
      return h.slot_count == 1 && slot(0) == kPageHeaderSize;
    default:
      return true;
  }
}

bool AllZero(ByteSpan page) {
  return std::all_of(page.begin(), page.begin() + static_cast<std::ptrdiff_t>(kPageSize),
                     [](std::uint8_t b) { return b == 0; });
}

}  // namespace

bool PageStructureHolds(ByteSpan page) {
  if (page.size() < kPageSize) return false;
  if (AllZero(page)) return true;
  const PageHeader h = ReadPageHeader(page);
  if (h.version != 1 || h.type < 1 || h.type > 19) return false;
  if (h.slot_count > 8096 || h.free_count > kPageSize - kPageHeaderSize) return false;
  if (h.free_data < kPageHeaderSize || h.free_data > kPageSize) return false;
  // The slot array grows down from the page end and must not reach into the records.
  const std::size_t slots_from = kPageSize - 2 * static_cast<std::size_t>(h.slot_count);
  if (slots_from < h.free_data) return false;
  // The free bytes the header counts cannot be fewer than the gap between records
  // and slots (deleted records only add to the count).
  if (h.free_count + 0u < slots_from - h.free_data && h.type <= page_type::kText) return false;
  if (!AllocationLayoutHolds(page, h)) return false;
  std::vector<std::uint16_t> offsets;
  offsets.reserve(h.slot_count);
  for (std::size_t n = 0; n < h.slot_count; ++n) {
    const std::uint16_t off = SlotOffset(page, n);
    if (off == 0) continue;  // an emptied slot
    if (off < kPageHeaderSize || off >= h.free_data) return false;
    offsets.push_back(off);
    if (h.type > page_type::kText) continue;
    const std::uint8_t status = page[off];
    if (!RecordTypeFits(h.type, (status >> 1) & 7)) return false;
    const int record_type = (status >> 1) & 7;
    if ((record_type == 0 || record_type == 1 || record_type == 6) && (status & 0x10) != 0) {
      // A row with a null bitmap: its fixed-length part ends inside the record area.
      if (static_cast<std::size_t>(off) + 4 > h.free_data) return false;
      const std::size_t fixed_end = le16(page, static_cast<std::size_t>(off) + 2);
      if (fixed_end < 4 || static_cast<std::size_t>(off) + fixed_end + 2 > h.free_data) return false;
    }
  }
  // Two slots never point at the same record, and a data row ends before the next
  // row begins.
  std::sort(offsets.begin(), offsets.end());
  if (std::adjacent_find(offsets.begin(), offsets.end()) != offsets.end()) return false;
  if (h.type != page_type::kData) return true;
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    const std::size_t off = offsets[i];
    const int record_type = (page[off] >> 1) & 7;
    if (record_type != 0 && record_type != 1 && record_type != 6) continue;
    const std::size_t limit = i + 1 < offsets.size() ? offsets[i + 1] : h.free_data;
    if (DataRowEnd(page, off, limit) == 0) return false;
  }
  return true;
}

bool SameUsedBytes(ByteSpan a, ByteSpan b) {
  if (a.size() < kPageSize || b.size() < kPageSize) return false;
  const PageHeader h = ReadPageHeader(a);
  if (!std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(kPageHeaderSize), b.begin())) return false;
  const std::size_t free_data = std::clamp<std::size_t>(h.free_data, kPageHeaderSize, kPageSize);
  const std::size_t slots_from = kPageSize - std::min<std::size_t>(2 * static_cast<std::size_t>(h.slot_count), kPageSize);
  if (slots_from < free_data) return std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(kPageSize), b.begin());
  return std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(free_data), b.begin()) &&
         std::equal(a.begin() + static_cast<std::ptrdiff_t>(slots_from), a.begin() + static_cast<std::ptrdiff_t>(kPageSize),
                    b.begin() + static_cast<std::ptrdiff_t>(slots_from));
}

bool PageStructureHoldsAsStored(ByteSpan page) {
  if (page.size() < kPageSize) return false;
  std::vector<std::uint8_t> copy(page.begin(), page.begin() + static_cast<std::ptrdiff_t>(kPageSize));
  RestoreTornBits(copy);
  return PageStructureHolds(copy);
}

}  // namespace mdfs
