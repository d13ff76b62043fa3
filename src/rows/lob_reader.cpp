/*
 * Reads an off-row value whole by following the row's pointer through text records on text pages.
 * ReadWholeValue picks the pointer form and hands off to ReadRoot or ReadLinks, which descend the
 * value's tree recursively. Every record comes through FetchRecord, which maps the RID to a global
 * page through LobPageIndex, caches one page, and checks the page, owner, slot, record and blob
 * id. One Walk per value holds the output, the claimed length, the visited RIDs and the blob id.
 * The first Break stops the walk, and the bytes found before it are kept.
 */
#include "rows/lob_reader.h"

#include <algorithm>
#include <unordered_set>

#include "catalog/sql_type.h"
#include "core/page.h"

namespace mdfs {

namespace {

constexpr std::size_t kTextHeader = 14;  // status, length, blob id, kind
constexpr int kMaxDepth = 16;            // a tree of 2 GiB needs 3 levels

enum TextKind : std::uint16_t { kSmallRoot = 0, kInternal = 2, kData = 3, kLargeRoot2000 = 4, kLargeRoot = 5 };

// Page goes in the high 32 bits, file in bits 16–31 and slot in the low 16; page 5, file 1, slot 3
// gives 0x0000000500010003.
std::uint64_t PackRid(std::uint32_t page, std::uint16_t file, std::uint16_t slot) {
  return (static_cast<std::uint64_t>(page) << 32) | (static_cast<std::uint64_t>(file) << 16) | slot;
}

// RID of 8 bytes at off: page (4), file (2), slot (2).
std::uint64_t RidAt(ByteSpan b, std::size_t off) { return PackRid(le32(b, off), le16(b, off + 4), le16(b, off + 6)); }

// Unpacks a PackRid value as "file:page slot n"; the example above prints "1:5 slot 3".
std::string RidText(std::uint64_t rid) {
  return std::to_string((rid >> 16) & 0xFFFF) + ":" + std::to_string(rid >> 32) + " slot " + std::to_string(rid & 0xFFFF);
}

}  // namespace

std::string DamageMarker(const WholeValue& v) {
  if (!v.damaged) return {};
  if (!v.length_known) return "…[缺少数据]";
  return "…[缺少" + std::to_string(v.missing_bytes) + "字节]";
}

std::int64_t LobPageIndex::Find(const PageSummaryTable& summary, std::uint16_t file, std::uint32_t page) {
  auto is_text = [&](const PageSummary& e) {
    return (e.page_type == page_type::kText || e.page_type == page_type::kTextTree) && e.file_id == file &&
           static_cast<std::uint32_t>(e.page_number) == page;
  };
  // Fast path for a data file, whose pages sit at their own number: the entry at index `page` is
  // checked before any map is built.
  if (static_cast<std::int64_t>(page) < summary.count() && is_text(summary.entries[page])) return page;
  // The summary's storage address and size identify it, so the map is rebuilt whenever either
  // changes.
  if (built_for_ != summary.entries.data() || built_size_ != summary.entries.size()) {
    map_.clear();
    for (std::size_t g = 0; g < summary.entries.size(); ++g) {
      const PageSummary& e = summary.entries[g];
      if (e.page_type != page_type::kText && e.page_type != page_type::kTextTree) continue;
      // Packs file above page exactly as the lookup below does; a page found twice keeps its first
      // global number.
      const std::uint64_t key = (static_cast<std::uint64_t>(e.file_id) << 32) | static_cast<std::uint32_t>(e.page_number);
      map_.emplace(key, static_cast<std::int64_t>(g));  // the first copy of a page wins
    }
    built_for_ = summary.entries.data();
    built_size_ = summary.entries.size();
  }
  const auto it = map_.find((static_cast<std::uint64_t>(file) << 32) | page);
  // The entry is checked again because the summary can change in place without moving or resizing.
  if (it == map_.end() || !is_text(summary.at(it->second))) return -1;
  return it->second;
}

struct LobReader::Walk {
  const LobRef& ref;
  const LobLimits& limits;
  WholeValue& out;
  std::uint64_t claimed = 0;
  bool stopped = false;
  std::unordered_set<std::uint64_t> visited;
  // Every text record of one value carries the value's blob id: the root's, or
  // for a value rooted in its row the id the row's pointer names. A record of
  // another id belongs to another value and ends this one.
  bool blob_known = false;
  std::uint64_t blob_id = 0;

