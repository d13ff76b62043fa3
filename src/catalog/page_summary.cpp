/*
 * Fills a page-summary table with one header summary per page record, either from the main file
 * followed by each extra file or, for a set, page by page through the source. Capacity is checked
 * before any record of a file or set is read, and exceeding it tells the operator and returns 1.
 * Progress goes to op.gauge as a rounded percentage only when it changes, with op.pump after every
 * record.
 */
#include "catalog/page_summary.h"

#include <algorithm>
#include <vector>

#include "core/page.h"
#include "core/rounding.h"

namespace mdfs {

PageSummary SummarisePage(ByteSpan page) {
  const PageHeader h = ReadPageHeader(page);
  return {h.version, h.type, h.object_id, h.page_number, h.file_id, h.slot_count, h.index_id, h.type_flags, h.next_page, h.next_file_id};
}

std::string SummaryFullMessage() {
  return "页面数超过" + std::to_string(kPageSummaryCapacity) + ",无法全部载入";
}

namespace {

std::int64_t RecordsOf(const BinaryFile& file, int record_size) {
  const std::int64_t size = file.Size();
  // An empty or unreadable size, or a non-positive record size, yields no records rather than a
  // division by zero.
  if (size <= 0 || record_size <= 0) return 0;
  return RecordCount(static_cast<std::uint64_t>(size), static_cast<std::uint64_t>(record_size));
}

// Appends the summaries of the file's m records. Records are read in blocks so that a
// large page source streams; a record that does not arrive whole gets a zero summary.
int SummariseFile(PageSummaryTable& table, const BinaryFile& file, int record_size, Operator& op) {
  const std::int64_t m = RecordsOf(file, record_size);
  // The check counts entries already in the table, so an extra file is refused when the running
  // total would pass capacity.
  if (table.count() + m > kPageSummaryCapacity) {
    op.tell(SummaryFullMessage());
    return 1;
  }
  table.entries.reserve(static_cast<std::size_t>(table.count() + m));
  constexpr std::int64_t kBlockRecords = 64;
  // One buffer holds 64 records; the last block reads only its first n records.
  std::vector<std::uint8_t> block(static_cast<std::size_t>(kBlockRecords * record_size));
  int last_percent = -1;
  for (std::int64_t first = 0; first < m; first += kBlockRecords) {
    const std::int64_t n = std::min(kBlockRecords, m - first);
    const std::size_t got = file.ReadAt(first * record_size, MutableByteSpan(block).first(static_cast<std::size_t>(n * record_size)));
    for (std::int64_t j = 0; j < n; ++j) {
      const auto off = static_cast<std::size_t>(j * record_size);
      // A short read leaves later records of the block incomplete, and each gets a zero summary
      // rather than stale bytes.
      const bool whole = got >= off + static_cast<std::size_t>(record_size);
      table.entries.push_back(whole ? SummarisePage(ByteSpan(block).subspan(off, kPageHeaderSize)) : PageSummary{});
      // With m = 3, the records give 33, 67 and 100.
      const int percent = static_cast<int>(RoundHalfEven(static_cast<double>(first + j + 1) * 100.0 / static_cast<double>(m)));
      if (percent != last_percent) {
        op.gauge(percent);
        last_percent = percent;
      }
      op.pump();
    }
  }
  return 0;
}

// A set read as the file it assembles into: its pages one by one, in page order.
int SummariseSetPages(PageSummaryTable& table, const PageSource& source, Operator& op) {
  const std::int64_t m = source.MainRecordCount();
  if (m > kPageSummaryCapacity) {
    op.tell(SummaryFullMessage());
    return 1;
  }
  table.entries.reserve(static_cast<std::size_t>(m));
  // The buffer is at least a full page even when records are smaller.
  std::vector<std::uint8_t> page(static_cast<std::size_t>(std::max<int>(source.record_size, static_cast<int>(kPageSize))));
  int last_percent = -1;
  for (std::int64_t p = 0; p < m; ++p) {
    table.entries.push_back(source.ReadGlobalPage(p, page) ? SummarisePage(ByteSpan(page).first(kPageHeaderSize)) : PageSummary{});
    const int percent = static_cast<int>(RoundHalfEven(static_cast<double>(p + 1) * 100.0 / static_cast<double>(m)));
    if (percent != last_percent) {
      op.gauge(percent);
      last_percent = percent;
    }
    op.pump();
  }
  return 0;
}

}  // namespace

int SummarisePageSource(PageSummaryTable& table, PageSource& source, Operator& op) {
  // Both the table and the file start indices are rebuilt from scratch.
  table.entries.clear();
  source.file_start_pages.clear();
  if (source.set_pages) return SummariseSetPages(table, source, op);
  if (SummariseFile(table, source.main_file, source.record_size, op) != 0) return 1;
  for (const BinaryFile& extra : source.extra_files) {
    // An extra file's first page index is the entry count before it; the main file always starts
    // at 0 and is not recorded.
    source.file_start_pages.push_back(table.count());
    if (SummariseFile(table, extra, source.record_size, op) != 0) return 1;
  }
  return 0;
}

int AppendFileToSummary(PageSummaryTable& table, PageSource& source, BinaryFile file, Operator& op) {
  source.extra_files.push_back(std::move(file));
  // The start index is taken before summarising, so it points at this file's first entry.
  source.file_start_pages.push_back(table.count());
  return SummariseFile(table, source.extra_files.back(), source.record_size, op);
}

}  // namespace mdfs
