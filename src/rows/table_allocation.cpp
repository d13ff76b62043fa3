/*
 * Tests a table's pages against its allocation maps, for a source that is one data file in page
 * order. IAM pages found through the page summary are read with their torn bits restored, and the
 * pages they name are gathered into a set. PfsReader then says whether a page's PFS byte marks it
 * allocated, and counts any doubt as allocated. MissingAllocatedPages uses this to report pages
 * the file lacks, and SplitPagesByAllocation to separate pages proved free.
 */
#include "rows/table_allocation.h"

#include <set>
#include <string>
#include <vector>

#include "assemble/iam_page.h"
#include "core/bytes.h"
#include "core/page.h"

namespace mdfs {

namespace {

constexpr std::size_t kPfsBytesStart = 4;  // behind the PFS record's header

// Keeps the last PFS page loaded, so the pages of one PFS interval read it only once; loaded_
// starting at -1 forces the first load.
class PfsReader {
 public:
  PfsReader(const PageSummaryTable& summary, const PageSource& source) : summary_(summary), source_(source), page_(kPageSize) {}

  // True when the file's PFS marks page q allocated, or cannot say (its PFS page
  // is missing or damaged): a page that may have held data counts as lost.
  bool AllocatedOrUnknown(std::int64_t q) {
    // With interval N, page 2N+5 is covered by page 2N at byte 5; the first interval is covered by
    // page 1, so page 7 uses byte 7.
    const std::int64_t pfs = q < kPfsInterval ? 1 : (q / kPfsInterval) * kPfsInterval;
    if (pfs != loaded_) {
      loaded_ = pfs;
      // A page the summary does not type as PFS, or one that cannot be read, leaves ok_ false, and
      // each page of that interval then counts as allocated.
      ok_ = summary_.at(pfs).page_type == page_type::kPfs && source_.ReadGlobalPage(pfs, page_);
      if (ok_) RestoreTornBits(page_);
    }
    if (!ok_) return true;
    const std::size_t r0 = SlotOffset(page_, 0);
    const std::size_t at = r0 + kPfsBytesStart + static_cast<std::size_t>(q - (pfs == 1 ? 0 : pfs));
    // A slot offset inside the header, or a byte past the page, leaves the answer unknown.
    if (r0 < kPageHeaderSize || at >= kPageSize) return true;
    return (page_[at] & 0x40) != 0;
  }

