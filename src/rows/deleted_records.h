// Deleted rows a data page still holds, found by the table's record layout.
//
// SQL Server does not wipe a deleted row. It first becomes a ghost record (record
// type 6 in status byte A, bits 1-3) that keeps its slot; ghost cleanup later takes
// the slot away but leaves the bytes, status byte still ghost, until a later row is
// written over them. An update that moves a row inside its page leaves the old
// record behind with a primary status byte and no slot. Compacting a page moves the
// live records and leaves stale bytes in the free area past the free-data offset
// (header offset 30).
//
// FindUnreferencedRecords walks the bytes no slot points at: the gaps between the
// records the slot array points at and the free area up to the slot array, one byte
// offset after another, and takes a record where the bytes parse under the table's
// schema as a whole:
//   - status byte A: record type 0 (primary) or 6 (ghost), null bitmap bit 0x10 set,
//     bits 0x01 and 0x80 clear; status byte B zero;
//   - column count N at most the table's record columns (fewer: columns added to the
//     table later, NULL in the record), and the fixed part ends exactly where the
//     table's fixed columns up to N end, or as a record the slot array points at
//     (same N) has it: a table whose columns changed keeps its old layout there;
//   - NOT NULL columns not marked NULL; variable columns beyond the record's
//     variable count marked NULL;
//   - variable column end offsets not decreasing, from the end of the offset array
//     on, inside the page; a NULL variable column empty; the off-row bit only on
//     types that may be stored off the row, on a pointer of a pointer's length;
//     UTF-16 values of an even length;
//   - every fixed value possible for its type: dates and times in their range, a
//     decimal's sign byte 0 or 1 and its digits within its precision, floating
//     values finite.
// A record found is skipped over whole; a record whose end runs into a record the
// slot array points at (or into the slot array) lost its tail to a later write: it
// is partial when its header, null bitmap, offset array and fixed part lie before
// that point, and only its values before it are whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "catalog/catalog_tables.h"
#include "catalog/sql_type.h"
#include "core/bytes.h"
#include "rows/row_sink.h"

namespace mdfs {

// The bytes a record takes: [start, end), its 14-byte version tag included; body_end
// is where its columns end (the tag excluded).
struct RecordExtent {
  std::size_t start = 0;
  std::size_t body_end = 0;
  std::size_t end = 0;
};

// The extent of the record at off by its own header (forwarding stubs 9 bytes); an
// extent of one byte when its header lies outside the page.
RecordExtent ExtentOfRecord(ByteSpan page, std::size_t off);

// What a table's records look like, from its schema; taken once per page walk.
struct RecordShape {
  struct Column {
    std::int32_t order = 0;  // null bitmap position (1-based), 0 when none
    bool fixed = false;
    bool sparse = false;
    bool checked = false;    // a type whose bytes the checks know
    bool not_null = false;
    std::size_t offset = 0;  // fixed: in the record
    std::size_t length = 0;  // fixed: stored bytes
    std::size_t var_index = 0;  // variable: 1-based place among the variable columns, 0 unknown
    std::int32_t xtype = 0;
    std::int32_t precision = 0;
    std::int32_t scale = 0;
    const SqlTypeInfo* type = nullptr;  // SqlTypeOf(xtype), looked up once per schema
  };
  std::vector<Column> columns;
  std::size_t record_columns = 0;    // the highest null bitmap position
  std::size_t variable_columns = 0;  // the highest variable place (the sparse vector included)
  // By a record's column count n (up to record_columns): where its fixed part ends and
  // how many variable columns it can hold, worked out once per schema.
  std::vector<std::size_t> fixed_end_for;
  std::vector<std::size_t> variable_columns_for;
};
RecordShape RecordShapeOf(const TableSchema& schema);

struct UnreferencedRecord {
  RecordExtent extent;
  std::size_t cut = 0;  // where its own bytes end: extent.end, or less for a partial record
  RowState state = RowState::Ghost;
};

// The records no slot points at (see above), in page order, into found (emptied
// first; a page walk keeps the list from page to page so that a page allocates
// nothing). referenced: the extents of the records the slot array points at, sorted
// here by where they start; slot_array: where the slot array starts. Reads stay
// inside the page.
void FindUnreferencedRecords(ByteSpan page, const RecordShape& shape, std::vector<RecordExtent>& referenced,
                             std::size_t slot_array, std::vector<UnreferencedRecord>& found);

}  // namespace mdfs
