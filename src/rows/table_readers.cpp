#include "rows/table_readers.h"

#include <string>
#include <unordered_set>
#include <vector>

#include "core/diagnostic_log.h"
#include "core/page.h"
#include "core/rounding.h"
#include "catalog/sql_version.h"
#include "catalog/version_inference.h"
#include "rows/row_extract.h"
#include "rows/table_allocation.h"

namespace mdfs {

namespace {

constexpr int kLastVersionWithFlaggedSystemPages = 662;

// A fragment set holds some pages twice (head file and page file, a page found on
// the disk twice): the rows of a page number are taken from its first record. A
// data file has one record per page and is taken as it is.
void KeepFirstRecordOfEachPage(const PageSummaryTable& summary, const PageSource& source, std::vector<std::int32_t>& pages) {
  if (source.extra_files.empty() || source.PagesInFileOrder()) return;
  std::unordered_set<std::int64_t> seen;
  std::erase_if(pages, [&](std::int32_t p) {
    const PageSummary e = summary.at(p);
    return !seen.insert((static_cast<std::int64_t>(e.file_id) << 32) | static_cast<std::uint32_t>(e.page_number)).second;
  });
}

// Pages the table's pages link to (next page) that are not among them: lost with
// a damaged or missing part of the file. Only for user tables: the catalogue load
// leaves out stale system pages on purpose.
std::int64_t CountMissingLinkedPages(const PageSummaryTable& summary, const std::vector<std::int32_t>& pages) {
  std::unordered_set<std::int64_t> have;
  auto key = [](std::uint16_t file, std::int32_t page) {
    return (static_cast<std::int64_t>(file) << 32) | static_cast<std::uint32_t>(page);
  };
  for (std::int32_t p : pages) have.insert(key(summary.at(p).file_id, summary.at(p).page_number));
  std::unordered_set<std::int64_t> missing;
  for (std::int32_t p : pages) {
    const PageSummary e = summary.at(p);
    if (e.next_page == 0 || e.next_file_id == 0) continue;
    const std::int64_t k = key(e.next_file_id, e.next_page);
    if (!have.count(k)) missing.insert(k);
  }
  return static_cast<std::int64_t>(missing.size());
}

// A user table's pages that its allocation maps no longer give it (a truncation, a
// freed page) hold deleted rows: they leave the live read and are kept aside as
// the table's deallocated pages. The catalogue load reads system tables whole.
void SetAsideDeallocatedPages(BrowseState& state, const PageSource& source, std::int32_t objectPart,
                              std::uint16_t indexPart) {
  state.deallocated_pages.clear();
  if (state.catalog.loading) return;
  TablePageList& list = state.page_list;
  AllocationSplit split =
      SplitPagesByAllocation(state.summary, source, IamPagesOf(state.summary, objectPart, indexPart), list.pages);
  if (!split.kept_all_because.empty()) {
    WriteLog("表对象" + std::to_string(objectPart) + split.kept_all_because + ",按页头读取全部" +
             std::to_string(list.pages.size()) + "页");
    return;
  }
  if (!split.deallocated.empty())
    WriteLog("表对象" + std::to_string(objectPart) + "有" + std::to_string(split.deallocated.size()) +
             "页已不在分配中(已截断或释放),不作为现有行读取");
  list.pages = std::move(split.live);
  state.deallocated_pages = std::move(split.deallocated);
}

void FinishPageList(BrowseState& state, const PageSource& source) {
  TablePageList& list = state.page_list;
  KeepFirstRecordOfEachPage(state.summary, source, list.pages);
  list.cursor = 0;
  state.deleted_rows_seen.Clear();
  state.missing_pages = state.catalog.loading ? 0 : CountMissingLinkedPages(state.summary, list.pages);
}

}  // namespace

BatchResult FillGridFromCursor(BrowseState& state, const PageSource& source, RowSink& sink, Operator& op,
                               std::int32_t objectId) {
  TablePageList& list = state.page_list;
  const auto count = static_cast<std::int32_t>(list.pages.size());
  // The catalogue loader needs every row of a system base table in one run.
  const bool whole = state.catalog.loading;
  for (std::int32_t i = list.cursor < 0 ? 0 : list.cursor; i < count; ++i) {
    if (ExtractPageRows(state, source, sink, objectId, list.pages[static_cast<std::size_t>(i)]) != 0) {
      WriteLog("根据数据页" + std::to_string(i) + "提数据失败");
      op.tell("提数据失败");
      return {1, std::nullopt};
    }
    if (!whole && (sink.DataRows() > kRowThreshold || sink.Full())) {
      list.cursor = i + 1;
      op.show_number(FieldId::RowsShown, sink.DataRows());
      return {0, list.cursor < count};
    }
    op.gauge(static_cast<int>(RoundHalfEven(static_cast<double>(i + 1) * 100.0 / static_cast<double>(count))));
    op.pump();
  }
  list.cursor = count;
  op.show_number(FieldId::RowsShown, sink.DataRows());
  return {0, false};
}

std::vector<std::int32_t> DataPagesByObjectId(const BrowseState& state, std::int32_t objectId) {
  std::vector<std::int32_t> pages;
  const auto& entries = state.summary.entries;
  for (std::size_t p = 0; p < entries.size(); ++p)
    if (entries[p].page_type == page_type::kData && entries[p].object_id == objectId)
      pages.push_back(static_cast<std::int32_t>(p));
  return pages;
}

std::vector<std::int32_t> DataPagesByAllocationUnit(const BrowseState& state, std::int32_t objectPart,
                                                    std::int16_t indexPart, bool system_table) {
  std::vector<std::int32_t> pages;
  // Up to 2008 R2 a system table's pages are those carrying type flag 4. Without a
  // boot page naming the release (a file without its first pages) the pages tell.
  const int number = state.catalog.version_number;
  VersionTag tag_of_number;
  const bool flag_test = state.catalog.version == VersionTag::SQL2008 && system_table &&
                         (VersionTagOfNumber(number, tag_of_number) ? number <= kLastVersionWithFlaggedSystemPages
                                                                    : SystemPagesCarryTypeFlag(state.summary));
  const auto index = static_cast<std::uint16_t>(indexPart);
  const auto& entries = state.summary.entries;
  for (std::size_t p = 0; p < entries.size(); ++p) {
    const PageSummary& e = entries[p];
    if (e.page_type != page_type::kData || e.object_id != objectPart) continue;
    // A clustered table carried over from SQL Server 2000 has allocation unit index
    // part 1, but the data pages written before the upgrade carry index id 0.
    if (e.index_id != index && !(index == 1 && e.index_id == 0)) continue;
    if (flag_test && e.type_flags != 4) continue;
    pages.push_back(static_cast<std::int32_t>(p));
  }
  return pages;
}

BatchResult LoadTableRowsByObjectId(BrowseState& state, const PageSource& source, RowSink& sink, Operator& op,
                                    std::int32_t objectId) {
  state.page_list.pages = DataPagesByObjectId(state, objectId);
  // Heap (index id 0) or clustered (1): the IAM pages of either.
  SetAsideDeallocatedPages(state, source, objectId, 1);
  FinishPageList(state, source);
  return FillGridFromCursor(state, source, sink, op, objectId);
}

BatchResult LoadTableRowsByAllocationUnit(BrowseState& state, const PageSource& source, RowSink& sink,
                                          Operator& op, std::int32_t objectPart, std::int16_t indexPart) {
  state.page_list.pages = DataPagesByAllocationUnit(state, objectPart, indexPart, state.catalog.loading);
  const auto index = static_cast<std::uint16_t>(indexPart);
  SetAsideDeallocatedPages(state, source, objectPart, index);
  FinishPageList(state, source);
  return FillGridFromCursor(state, source, sink, op, objectPart);
}

}  // namespace mdfs
