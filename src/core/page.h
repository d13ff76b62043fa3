// The SQL Server database page as this program reads it.
//
//   byte 0                         96                                   8192
//   +------------------------------+-------------------------------------+
//   | 96-byte header               | records ...            ... | slots |
//   +------------------------------+-------------------------------------+
//                                      slot n: uint16 at 8190 - 2n (slot 0 last)
//
// A page is 8192 bytes, 16 sectors of 512 bytes on a disk. Its number is its
// offset in its data file divided by 8192. Page 0 is the file header page, page 1
// the first PFS page (then every 8088 pages), page 9 the boot page, page 32 of the
// primary file the table of the database's files.
//
// Header fields (little-endian):
//   off width field                  off width field
//     0   1   header version (1)       24   4   object id
//     1   1   page type                28   2   free count
//     2   1   type flag bits           30   2   free data offset
//     3   1   level                    32   4   page number (signed)
//     4   1   flag bits, low byte      36   2   file id
//     5   1   flag bits, high byte     38   2   reserved count
//     6   2   index id                 40  10   log sequence number
//     8   4   previous page            50   2   transaction reserved count
//    12   2   previous page file id    52   6   transaction id
//    14   2   fixed-length size        58   2   ghost record count
//    16   4   next page                60   4   torn bits or checksum
//    20   2   next page file id        64  32   reserved, all zero
//    22   2   slot count
// The low four bits of byte 5 give the page protection: 1 torn-page bits,
// 2 page checksum, anything else none.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/bytes.h"

namespace mdfs {

inline constexpr std::size_t kSectorSize = 512;
inline constexpr std::size_t kPageSize = 8192;
inline constexpr std::size_t kSectorsPerPage = 16;
inline constexpr std::size_t kPageHeaderSize = 96;
// A page followed by the signed 32-bit sector where it was found: the unit of
// head files and page files of a fragment set.
inline constexpr std::size_t kPageRecordSize = 8196;

// The page type in byte 1 of the header: what the page holds.
namespace page_type {
inline constexpr int kData = 1;        // table rows
inline constexpr int kIndex = 2;       // index rows
inline constexpr int kText = 3;        // large-value fragments of several values (text mix)
inline constexpr int kTextTree = 4;    // large-value fragments of one value (text tree)
inline constexpr int kGam = 8;         // global allocation map
inline constexpr int kSgam = 9;        // shared global allocation map
inline constexpr int kIam = 10;        // index allocation map
inline constexpr int kPfs = 11;        // page free space
inline constexpr int kBoot = 13;       // the database boot page
inline constexpr int kFileHeader = 15; // the file header page
inline constexpr int kDiffMap = 16;    // differential change map
inline constexpr int kMinLogMap = 17;  // minimally logged change map
}  // namespace page_type

// Where the fixed pages of a data file lie: page 0 the file header page, page 1 the
// first PFS page, then a PFS page every kPfsInterval pages; page 9 of the primary
// file the boot page.
inline constexpr std::int64_t kFileHeaderPage = 0;
inline constexpr std::int64_t kFirstPfsPage = 1;
inline constexpr std::int64_t kPfsInterval = 8088;
inline constexpr std::int64_t kBootPage = 9;

namespace header {
inline constexpr std::size_t kVersion = 0;
inline constexpr std::size_t kType = 1;
inline constexpr std::size_t kTypeFlags = 2;
inline constexpr std::size_t kLevel = 3;
inline constexpr std::size_t kFlagsLow = 4;
inline constexpr std::size_t kFlagsHigh = 5;
inline constexpr std::size_t kIndexId = 6;
inline constexpr std::size_t kPrevPage = 8;
inline constexpr std::size_t kPrevFileId = 12;
inline constexpr std::size_t kFixedLength = 14;
inline constexpr std::size_t kNextPage = 16;
inline constexpr std::size_t kNextFileId = 20;
inline constexpr std::size_t kSlotCount = 22;
inline constexpr std::size_t kObjectId = 24;
inline constexpr std::size_t kFreeCount = 28;
inline constexpr std::size_t kFreeData = 30;
inline constexpr std::size_t kPageNumber = 32;
inline constexpr std::size_t kFileId = 36;
inline constexpr std::size_t kReservedCount = 38;
inline constexpr std::size_t kGhostCount = 58;
inline constexpr std::size_t kTornOrChecksum = 60;
inline constexpr std::size_t kReservedArea = 64;  // 32 bytes, all zero
}  // namespace header

// The header fields that the program's routines read, decoded from the first
// 96 bytes of a page (missing bytes read as zero).
struct PageHeader {
  std::uint8_t version = 0;
  std::uint8_t type = 0;
  std::uint8_t type_flags = 0;
  std::uint8_t level = 0;
  std::uint8_t flags_low = 0;
  std::uint8_t flags_high = 0;
  std::uint16_t index_id = 0;
  std::int32_t prev_page = 0;
  std::uint16_t prev_file_id = 0;
  std::int32_t next_page = 0;
  std::uint16_t next_file_id = 0;
  std::uint16_t slot_count = 0;
  std::int32_t object_id = 0;
  std::uint16_t free_count = 0;
  std::uint16_t free_data = 0;
  std::int32_t page_number = 0;
  std::uint16_t file_id = 0;
  std::uint16_t reserved_count = 0;
  std::uint16_t ghost_count = 0;
  std::uint32_t torn_or_checksum = 0;

  int protection() const { return flags_high & 0x0F; }
};

PageHeader ReadPageHeader(ByteSpan page);

// Slot n's record offset (0 when the slot array entry lies outside the page).
inline std::uint16_t SlotOffset(ByteSpan page, std::size_t n) {
  if (page.size() < kPageSize || n >= kPageSize / 2) return 0;
  return le16(page, kPageSize - 2 - 2 * n);
}

// The validity test of a page taken from a fragment: an all-zero page passes;
// with torn-page protection the sector-end bits of sectors 1..15 must agree with
// the current pattern; with checksum protection the checksum must match; any
// other protection passes. A buffer shorter than a page fails.
bool IsPageValid(ByteSpan page);

// The page checksum as SQL Server computes it (word 15, the stored value, left out).
std::uint32_t PageChecksum(ByteSpan page);

// Puts the saved torn-page bits back into the sector ends of sectors 1..15 before
// records are read. Leaves the page alone unless bit 0 of byte 5 is set and the
// current pattern (byte 60 & 3) is 1 or 2, or when the buffer is shorter than a page.
void RestoreTornBits(MutableByteSpan page);

// An allocation unit id (SQL Server 2005/2008) split into the object id and index
// id that its pages carry in their headers: bits 16..47 and 48..63.
struct AllocUnitParts {
  std::int32_t object_id = 0;
  std::int16_t index_id = 0;
};
AllocUnitParts SplitAllocUnitId(std::int64_t alloc_unit_id);

// Copies count bytes from source[offset] to destination[0]. Copies nothing and
// returns false when the range lies outside either buffer.
bool CopyBytes(ByteSpan source, MutableByteSpan destination, std::size_t count, std::size_t offset);

}  // namespace mdfs
