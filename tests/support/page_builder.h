// Builds 8192-byte page fixtures: header fields, records with slots, torn bits and
// checksums, as SQL Server lays them out.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/bytes.h"
#include "core/page.h"

namespace mdfs::test {

class PageBuilder {
 public:
  PageBuilder();

  // Header fields (defaults give a plausible data page: version 1, type 1, free
  // data offset 96, file id 1).
  PageBuilder& Type(std::uint8_t type);
  PageBuilder& TypeFlags(std::uint8_t flags);
  PageBuilder& Level(std::uint8_t level);
  PageBuilder& FlagsLow(std::uint8_t v);
  PageBuilder& IndexId(std::uint16_t id);
  PageBuilder& Prev(std::int32_t page, std::uint16_t file_id = 1);
  PageBuilder& Next(std::int32_t page, std::uint16_t file_id = 1);
  PageBuilder& ObjectId(std::int32_t id);
  PageBuilder& PageNumber(std::int32_t n);
  PageBuilder& FileId(std::uint16_t id);
  PageBuilder& SlotCount(std::uint16_t n);  // overrides the count AddRecord keeps
  PageBuilder& Byte(std::size_t offset, std::uint8_t value);
  PageBuilder& U16(std::size_t offset, std::uint16_t value);
  PageBuilder& U32(std::size_t offset, std::uint32_t value);

  // Appends a record at the free data offset and a slot pointing at it; returns the
  // record's offset.
  std::uint16_t AddRecord(const std::vector<std::uint8_t>& bytes);
  // Sets slot n's offset directly (for damaged slot arrays).
  PageBuilder& Slot(std::size_t n, std::uint16_t offset);

  // Protection: torn-page bits (pattern 1 or 2 in the sector ends) or a checksum.
  // Call last: both depend on every other byte.
  std::vector<std::uint8_t> BuildPlain();
  std::vector<std::uint8_t> BuildTorn(std::uint8_t pattern = 1);
  std::vector<std::uint8_t> BuildChecksummed();

  std::vector<std::uint8_t>& bytes() { return page_; }

 private:
  std::vector<std::uint8_t> page_;
  std::uint16_t slots_ = 0;
  std::uint16_t free_ = 96;
};

// A SQL Server-style row record: status bytes, fixed part, column count, null
// bitmap, variable-column offsets and data.
struct RecordSpec {
  std::uint8_t status_a = 0x30;  // primary record, null bitmap and variable columns present
  std::vector<std::uint8_t> fixed;  // fixed-length column bytes (record offsets 4..)
  std::uint16_t column_count = 0;
  std::vector<std::uint8_t> null_bitmap;  // ceil(column_count / 8) bytes; empty = all clear
  std::vector<std::vector<std::uint8_t>> variable;  // variable-length column values
  std::vector<bool> off_row;  // per variable column: top bit of its end offset
};
std::vector<std::uint8_t> BuildRecord(const RecordSpec& spec);

// A sparse vector holding the given values (column id, value bytes) in order:
// kind 5, count, column ids, end offsets, values.
std::vector<std::uint8_t> BuildSparseVector(
    const std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>>& values);

// UTF-16LE bytes of an ASCII text.
std::vector<std::uint8_t> Wide(const std::string& ascii);

}  // namespace mdfs::test
