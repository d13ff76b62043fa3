#include "rows/table_readers.h"

#include <string>

#include "core/diagnostic_log.h"
#include "core/page.h"
#include "core/rounding.h"
#include "rows/row_extract.h"

namespace mdfs {

namespace {
constexpr int kLastVersionWithFlaggedSystemPages = 662;
}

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

BatchResult LoadTableRowsByObjectId(BrowseState& state, const PageSource& source, RowSink& sink, Operator& op,
                                    std::int32_t objectId) {
  TablePageList& list = state.page_list;
  list.pages.clear();
  const auto& entries = state.summary.entries;
  for (std::size_t p = 0; p < entries.size(); ++p)
    if (entries[p].page_type == page_type::kData && entries[p].object_id == objectId)
      list.pages.push_back(static_cast<std::int32_t>(p));
  list.cursor = 0;
  return FillGridFromCursor(state, source, sink, op, objectId);
}

BatchResult LoadTableRowsByAllocationUnit(BrowseState& state, const PageSource& source, RowSink& sink,
                                          Operator& op, std::int32_t objectPart, std::int16_t indexPart) {
  TablePageList& list = state.page_list;
  list.pages.clear();
  const bool flag_test = state.catalog.version == VersionTag::SQL2008 && state.catalog.loading &&
                         state.catalog.version_number <= kLastVersionWithFlaggedSystemPages;
  const auto index = static_cast<std::uint16_t>(indexPart);
  const auto& entries = state.summary.entries;
  for (std::size_t p = 0; p < entries.size(); ++p) {
    const PageSummary& e = entries[p];
    if (e.page_type != page_type::kData || e.object_id != objectPart) continue;
    // A clustered table carried over from SQL Server 2000 has allocation unit index
    // part 1, but the data pages written before the upgrade carry index id 0.
    if (e.index_id != index && !(index == 1 && e.index_id == 0)) continue;
    if (flag_test && e.type_flags != 4) continue;
    list.pages.push_back(static_cast<std::int32_t>(p));
  }
  list.cursor = 0;
  return FillGridFromCursor(state, source, sink, op, objectPart);
}

}  // namespace mdfs
