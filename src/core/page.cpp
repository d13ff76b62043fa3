/*
 * Decodes and checks 8192-byte pages. ReadPageHeader copies fixed header offsets into a
 * PageHeader. IsPageValid tests a page by its protection kind: either the torn-page bits at sector
 * ends, or the sector-rotated XOR checksum from PageChecksum. RestoreTornBits writes the saved
 * two-bit values back into the sector ends. SplitAllocUnitId and CopyBytes are separate helpers
 * that share no state with the rest.
 */
#include "core/page.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace mdfs {

// Each field is read at its header offset; the page links, page number and object id go through
// les32 into signed fields, while the fixed-length size at offset 14 is not read.
PageHeader ReadPageHeader(ByteSpan page) {
  PageHeader h;
  h.version = le8(page, header::kVersion);
  h.type = le8(page, header::kType);
  h.type_flags = le8(page, header::kTypeFlags);
  h.level = le8(page, header::kLevel);
  h.flags_low = le8(page, header::kFlagsLow);
  h.flags_high = le8(page, header::kFlagsHigh);
  h.index_id = le16(page, header::kIndexId);
  h.prev_page = les32(page, header::kPrevPage);
  h.prev_file_id = le16(page, header::kPrevFileId);
  h.next_page = les32(page, header::kNextPage);
  h.next_file_id = le16(page, header::kNextFileId);
  h.slot_count = le16(page, header::kSlotCount);
  h.object_id = les32(page, header::kObjectId);
  h.free_count = le16(page, header::kFreeCount);
  h.free_data = le16(page, header::kFreeData);
  h.page_number = les32(page, header::kPageNumber);
  h.file_id = le16(page, header::kFileId);
  h.reserved_count = le16(page, header::kReservedCount);
  h.ghost_count = le16(page, header::kGhostCount);
  h.torn_or_checksum = le32(page, header::kTornOrChecksum);
  return h;
}

std::uint32_t PageChecksum(ByteSpan page) {
  // XOR the words of each sector, rotate the sector's result left by 15 minus the
  // sector number, and XOR the sixteen results; the stored checksum word is skipped.
  std::uint32_t sum = 0;
  for (std::size_t sector = 0; sector < kSectorsPerPage; ++sector) {
    std::uint32_t x = 0;
    for (std::size_t w = 0; w < 128; ++w) {
      std::size_t i = sector * 128 + w;
      // Word index 15 is bytes 60..63 (60 / 4 = 15), the header's torn-bits-or-checksum field.
      if (i == 15) continue;
      x ^= le32(page, 4 * i);
    }
    // Sector 0 is rotated by 15 and sector 15 by 0; a sector XOR of 1 in sector 14 adds 2 to the
    // sum.
    sum ^= std::rotl(x, static_cast<int>(15 - sector));
  }
  return sum;
}

bool IsPageValid(ByteSpan page) {
  if (page.size() < kPageSize) return false;
  page = page.first(kPageSize);
  if (std::all_of(page.begin(), page.end(), [](std::uint8_t b) { return b == 0; })) return true;
  const int protection = page[header::kFlagsHigh] & 0x0F;
  if (protection == 1) {
    // Byte 60 lies in sector 0, so its low two bits are the pattern that sectors 1..15 must repeat
    // in their last bytes (offsets 1023, 1535, ..., 8191).
    const std::uint8_t pattern = page[header::kTornOrChecksum] & 3;
    for (std::size_t k = 1; k < kSectorsPerPage; ++k) {
      if ((page[kSectorSize * k + kSectorSize - 1] & 3) != pattern) return false;
    }
    return true;
  }
  // Protection values 0 and 3..15 reach the final return and pass unchecked.
  if (protection == 2) return PageChecksum(page) == le32(page, header::kTornOrChecksum);
  return true;
}

void RestoreTornBits(MutableByteSpan page) {
  if (page.size() < kPageSize) return;
  const std::uint8_t flags_high = page[header::kFlagsHigh];
  const std::uint8_t pattern = page[header::kTornOrChecksum] & 3;
  // This reads bit 0 of byte 5 alone, not the four-bit protection value that IsPageValid compares;
  // patterns 0 and 3 leave the page untouched.
  if (!(flags_high & 1) || (pattern != 1 && pattern != 2)) return;
  const std::uint32_t saved = le32(page, header::kTornOrChecksum);
  for (std::size_t k = 1; k < kSectorsPerPage; ++k) {
    std::uint8_t& b = page[kSectorSize * k + kSectorSize - 1];
    // Sector k's saved bits are bits 2k..2k+1 of the word at 60; for k = 3 that is (saved >> 6) &
    // 3, and the top six bits of the sector's last byte are kept.
    b = static_cast<std::uint8_t>((b & 0xFC) | ((saved >> (2 * k)) & 3));
  }
}

AllocUnitParts SplitAllocUnitId(std::int64_t alloc_unit_id) {
  // The id is made unsigned so the shifts are logical; bits 0..15 are dropped, e.g.
  // 0x0001000000010000 gives object id 1 and index id 1.
  const auto v = static_cast<std::uint64_t>(alloc_unit_id);
  AllocUnitParts parts;
  parts.object_id = static_cast<std::int32_t>(static_cast<std::uint32_t>(v >> 16));
  parts.index_id = static_cast<std::int16_t>(static_cast<std::uint16_t>(v >> 48));
  return parts;
}

bool CopyBytes(ByteSpan source, MutableByteSpan destination, std::size_t count, std::size_t offset) {
  // The destination is checked only by size because the copy always starts at its index 0; a zero
  // count skips memcpy so an empty span's pointer is never passed.
  if (!InBounds(source, offset, count) || count > destination.size()) return false;
  if (count) std::memcpy(destination.data(), source.data() + offset, count);
  return true;
}

}  // namespace mdfs
