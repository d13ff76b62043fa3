/*
 * Builds test page images in page_, a zero-filled vector of kPageSize bytes, and also builds loose
 * record, sparse-vector and UTF-16LE byte strings. Header fields go in at the offsets named in
 * header, through put16 and put32. AddRecord stores record bytes forward from offset 96, while the
 * slot array grows backward from the page end; free_ and slots_ track both ends between calls.
 * Each Build method finishes a page by writing a protection kind into the low nibble of
 * kFlagsHigh, so it must run after every other edit.
 */
#include "support/page_builder.h"

#include <algorithm>

namespace mdfs::test {

// free_ starts at 96 to match the kFreeData written here, so the first AddRecord lands at 96.
PageBuilder::PageBuilder() : page_(kPageSize, 0) {
  page_[header::kVersion] = 1;
  page_[header::kType] = 1;
  put16(page_, header::kFreeData, 96);
  put16(page_, header::kFileId, 1);
}

PageBuilder& PageBuilder::Type(std::uint8_t type) { page_[header::kType] = type; return *this; }
PageBuilder& PageBuilder::TypeFlags(std::uint8_t flags) { page_[header::kTypeFlags] = flags; return *this; }
PageBuilder& PageBuilder::Level(std::uint8_t level) { page_[header::kLevel] = level; return *this; }
PageBuilder& PageBuilder::FlagsLow(std::uint8_t v) { page_[header::kFlagsLow] = v; return *this; }
PageBuilder& PageBuilder::IndexId(std::uint16_t id) { put16(page_, header::kIndexId, id); return *this; }
// The signed page number is cast to unsigned, which keeps its bit pattern; a page of -1 is stored
// as 0xFFFFFFFF.
PageBuilder& PageBuilder::Prev(std::int32_t page, std::uint16_t file_id) {
  put32(page_, header::kPrevPage, static_cast<std::uint32_t>(page));
  put16(page_, header::kPrevFileId, file_id);
  return *this;
}
PageBuilder& PageBuilder::Next(std::int32_t page, std::uint16_t file_id) {
  put32(page_, header::kNextPage, static_cast<std::uint32_t>(page));
  put16(page_, header::kNextFileId, file_id);
  return *this;
}
PageBuilder& PageBuilder::ObjectId(std::int32_t id) { put32(page_, header::kObjectId, static_cast<std::uint32_t>(id)); return *this; }
PageBuilder& PageBuilder::PageNumber(std::int32_t n) { put32(page_, header::kPageNumber, static_cast<std::uint32_t>(n)); return *this; }
PageBuilder& PageBuilder::FileId(std::uint16_t id) { put16(page_, header::kFileId, id); return *this; }
PageBuilder& PageBuilder::SlotCount(std::uint16_t n) { put16(page_, header::kSlotCount, n); return *this; }
// at() throws std::out_of_range for an offset past the page, where operator[] would not check.
PageBuilder& PageBuilder::Byte(std::size_t offset, std::uint8_t value) { page_.at(offset) = value; return *this; }
PageBuilder& PageBuilder::U16(std::size_t offset, std::uint16_t value) { put16(page_, offset, value); return *this; }
PageBuilder& PageBuilder::U32(std::size_t offset, std::uint32_t value) { put32(page_, offset, value); return *this; }

// Example on a fresh builder with a 10-byte record: at = 96, free_ becomes 106, slot 0 (the last
// two bytes) gets 96, and the free count is kPageSize - 106 - 2.
std::uint16_t PageBuilder::AddRecord(const std::vector<std::uint8_t>& bytes) {
  const std::uint16_t at = free_;
  std::copy(bytes.begin(), bytes.end(), page_.begin() + at);
  free_ = static_cast<std::uint16_t>(free_ + bytes.size());
  // Slot is called before the increment, so the nth record goes in slot n.
  Slot(slots_, at);
  ++slots_;
  put16(page_, header::kSlotCount, slots_);
  put16(page_, header::kFreeData, free_);
  put16(page_, header::kFreeCount, static_cast<std::uint16_t>(kPageSize - free_ - 2 * slots_));
  return at;
}

// Slot n sits 2 + 2n bytes from the end: slot 0 is the last two bytes and slot 1 the two before
// them. Neither slots_ nor the header's slot count changes.
PageBuilder& PageBuilder::Slot(std::size_t n, std::uint16_t offset) {
  put16(page_, kPageSize - 2 - 2 * n, offset);
  return *this;
}

std::vector<std::uint8_t> PageBuilder::BuildPlain() {
  // Unlike the other two builds, this one clears the protection nibble in page_ itself and then
  // returns a copy.
  page_[header::kFlagsHigh] &= 0xF0;
  return page_;
}

// Each sector but the first has the low two bits of its last byte swapped for the pattern. Bits
// 0-1 of saved hold the pattern, and bits 2k..2k+1 hold sector k's original bits. Example: with
// pattern 1 and sector 1 ending in 0x07, saved gets 3 in bits 2-3 and the byte becomes 0x05.
std::vector<std::uint8_t> PageBuilder::BuildTorn(std::uint8_t pattern) {
  std::vector<std::uint8_t> p = page_;
  p[header::kFlagsHigh] = static_cast<std::uint8_t>((p[header::kFlagsHigh] & 0xF0) | 1);
  std::uint32_t saved = pattern & 3u;
  for (std::size_t k = 1; k < kSectorsPerPage; ++k) {
    std::uint8_t& b = p[kSectorSize * k + kSectorSize - 1];
    saved |= static_cast<std::uint32_t>(b & 3) << (2 * k);
    b = static_cast<std::uint8_t>((b & 0xFC) | (pattern & 3));
  }
  put32(p, header::kTornOrChecksum, saved);
  return p;
}

std::vector<std::uint8_t> PageBuilder::BuildChecksummed() {
  std::vector<std::uint8_t> p = page_;
  // The protection kind is set before PageChecksum reads the bytes, so the flag byte is part of
  // what gets summed.
  p[header::kFlagsHigh] = static_cast<std::uint8_t>((p[header::kFlagsHigh] & 0xF0) | 2);
  put32(p, header::kTornOrChecksum, PageChecksum(p));
  return p;
}

// Layout: status_a, a zero byte, a 2-byte offset of the column count (4 plus the fixed size), the
// fixed bytes, the column count, and ceil(count/8) null-bitmap bytes. Missing bitmap bytes are
// padded with zeros and extra ones are dropped. The variable part is added only when status_a has
// bit 0x20.
std::vector<std::uint8_t> BuildRecord(const RecordSpec& spec) {
  std::vector<std::uint8_t> r;
  r.push_back(spec.status_a);
  r.push_back(0);
  const auto fixed_end = static_cast<std::uint16_t>(4 + spec.fixed.size());
  r.push_back(static_cast<std::uint8_t>(fixed_end));
  r.push_back(static_cast<std::uint8_t>(fixed_end >> 8));
  r.insert(r.end(), spec.fixed.begin(), spec.fixed.end());
  r.push_back(static_cast<std::uint8_t>(spec.column_count));
  r.push_back(static_cast<std::uint8_t>(spec.column_count >> 8));
  const std::size_t nb = (spec.column_count + 7u) / 8u;
  for (std::size_t i = 0; i < nb; ++i) r.push_back(i < spec.null_bitmap.size() ? spec.null_bitmap[i] : 0);
  if (spec.status_a & 0x20) {
    const auto v = static_cast<std::uint16_t>(spec.variable.size());
    r.push_back(static_cast<std::uint8_t>(v));
    r.push_back(static_cast<std::uint8_t>(v >> 8));
    // The end offsets are cumulative from the end of the offset array. Example: with no fixed
    // bytes, 3 columns and two values of 3 and 5 bytes, 9 bytes come before the offsets, so end
    // starts at 13 and the offsets are 16 and 21.
    std::size_t end = r.size() + 2 * v;
    for (std::size_t i = 0; i < v; ++i) {
      end += spec.variable[i].size();
      std::uint16_t e = static_cast<std::uint16_t>(end);
      // A true off_row entry sets bit 15 of that column's end offset. Columns past off_row's
      // length stay clear.
      if (i < spec.off_row.size() && spec.off_row[i]) e |= 0x8000;
      r.push_back(static_cast<std::uint8_t>(e));
      r.push_back(static_cast<std::uint8_t>(e >> 8));
    }
    for (const auto& col : spec.variable) r.insert(r.end(), col.begin(), col.end());
  }
  return r;
}

// Layout: 5, the count, every id, every end offset, then the values. Data starts after a 4-byte
// head and 4 bytes per value. Example: values of 2 and 3 bytes start at 12, so the end offsets are
// 14 and 17.
std::vector<std::uint8_t> BuildSparseVector(
    const std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>>& values) {
  std::vector<std::uint8_t> v;
  auto put16 = [&v](std::size_t x) {
    v.push_back(static_cast<std::uint8_t>(x & 0xFF));
    v.push_back(static_cast<std::uint8_t>((x >> 8) & 0xFF));
  };
  put16(5);
  put16(values.size());
  for (const auto& [id, bytes] : values) put16(id);
  std::size_t end = 4 + 4 * values.size();
  for (const auto& [id, bytes] : values) put16(end += bytes.size());
  for (const auto& [id, bytes] : values) v.insert(v.end(), bytes.begin(), bytes.end());
  return v;
}

// Each char is followed by a zero byte, so a byte at or above 0x80 is copied as is rather than
// converted.
std::vector<std::uint8_t> Wide(const std::string& ascii) {
  std::vector<std::uint8_t> w;
  for (char c : ascii) {
    w.push_back(static_cast<std::uint8_t>(c));
    w.push_back(0);
  }
  return w;
}

}  // namespace mdfs::test
