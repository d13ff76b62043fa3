// Data page records taken apart into column texts.
//
// A record (offsets from its first byte, little-endian):
//
//   0      status byte A: bits 1-3 record type (0 primary, 1 forwarded, others
//          skipped), bit 5 variable-length columns present
//   1      status byte B
//   2      F: end of the fixed part (offset of the column count)
//   4      fixed-length column data up to F
//   F      N: column count
//   F+2    null bitmap, ceil(N/8) bytes, bit k-1 (byte-wise, low bit first) for
//          null-bitmap position k; set = NULL
//   F+2+B  V: variable column count
//   F+4+B  V end offsets (low 15 bits; the top bit marks a value stored off-row)
//   ...    variable column data in column order
//
// Sparse columns (syscolpars status bit 0x01000000) have no place of their own: their
// non-NULL values sit in the sparse vector (rows/sparse_vector.h), the variable column
// after the last ordinary one. A column of a type the decoder does not take apart
// shows a placeholder naming the type ("<geography>", "<type 244>").
//
// Slots are walked in slot order up to the slot count the page summary recorded,
// as far as the slot array fits between the free-space pointer (header offset 30)
// and the end of the page; a page whose slot count is 0 although its slot array
// points at records is walked as far as its entries point below that pointer, and
// named as damaged.
// A slot offset of 1-95 or 8192 and up ends the page. Every byte read stays inside
// the page: a record whose fixed part, column count, null bitmap or offset array
// lies outside the page is dropped; a column whose bytes would lie outside the page,
// or whose place the catalogue does not give, shows "<列损坏>" (never "<NULL>": the
// record holds a value there), a sparse value a damaged sparse vector cannot give
// "<稀疏列损坏>"; both are counted. A page whose checksum or torn bits fail is read
// all the same and named (BrowseState::failed_check_pages).
#pragma once

#include <cstdint>

#include "assemble/page_source.h"
#include "rows/browse_state.h"
#include "rows/row_sink.h"

namespace mdfs {

// The text of a value the record cannot give whole (see above).
inline constexpr const char* kDamagedValueText = "<列损坏>";
// The text of a value of a partial deleted record that a later write took.
inline constexpr const char* kOverwrittenValueText = "<已覆盖>";

// Takes every row of one page apart and delivers it: to StoreSystemRow while the
// catalogue loads and objectId is a system base table of the version, otherwise to
// the sink. Writes one diagnostic log line per page. 0 when the page was walked
// (also when the walk stopped at a bad slot); 1 when the page record could not be
// read in full.
int ExtractPageRows(BrowseState& state, const PageSource& source, RowSink& sink, std::int32_t objectId,
                    std::int32_t pageNumber);

// How many slots of a page to walk, and whether its header disagrees with its
// slot array (slot count 0 with records in place, a slot array running into the
// records, a free-space pointer outside the page).
struct SlotWalk {
  std::size_t slots = 0;
  bool damaged = false;
};
SlotWalk PlausibleSlots(ByteSpan page, std::uint16_t recorded_slots);

// The rows of one page already in memory (8192 bytes, torn bits restored) with the
// given slot count, delivered as above. Whole off-row values are read through
// source when state.lob_display asks for them; with no source they show "lobdata".
// With state.read_mode other than Live (never while the catalogue loads), every row
// goes to RowSink::AddDecodedRowAt with its origin on page page_number: the live ones
// (RowReadMode::All), the ghost records in slots, and the records no slot points at
// (rows/deleted_records.h); a deleted record whose bytes equal a live record of the
// page or a deleted row already delivered since the table's page list was built
// gives no row. Reading deleted rows changes nothing of what the live rows give.
void WalkPageRecords(BrowseState& state, ByteSpan page, std::uint16_t slot_count, RowSink& sink,
                     std::int32_t objectId, const PageSource* source = nullptr, std::int32_t page_number = 0);

}  // namespace mdfs