  void Break(std::string why) {
    // Only the first reason is kept; later failures on the way out of the recursion are ignored.
    if (stopped) return;
    stopped = true;
    out.damaged = true;
    out.damage = std::move(why);
  }
  // Appends up to count bytes, never past the limit; false when the limit cut them.
  bool Append(ByteSpan bytes) {
    // With max_bytes 4096 and 4000 bytes held, room is 96, so a 200-byte part adds 96 and breaks
    // the walk.
    const std::uint64_t room = limits.max_bytes > out.bytes.size() ? limits.max_bytes - out.bytes.size() : 0;
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), room));
    out.bytes.insert(out.bytes.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
    if (take < bytes.size()) {
      Break("value cut at " + std::to_string(limits.max_bytes) + " bytes");
      return false;
    }
    return true;
  }
};

bool LobReader::FetchRecord(Walk& w, std::uint64_t rid, std::vector<std::uint8_t>& record) {
  const auto page = static_cast<std::uint32_t>(rid >> 32);
  const auto file = static_cast<std::uint16_t>(rid >> 16);
  const auto slot = static_cast<std::uint16_t>(rid);
  // A RID is marked visited before it is read, so a chain or tree that names it again stops
  // instead of looping.
  if (!w.visited.insert(rid).second) {
    w.Break("the chain comes back to page " + RidText(rid));
    return false;
  }
  const std::int64_t global = index_.Find(summary_, file, page);
  if (global < 0) {
    w.Break("page " + RidText(rid) + " is not a text page of this file");
    return false;
  }
  // The last page read stays in page_; records on the same page are not read again.
  if (global != page_global_) {
    const std::size_t size = std::max<std::size_t>(kPageSize, source_.record_size > 0 ? static_cast<std::size_t>(source_.record_size) : 0);
    page_.assign(size, 0);
    // The page is marked uncached until the read succeeds, so a failed read leaves no stale page
    // behind.
    page_global_ = -1;
    if (source_.record_size < static_cast<int>(kPageSize) || !source_.ReadGlobalPage(global, page_)) {
      w.Break("page " + RidText(rid) + " cannot be read");
      return false;
    }
    // The page is tested for doubt on its raw bytes, before RestoreTornBits changes them, and each
    // global page is listed once.
    if (failing_pages_ && source_.PageInDoubt(global, ByteSpan(page_).first(kPageSize)) &&
        std::find(failing_pages_->begin(), failing_pages_->end(), global) == failing_pages_->end())
      failing_pages_->push_back(static_cast<std::int32_t>(global));
    RestoreTornBits(MutableByteSpan(page_).first(kPageSize));
    page_global_ = global;
  }
  const ByteSpan p = ByteSpan(page_).first(kPageSize);
  const std::uint8_t type = p[1];
  // The header's page and file fields must repeat the RID's, so a page that sits at another place
  // fails here.
  if ((type != page_type::kText && type != page_type::kTextTree) || le32(p, 32) != page || le16(p, 36) != file) {
    w.Break("page " + RidText(rid) + " is not a text page");
    return false;
  }
  if (w.ref.owners && !w.ref.owners->empty()) {
    const std::int32_t object = les32(p, 24);
    const std::uint16_t index = le16(p, 6);
    const bool ours = std::any_of(w.ref.owners->begin(), w.ref.owners->end(), [&](const LobOwner& o) {
      // An owner with index_id −1 matches pages of any index of that object.
      return o.object_id == object && (o.index_id < 0 || static_cast<std::uint16_t>(o.index_id) == index);
    });
    if (!ours) {
      w.Break("page " + RidText(rid) + " belongs to another object (" + std::to_string(object) + ")");
      return false;
    }
  }
  // Slot count is read from header offset 22.
  if (slot >= le16(p, 22)) {
    w.Break("page " + RidText(rid) + " has no such slot");
    return false;
  }
  // The slot array grows back from the page's end, so slot k's offset sits at kPageSize − 2 − 2k.
  const std::size_t off = le16(p, kPageSize - 2 - 2 * static_cast<std::size_t>(slot));
  // Bits 1–3 of status A give the record type, and 4 marks a text record.
  if (off < kPageHeaderSize || !InBounds(p.size(), off, kTextHeader) || ((p[off] >> 1) & 7) != 4) {
    w.Break("page " + RidText(rid) + " holds no text record there");
    return false;
  }
  const std::size_t length = le16(p, off + 2);
  if (length < kTextHeader || !InBounds(p.size(), off, length)) {
    w.Break("page " + RidText(rid) + ": the text record's length is damaged");
    return false;
  }
  record.assign(p.begin() + static_cast<std::ptrdiff_t>(off), p.begin() + static_cast<std::ptrdiff_t>(off + length));
  const std::uint64_t blob = le64(record, 4);
  // Blob id is compared only once known; for a text pointer ReadRoot sets it after fetching the
  // root.
  if (w.blob_known && blob != w.blob_id) {
    w.Break("page " + RidText(rid) + " holds a record of another value");
    return false;
  }
  return true;
}