 private:
  const PageSummaryTable& summary_;
  const PageSource& source_;
  std::vector<std::uint8_t> page_;
  std::int64_t loaded_ = -1;
  bool ok_ = false;
};

// The single pages and the pages of the extents one IAM page names.
void AddNamedPages(ByteSpan page, std::set<std::int64_t>& named) {
  const IamAllocation allocation = ReadIamAllocation(page);
  named.insert(allocation.single_pages.begin(), allocation.single_pages.end());
  for (const std::int64_t x : allocation.extent_starts)
    for (std::int64_t q = x; q < x + kPagesPerExtent; ++q) named.insert(q);
}

}  // namespace

std::int64_t CountMissingAllocatedPages(const PageSummaryTable& summary, const PageSource& source,
                                        std::int32_t object_part, std::uint16_t index_part,
                                        std::int64_t first_iam_page) {
  return static_cast<std::int64_t>(MissingAllocatedPages(summary, source, object_part, index_part, first_iam_page, {}).size());
}

std::vector<std::int64_t> MissingAllocatedPages(const PageSummaryTable& summary, const PageSource& source,
                                                std::int32_t object_part, std::uint16_t index_part,
                                                std::int64_t first_iam_page, const std::vector<std::int32_t>& pages_read) {
  std::vector<std::int64_t> lost;
  // Other sources give no page ids to test, so nothing is reported.
  if (!source.PagesInFileOrder()) return lost;
  const std::int64_t pages = source.MainRecordCount();
  // A page is lacking when it lies past the main records or its summary entry has page type 0.
  auto absent = [&](std::int64_t q) { return q >= pages || summary.at(q).page_type == 0; };

  std::set<std::int64_t> named;
  std::vector<std::uint8_t> page(kPageSize);
  for (std::int64_t p = 0; p < summary.count() && p < pages; ++p) {
    const PageSummary& e = summary.entries[static_cast<std::size_t>(p)];
    if (e.page_type != page_type::kIam || e.object_id != object_part) continue;
    if (e.index_id != index_part && !(index_part == 1 && e.index_id == 0)) continue;
    // An unreadable IAM page names nothing, so its pages go uncounted.
    if (!source.ReadGlobalPage(p, page)) continue;
    // Torn-page protection keeps each sector's last two bytes in the header.
    RestoreTornBits(page);
    AddNamedPages(page, named);
  }
  // The pages read link on to pages of the same table.
  std::set<std::int64_t> linked;
  for (std::int32_t p : pages_read) {
    const PageSummary e = summary.at(p);
    if (e.next_page > 0 && e.next_file_id != 0) linked.insert(e.next_page);
  }
  PfsReader pfs(summary, source);
  std::set<std::int64_t> missing;
  // A named or linked page counts only when it is lacking and its PFS byte does not prove it free;
  // the set drops pages found both ways and keeps them ascending.
  for (const std::set<std::int64_t>* from : {&named, &linked})
    for (std::int64_t q : *from)
      if (absent(q) && pfs.AllocatedOrUnknown(q)) missing.insert(q);
  // The first IAM page needs no PFS test, unless another IAM page names it, in which case the loop
  // above already decided.
  if (first_iam_page > 0 && !named.count(first_iam_page) && absent(first_iam_page)) missing.insert(first_iam_page);
  lost.assign(missing.begin(), missing.end());
  return lost;
}

std::vector<std::int32_t> IamPagesOf(const PageSummaryTable& summary, std::int32_t object_part, std::uint16_t index_part) {
  std::vector<std::int32_t> iam;
  // Freed IAM pages are returned too; SplitPagesByAllocation tests them against the PFS.
  for (std::size_t p = 0; p < summary.entries.size(); ++p) {
    const PageSummary& e = summary.entries[p];
    if (e.page_type != page_type::kIam || e.object_id != object_part) continue;
    if (e.index_id != index_part && !(index_part == 1 && e.index_id == 0)) continue;
    iam.push_back(static_cast<std::int32_t>(p));
  }
  return iam;
}

std::vector<std::int32_t> PagesMarkedFree(const PageSummaryTable& summary, const PageSource& source,
                                          const std::vector<std::int32_t>& pages) {
  std::vector<std::int32_t> free;
  if (!source.PagesInFileOrder()) return free;
  PfsReader pfs(summary, source);
  for (const std::int32_t p : pages)
    if (!pfs.AllocatedOrUnknown(p)) free.push_back(p);
  return free;
}

AllocationSplit SplitPagesByAllocation(const PageSummaryTable& summary, const PageSource& source,
                                       const std::vector<std::int32_t>& iam_pages, const std::vector<std::int32_t>& pages) {
  AllocationSplit split;
  // Every early exit returns all pages live, with the reason and nothing deallocated.
  auto keep_all = [&](std::string why) {
    split.live = pages;
    split.deallocated.clear();
    split.kept_all_because = std::move(why);
    return split;
  };
  // No pages gives an empty split and an empty reason.
  if (pages.empty()) return split;
  if (!source.PagesInFileOrder()) return keep_all("页来源不是单个数据文件");
  if (iam_pages.empty()) return keep_all("没有IAM页");
  PfsReader pfs(summary, source);
  std::set<std::int64_t> named;
  std::vector<std::uint8_t> page(kPageSize);
  for (const std::int32_t iam : iam_pages) {
    if (!pfs.AllocatedOrUnknown(iam)) continue;  // freed with the table's pages
    // An IAM page that may still be allocated but cannot be read might name any page, so no page
    // is dropped.
    if (!source.ReadGlobalPage(iam, page)) return keep_all("IAM页" + std::to_string(iam) + "无法读取");
    RestoreTornBits(page);
    AddNamedPages(page, named);
  }
  for (const std::int32_t p : pages)
    (named.count(p) || pfs.AllocatedOrUnknown(p) ? split.live : split.deallocated).push_back(p);
  return split;
}

}  // namespace mdfs
