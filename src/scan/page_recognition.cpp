/*
 * Tests the first 96 bytes of a sector against the field ranges of a page header of the wanted
 * file. IsPageHeader, IsFileHeaderPage and IsFirstPfsPage all finish in CommonFieldsHold. The two
 * system-page tests first pass through SystemPageHolds for the fixed shape of pages 0 and 1.
 * IsExpectedPage adds the page number a run needs next.
 */
#include "scan/page_recognition.h"

#include <algorithm>

#include "core/page.h"

namespace mdfs {

namespace {

// Checks the half-open range from..to; an empty range holds.
bool ZeroRange(ByteSpan h, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i)
    if (h[i] != 0) return false;
  return true;
}

// The conditions every column of the table shares. The caller has checked that
// the header holds 96 bytes.
bool CommonFieldsHold(ByteSpan h, std::uint16_t wanted_file_id) {
  // 8096 is the 8192-byte page less its 96-byte header, the most that can be free.
  if (le16(h, header::kFreeCount) > 8096) return false;
  const std::uint16_t free_data = le16(h, header::kFreeData);
  // The free-data offset must lie between the end of the header and the end of the page.
  if (free_data < 96 || free_data > 8192) return false;
  if (le16(h, header::kReservedCount) > 8192) return false;
  if (le16(h, header::kGhostCount) > 8096) return false;
  if (h[header::kVersion] != 1) return false;
  if (le16(h, header::kFileId) != wanted_file_id) return false;
  return ZeroRange(h, header::kReservedArea, kPageHeaderSize);
}

// Page 0 and page 1 share their shape: one slot, level 0, object id 99, no links.
bool SystemPageHolds(ByteSpan h, std::uint16_t wanted_file_id, std::int32_t page_number,
                     std::uint8_t type) {
  if (h.size() < kPageHeaderSize) return false;
  if (les32(h, header::kPageNumber) != page_number) return false;
  if (h[header::kType] != type) return false;
  if (le16(h, header::kSlotCount) != 1) return false;
  if (h[header::kLevel] != 0) return false;
  if (les32(h, header::kObjectId) != 99) return false;
  if (!ZeroRange(h, 6, 22)) return false;
  return CommonFieldsHold(h, wanted_file_id);
}

}  // namespace

bool IsPageHeader(ByteSpan h, std::uint16_t wanted_file_id) {
  if (h.size() < kPageHeaderSize) return false;
  const std::uint8_t type = h[header::kType];
  if (type < 1 || type > 19) return false;
  // Page 0 fails here, so a file header page is only ever taken by IsFileHeaderPage.
  if (les32(h, header::kPageNumber) <= 0) return false;
  if (le16(h, header::kSlotCount) > 8096) return false;
  const std::uint8_t type_flags = h[header::kTypeFlags];
  if (type_flags != 0 && type_flags != 1 && type_flags != 4) return false;
  if (h[header::kLevel] != 0 && type != page_type::kIndex) return false;
  return CommonFieldsHold(h, wanted_file_id);
}

bool IsFileHeaderPage(ByteSpan h, std::uint16_t wanted_file_id) {
  if (h.size() < kPageHeaderSize) return false;
  const std::uint8_t flags_low = h[header::kFlagsLow];
  if (flags_low != 0 && flags_low != 8) return false;
  return SystemPageHolds(h, wanted_file_id, 0, page_type::kFileHeader);
}

bool IsFirstPfsPage(ByteSpan h, std::uint16_t wanted_file_id) {
  return SystemPageHolds(h, wanted_file_id, 1, page_type::kPfs);
}

bool IsExpectedPage(std::uint16_t file_id, std::int64_t page_number, ByteSpan page) {
  return IsPageHeader(page, file_id) && les32(page, header::kPageNumber) == page_number;
}

bool IsGapPageOfRun(std::uint16_t file_id, std::int64_t page_number, ByteSpan page) {
  if (page.size() < kPageSize) return false;
  page = page.first(kPageSize);
  // Tested before any field, so an unreadable gap page, which the scan stores zeroed, still fits
  // its place.
  if (std::all_of(page.begin(), page.end(), [](std::uint8_t b) { return b == 0; })) return true;
  // Other header ranges are not tested, so a page with damaged counts still fits when IsPageValid
  // accepts it.
  if (page[header::kVersion] != 1) return false;
  if (les32(page, header::kPageNumber) != page_number || le16(page, header::kFileId) != file_id) return false;
  return IsPageValid(page);
}

}  // namespace mdfs
