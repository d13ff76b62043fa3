// The page summary table: one small summary of every page record's header.
//
// Every later selection of pages (which pages hold a table, how many slots a page
// has) is a scan of this table in memory instead of a read of the page source. The
// table is rebuilt by every catalogue load; entry i describes global page i of the
// page source (the main data file's records, then each extra file's in turn).
//
//   field          header offset   width
//   header version       0           1
//   page type            1           1
//   object id           24           4
//   page number         32           4
//   file id             36           2
//   slot count          22           2
//   index id             6           2
//   type flag bits       2           1
//   next page           16           4
//   next page file id   20           2
//
// A record that cannot be read whole gets an all-zero summary (page type 0), so no
// later selection takes it for a page of any table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "assemble/page_source.h"
#include "core/operator.h"

namespace mdfs {

struct PageSummary {
  std::uint8_t header_version = 0;
  std::uint8_t page_type = 0;
  std::int32_t object_id = 0;
  std::int32_t page_number = 0;
  std::uint16_t file_id = 0;
  std::uint16_t slot_count = 0;
  std::uint16_t index_id = 0;
  std::uint8_t type_flags = 0;
  std::int32_t next_page = 0;
  std::uint16_t next_file_id = 0;
};

PageSummary SummarisePage(ByteSpan page);

inline constexpr std::int64_t kPageSummaryCapacity = 10000001;

struct PageSummaryTable {
  std::vector<PageSummary> entries;  // grows with the page source, up to the capacity
  std::int64_t count() const { return static_cast<std::int64_t>(entries.size()); }
  // The entry of a global page; an all-zero summary for a page outside the table.
  PageSummary at(std::int64_t page) const {
    return page >= 0 && page < count() ? entries[static_cast<std::size_t>(page)] : PageSummary{};
  }
};

// The message when a page source holds more records than the table can summarise.
std::string SummaryFullMessage();

// Rebuilds the table and the file start pages from the page source (main data file,
// record size and extra files as the caller set them). Gauge and pump after every
// record. 0 on success; 1 after telling the operator when the page source holds
// more than kPageSummaryCapacity records (nothing is summarised past the capacity).
int SummarisePageSource(PageSummaryTable& table, PageSource& source, Operator& op);

// Makes file one more extra file of the page source, records its start page and
// appends the summaries of its records. Same results as SummarisePageSource.
int AppendFileToSummary(PageSummaryTable& table, PageSource& source, BinaryFile file, Operator& op);

}  // namespace mdfs
