// Pages a table's allocation names that the data file lacks.
//
// A table's IAM pages name every extent and single page allocated to it. A page so
// named that lies beyond the end of the file, or whose record is zero or
// unreadable, while the file's PFS page marks it allocated (or the PFS page itself
// is missing), held data of the table that this file no longer has: a short or
// gap-filled assembly. The first IAM page the catalogue records counts too when it
// is missing itself. Counting these turns "the table has fewer rows" into a
// statement instead of a silent short result.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "assemble/page_source.h"
#include "catalog/page_summary.h"

namespace mdfs {

// Only for a data file as page source (8192-byte pages, no extra files), where
// global page numbers are page ids; 0 for any other source. first_iam_page: the
// catalogue's first IAM page of the allocation unit, 0 when unknown.
// index_part 1 also takes IAM pages with index id 0 (tables carried over from SQL
// Server 2000 keep them).
std::int64_t CountMissingAllocatedPages(const PageSummaryTable& summary, const PageSource& source,
                                        std::int32_t object_part, std::uint16_t index_part,
                                        std::int64_t first_iam_page);

// The same pages by number (ascending), together with the pages that a next-page
// link of pages_read (global page numbers of the table's pages that were read)
// names and that the file lacks in the same way: the pages of a table that could
// not be read, for a message that names them.
std::vector<std::int64_t> MissingAllocatedPages(const PageSummaryTable& summary, const PageSource& source,
                                                std::int32_t object_part, std::uint16_t index_part,
                                                std::int64_t first_iam_page, const std::vector<std::int32_t>& pages_read);

// The IAM pages whose header names the object and index part (index part 1 also
// takes index id 0), in page order: the allocated chain and any freed copies.
std::vector<std::int32_t> IamPagesOf(const PageSummaryTable& summary, std::int32_t object_part, std::uint16_t index_part);

// Which of a table's data pages its allocation still gives it. A dropped or
// truncated table's pages keep their headers (object and index id) and rows; only
// the allocation maps let them go. A page leaves the live read only when the maps
// agree that it is free: no IAM page the PFS keeps allocated names it, and the PFS
// byte of the page is readable and clear of the allocated bit. Everything less
// certain stays live, so a damaged file never loses live rows:
//   - no IAM page of the table at all (lost with a damaged part of the file),
//   - an allocated IAM page that cannot be read,
//   - a source whose page numbers are not those of one data file (several files).
// With IAM pages that are all freed (a truncation frees the IAM page too), no page
// is named and the PFS decides alone.
struct AllocationSplit {
  std::vector<std::int32_t> live;         // global page numbers, in the order given
  std::vector<std::int32_t> deallocated;  // likewise: deleted data of the table
  // Why every page stayed live without a test (empty when the maps were used): for
  // the diagnostic log.
  std::string kept_all_because;
};
// The pages whose PFS byte is readable and clear of the allocated bit: proved free.
// None for a source whose page numbers are not those of one data file.
std::vector<std::int32_t> PagesMarkedFree(const PageSummaryTable& summary, const PageSource& source,
                                          const std::vector<std::int32_t>& pages);

AllocationSplit SplitPagesByAllocation(const PageSummaryTable& summary, const PageSource& source,
                                       const std::vector<std::int32_t>& iam_pages, const std::vector<std::int32_t>& pages);

}  // namespace mdfs