// Follows `count` links of `link_size` bytes (end offset 4 or 8 bytes, then a RID)
// covering the value's bytes [start, end).
void LobReader::ReadLinks(Walk& w, ByteSpan links, std::size_t link_size, std::size_t count, int level,
                          std::uint64_t start, std::uint64_t end, int depth) {
  if (depth > kMaxDepth) {
    w.Break("the tree is deeper than any value can be");
    return;
  }
  auto end_of = [&](std::size_t i) -> std::uint64_t {
    return link_size == 16 ? le64(links, i * link_size) : le32(links, i * link_size);
  };
  // End offsets count from the value's start; a node that counts from its own
  // first byte is read the same way.
  std::uint64_t base = 0;
  // When the last link's end equals end − start, the node counts from its own start. With start
  // 8000 and end 16000, a last end of 8000 sets base 8000, so a link end of 3000 means 11000.
  if (count > 0 && start > 0 && end_of(count - 1) == end - start) base = start;
  std::uint64_t prev = start;
  std::vector<std::uint8_t> record;
  for (std::size_t i = 0; i < count && !w.stopped; ++i) {
    const std::uint64_t e = base + end_of(i);
    const std::uint64_t rid = RidAt(links, i * link_size + link_size - 8);
    // Each end must pass the previous one and stay within the parent's range; an empty or backward
    // part ends the value.
    if (e <= prev || e > end) {
      w.Break("a link of the value's tree is out of order");
      return;
    }
    if (!FetchRecord(w, rid, record)) return;
    const std::uint16_t kind = le16(record, 12);
    if (level == 0) {
      if (kind != kData) {
        w.Break("page " + RidText(rid) + " holds no data record of the value");
        return;
      }
      const ByteSpan data = ByteSpan(record).subspan(kTextHeader);
      // Only e − prev bytes are taken from the data record; any bytes past that are ignored.
      const std::uint64_t want = e - prev;
      if (!w.Append(data.first(static_cast<std::size_t>(std::min<std::uint64_t>(want, data.size()))))) return;
      if (data.size() < want) {
        w.Break("page " + RidText(rid) + ": the data record is shorter than its link");
        return;
      }
    } else {
      // A child node must be an internal record exactly one level below its parent.
      if (kind != kInternal || le16(record, 18) != level - 1) {
        w.Break("page " + RidText(rid) + " holds no node of the value's tree");
        return;
      }
      // Link count is capped by what fits after the node's 20-byte header, at 16 bytes per link.
      const std::size_t n = std::min<std::size_t>(le16(record, 16), (record.size() - 20) / 16);
      const std::vector<std::uint8_t> child(record.begin() + 20, record.begin() + 20 + static_cast<std::ptrdiff_t>(16 * n));
      // The child covers [prev, e) of the value.
      ReadLinks(w, child, 16, n, level - 1, prev, e, depth + 1);
    }
    prev = e;
  }
  // Links that stop short of `end` leave a gap, which counts as damage.
  if (!w.stopped && prev < end) w.Break("the value's tree ends before its length");
}

