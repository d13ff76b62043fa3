// Whole values stored off-row: text/ntext/image, the (max) types, xml and values
// pushed off-row into row-overflow pages.
//
// A record keeps only a pointer for such a value (its variable-column entry has the
// top bit set); the bytes live in text records on text pages (page type 3, the
// upper levels of big values also on type 4). Three pointer forms reach here:
//
//   text pointer (text, ntext, image; 16 bytes)
//     0  8  timestamp: the blob id of the root record
//     8  4  page id   12  2  file id   14  2  slot
//   in-row root (the (max) types and xml, 2005 and later; 12 + 12 n bytes)
//   row-overflow pointer (varchar/varbinary(n) pushed off-row; 24 bytes)
//     0  1  kind: 4 in-row root, 2 row overflow
//     1  1  level of the tree below (0: the links name data records)
//     2 10  update sequence, timestamp
//     12 + 12 k: link k = end offset of its part in the value (4), page id (4),
//                file id (2), slot (2); for row overflow the end offset is the length
//
// A text record (record type 4 in status byte A):
//
//   0  1  status A      2  2  record length     4  8  blob id     12  2  kind
//   kind 0 small root   14 2 length; the bytes from offset 20 (a value of few bytes)
//   kind 4/5 large root 14 2 max links, 16 2 links, 18 2 level, 24: links of 12
//                       bytes as above (end offset 4, page 4, file 2, slot 2)
//   kind 2 internal     14 2 max links, 16 2 links, 18 2 level, 20: links of 16
//                       bytes (end offset 8, page 4, file 2, slot 2)
//   kind 3 data         the bytes from offset 14 to the record length
//
// The level of a root or internal node says what its links name: 0 data records,
// n > 0 internal nodes of level n - 1. End offsets count from the value's start.
//
// Every text record of one value carries the value's blob id: a text pointer names
// its root's; an in-row root or row-overflow pointer holds the id's high part at
// its byte 8 (4 bytes; the records carry it shifted up by 16 bits). A record of
// another id belongs to another value.
//
// A partly recovered file is the normal case: a page that is missing, zero, of
// another kind or of another object, a slot that holds no text record, a record of
// another value, a link that goes backwards or a chain that comes back on itself
// ends the value there.
// The bytes found up to the break are kept and the rest is counted as missing.
// Nothing is read past what the pointer claims, nor past 2 GiB.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "assemble/page_source.h"
#include "catalog/page_summary.h"
#include "core/bytes.h"

namespace mdfs {

// The object and index id the text pages of one table carry in their headers:
// SQL Server 2000 the table's object id (any index id); 2005 and later the parts
// of its LOB and row-overflow allocation units.
struct LobOwner {
  std::int32_t object_id = 0;
  std::int32_t index_id = -1;  // -1: any
};
using LobOwners = std::vector<LobOwner>;

// An off-row value as the row decoder found it: enough to read it later, without
// the record it came from.
struct LobRef {
  std::int32_t xtype = 0;
  std::int32_t xusertype = 0;
  std::vector<std::uint8_t> pointer;  // the column's bytes in the record
  // Owners the text pages must carry; null or empty: not checked.
  std::shared_ptr<const LobOwners> owners;
};

struct LobLimits {
  // Values are cut here; SQL Server's own limit is 2^31 - 1 bytes.
  std::uint64_t max_bytes = 0x7FFFFFFF;
};

struct WholeValue {
  std::vector<std::uint8_t> bytes;  // the value, or the part found before a break
  bool damaged = false;             // part of the value could not be read
  bool length_known = true;         // false when not even the root gave a length
  std::uint64_t missing_bytes = 0;  // claimed length minus the bytes found (length known)
  std::string damage;               // what broke and where, for logs and the viewer
};

// The text that follows a damaged value's found part: "…[缺少N字节]", or
// "…[缺少数据]" when the length is unknown. Empty for a whole value.
std::string DamageMarker(const WholeValue& value);

// (file id, page id) -> global page of the page source, for text pages. A data
// file's pages sit at their own number; a fragment set's page file does not keep
// that order, so those are found through an index of the page summary built on
// first need.
class LobPageIndex {
 public:
  // The global page holding page id `page` of file `file`, or -1.
  std::int64_t Find(const PageSummaryTable& summary, std::uint16_t file, std::uint32_t page);

 private:
  std::unordered_map<std::uint64_t, std::int64_t> map_;
  const PageSummary* built_for_ = nullptr;
  std::size_t built_size_ = 0;
};

// Reads whole values through the page source. Cheap to make; the caller keeps the
// page index between values.
class LobReader {
 public:
  LobReader(const PageSource& source, const PageSummaryTable& summary, LobPageIndex& index)
      : source_(source), summary_(summary), index_(index) {}

  // The whole value of an off-row column. Never throws for damaged bytes.
  WholeValue ReadWholeValue(const LobRef& ref, const LobLimits& limits = {});

  // Text pages whose checksum or torn bits fail are read all the same; with a list
  // given, each such page (global number) is added to it once, so that the table
  // the value belongs to names it.
  void NameFailingPagesIn(std::vector<std::int32_t>* pages) { failing_pages_ = pages; }

 private:
  struct Walk;
  bool FetchRecord(Walk& w, std::uint64_t rid, std::vector<std::uint8_t>& record);
  void ReadLinks(Walk& w, ByteSpan links, std::size_t link_size, std::size_t count, int level,
                 std::uint64_t start, std::uint64_t end, int depth);
  void ReadRoot(Walk& w, std::uint64_t rid, std::uint64_t blob_id);

  const PageSource& source_;
  const PageSummaryTable& summary_;
  LobPageIndex& index_;
  std::vector<std::uint8_t> page_;
  std::int64_t page_global_ = -1;
  std::vector<std::int32_t>* failing_pages_ = nullptr;
};

}  // namespace mdfs