void LobReader::ReadRoot(Walk& w, std::uint64_t rid, std::uint64_t blob_id) {
  std::vector<std::uint8_t> record;
  if (!FetchRecord(w, rid, record)) return;
  // The root's blob id must equal the pointer's timestamp.
  if (le64(record, 4) != blob_id) {
    w.Break("page " + RidText(rid) + " holds the root of another value");
    return;
  }
  w.blob_known = true;
  w.blob_id = blob_id;
  const std::uint16_t kind = le16(record, 12);
  switch (kind) {
    case kSmallRoot: {
      const std::size_t length = le16(record, 14);
      w.claimed = length;
      w.out.length_known = true;
      const ByteSpan data = record.size() > 20 ? ByteSpan(record).subspan(20) : ByteSpan();
      if (!w.Append(data.first(std::min(length, data.size())))) return;
      if (data.size() < length) w.Break("page " + RidText(rid) + ": the small value is cut short");
      return;
    }
    case kLargeRoot2000:
    case kLargeRoot: {
      // Link count is capped by the bytes after the 24-byte header; the inner min stops underflow
      // for records shorter than 24.
      const std::size_t n = std::min<std::size_t>(le16(record, 16), (record.size() - std::min<std::size_t>(record.size(), 24)) / 12);
      if (n == 0) {
        w.claimed = 0;
        w.out.length_known = true;
        return;
      }
      const ByteSpan links = ByteSpan(record).subspan(24, 12 * n);
      // Claimed length is the last link's end offset.
      w.claimed = le32(links, 12 * (n - 1));
      w.out.length_known = true;
      ReadLinks(w, links, 12, n, le16(record, 18), 0, w.claimed, 0);
      return;
    }
    case kData: {
      w.Append(ByteSpan(record).subspan(kTextHeader));
      // A data record named directly carries the whole value, so the claimed length is whatever
      // was appended.
      w.claimed = w.out.bytes.size();
      w.out.length_known = true;
      return;
    }
    default:
      w.Break("page " + RidText(rid) + " holds a text record of unknown kind " + std::to_string(kind));
  }
}

WholeValue LobReader::ReadWholeValue(const LobRef& ref, const LobLimits& limits) {
  WholeValue out;
  out.length_known = false;
  Walk w{ref, limits, out, 0, false, {}};
  const ByteSpan ptr(ref.pointer);
  if (IsTextPointerType(ref.xtype) && ptr.size() == 16) {
    ReadRoot(w, RidAt(ptr, 8), le64(ptr, 0));
  } else if (ptr.size() >= 24 && (ptr.size() - 12) % 12 == 0 && (ptr[0] == 2 || ptr[0] == 4)) {
    const std::size_t n = (ptr.size() - 12) / 12;
    const ByteSpan links = ptr.subspan(12);
    // The pointer's timestamp is the high part of the blob id its records carry.
    w.blob_known = true;
    // A timestamp of 0x1234 gives blob id 0x12340000.
    w.blob_id = static_cast<std::uint64_t>(le32(ptr, 8)) << 16;
    w.claimed = le32(links, 12 * (n - 1));
    out.length_known = true;
    // Row-overflow links name data records directly (level 0); an in-row root takes its level from
    // byte 1.
    ReadLinks(w, links, 12, n, ptr[0] == 2 ? 0 : ptr[1], 0, w.claimed, 0);
  } else {
    w.Break("the row holds no pointer this program knows (" + std::to_string(ptr.size()) + " bytes)");
  }
  // Missing bytes are the claimed length less the bytes found, never below 0. A claim of 10000
  // with 4096 found leaves 5904.
  if (out.damaged && out.length_known)
    out.missing_bytes = w.claimed > out.bytes.size() ? w.claimed - out.bytes.size() : 0;
  return out;
}

}  // namespace mdfs
