/*
 * Shows a table's rows in batches. BrowseTable checks the selection, builds the schema and refuses
 * compressed tables. It then gathers the data pages by object id (SQL Server 2000) or by the
 * allocation unit of the chosen partition, counts pages the allocation names but the file lacks,
 * and fills the first batch. The page list, its cursor and alloc_object_part stay in BrowseState
 * so NextRowBatch can continue. ResetTableAccount and AddTableShortfall turn the counters gathered
 * meanwhile into messages.
 */
#include "rows/table_browse.h"

#include "catalog/table_schema.h"
#include "core/convert.h"
#include "core/page.h"
#include "rows/column_code_pages.h"
#include "rows/table_allocation.h"

#include <algorithm>
#include <memory>

namespace mdfs {

void PrepareRowGrid(BrowseState& state, RowSink& sink) { sink.PrepareRowGrid(state.catalog.TableSchema); }

BrowseResult BrowseTable(BrowseState& state, const PageSource& source, RowSink& sink, Operator& op, int partition) {
  BrowseResult result;
  const std::string type = Trim(state.selection.SelectedObjectType);
  // Any other object type leaves ran false and changes nothing.
  if (type != "U" && type != "S") return result;
  const std::int32_t id = StrToInt(state.selection.SelectedObjectId);
  result.ran = true;
  Catalog& c = state.catalog;
  // A nonzero result from BuildTableSchema stops here with status 1, before the grid is prepared.
  if (BuildTableSchema(c, id, op) != 0) {
    op.tell("取表id" + std::to_string(id) + "结构失败");
    result.status = 1;
    return result;
  }
  // The catalogue load skips this check and reads its system tables as they are.
  if (!c.loading && ObjectIsCompressed(c, id)) {
    // Row- and page-compressed records have their own format: decoding them as plain
    // records would show garbage as if it were data.
    const std::string name =
        state.selection.SelectedTableName.empty() ? std::to_string(id) : state.selection.SelectedTableName;
    op.tell("表" + name + "使用了数据压缩,暂不支持");
    result.status = 1;
    return result;
  }
  // A table without a single column: the catalogue rows of its columns were on pages
  // lost or unreadable (a file without its first pages), so its rows have no values.
  state.columns_unknown = c.TableSchema.empty();
  ChooseColumnDecoders(state);
  PrepareRowGrid(state, sink);
  // The text pages of a SQL Server 2000 table carry its object id; later versions
  // those of the rowset's allocation units (set below), and pages a table kept from
  // before an upgrade still carry its object id.
  auto owners = std::make_shared<LobOwners>();
  // The object id is an owner in every version; for later versions the rowset's allocation units
  // are appended below.
  owners->push_back({id, -1});
  state.lob_owners = owners;
  BatchResult batch;
  state.missing_allocated_pages = 0;
  state.allocation_unknown = false;
  if (c.version == VersionTag::SQL2000) {
    batch = LoadTableRowsByObjectId(state, source, sink, op, id);
    // Counts by object id with index part 1 (heap or clustered), with no first IAM page known.
    if (!c.loading) state.missing_allocated_pages = CountMissingAllocatedPages(state.summary, source, id, 1, 0);
  } else {
    // Rebuilt on each browse from the object's rowsets; their order numbers the selector items
    // from 1.
    c.PartitionList.clear();
    RowsetsOfObject(c, id);
    result.partitions_listed = true;
    for (std::size_t i = 0; i < c.PartitionList.size(); ++i)
      result.partition_items.push_back("normpartition:" + std::to_string(i + 1));
    result.partition_enabled = c.PartitionList.size() > 1;
    // A partition out of range falls back to the first: with three rowsets, partition 5 selects
    // index 0.
    const bool valid = partition >= 0 && static_cast<std::size_t>(partition) < c.PartitionList.size();
    result.partition_selected = valid ? partition : 0;
    std::int64_t au = 0;
    if (!c.PartitionList.empty()) au = InRowAllocUnitOfRowset(c, c.PartitionList[static_cast<std::size_t>(result.partition_selected)]);
    if (!c.PartitionList.empty()) {
      const std::int64_t rowset = c.PartitionList[static_cast<std::size_t>(result.partition_selected)];
      // Each unit row of the selected rowset that has an id becomes an owner through its object
      // and index parts.
      for (const AllocUnitRow& unit : c.AllocUnitTable.rows()) {
        if (unit.ownerid != rowset || !unit.auid) continue;
        const AllocUnitParts p = SplitAllocUnitId(*unit.auid);
        owners->push_back({p.object_id, static_cast<std::uint16_t>(p.index_id)});
      }
    }
    const AllocUnitParts parts = SplitAllocUnitId(au);
    // au stays 0 when there is no rowset. During a catalogue load neither the unknown flag nor the
    // missing count is set, so both keep the reset values above.
    if (!c.loading && au == 0) state.allocation_unknown = true;
    if (!c.loading && au != 0) {
      std::int64_t first_iam = 0;
      // The first IAM page comes from the unit's row; if several rows match, the last wins, and if
      // none matches it stays 0.
      for (const AllocUnitRow& unit : c.AllocUnitTable.rows())
        if (unit.auid == au) first_iam = PageOfPagePointer(unit.value7);
      state.missing_allocated_pages = CountMissingAllocatedPages(
          state.summary, source, parts.object_id, static_cast<std::uint16_t>(parts.index_id), first_iam);
    }
    // Kept as text, because NextRowBatch reads the object part back as the id to decode with.
    state.alloc_object_part = std::to_string(parts.object_id);
    state.alloc_index_part = std::to_string(parts.index_id);
    if (c.PartitionList.empty()) {
      // No rowset: no page can belong to the table.
      state.page_list.pages.clear();
      state.page_list.cursor = 0;
      batch = FillGridFromCursor(state, source, sink, op, parts.object_id);
    } else {
      batch = LoadTableRowsByAllocationUnit(state, source, sink, op, parts.object_id, parts.index_id);
    }
  }
  // A failed load gives no value here, so the next-batch state is left unchanged.
  result.more_pages = batch.more_pages;
  if (batch.status != 0) {
    op.tell("取表id" + std::to_string(id) + "数据失败");
    result.status = 1;
  }
  return result;
}

namespace {

// "12,40,...": the first ten page numbers.
std::string PageListText(const std::vector<std::int32_t>& pages) {
  std::string text;
  // With twelve pages the first ten are listed, followed by ",..."; ten or fewer are listed whole.
  const std::size_t shown = std::min<std::size_t>(pages.size(), 10);
  for (std::size_t i = 0; i < shown; ++i) text += (i ? "," : "") + std::to_string(pages[i]);
  if (shown < pages.size()) text += ",...";
  return text;
}

}  // namespace

// missing_pages, missing_allocated_pages and allocation_unknown are not cleared here: BrowseTable
// and FinishPageList set them for each table.
void ResetTableAccount(BrowseState& state) {
  state.columns_unknown = false;
  state.dropped_records = 0;
  state.damaged_pages.clear();
  state.failed_check_pages.clear();
  state.damaged_values = 0;
  state.damaged_sparse_values = 0;
  state.xml_values_as_hex = 0;
}

void AddTableShortfall(const BrowseState& state, const std::string& table, Shortfall& shortfall) {
  // Each nonzero counter adds one message, in this fixed order; missing_pages counts next-page
  // links to pages outside the table's list.
  if (state.missing_pages > 0)
    shortfall.Add("表" + table + "有" + std::to_string(state.missing_pages) + "页无法读取");
  if (state.allocation_unknown) shortfall.Add("表" + table + "的分配信息缺失,无法确定它的数据页");
  if (state.columns_unknown) shortfall.Add("表" + table + "的列没有目录记录(所在的目录页丢失或无法读取),读不出它的值");
  if (state.missing_allocated_pages > 0)
    shortfall.Add("表" + table + "有" + std::to_string(state.missing_allocated_pages) + "页缺失");
  if (!state.damaged_pages.empty())
    shortfall.Add("表" + table + "有" + std::to_string(state.damaged_pages.size()) + "页页头损坏(页" +
                  PageListText(state.damaged_pages) + "),已按槽数组读出可读的行");
  if (!state.failed_check_pages.empty())
    shortfall.Add("表" + table + "有" + std::to_string(state.failed_check_pages.size()) + "页校验失败或未经证明(页" +
                  PageListText(state.failed_check_pages) + "),其中的行可能有错");
  if (state.damaged_sparse_values > 0)
    shortfall.Add("表" + table + "有" + std::to_string(state.damaged_sparse_values) + "个稀疏列值因稀疏向量损坏无法读取");
  if (state.dropped_records > 0)
    shortfall.Add("表" + table + "有" + std::to_string(state.dropped_records) + "条记录损坏,无法解码");
  // A value read only in part (marked where its bytes are missing) is not the value.
  if (state.damaged_values > 0)
    shortfall.Add("表" + table + "有" + std::to_string(state.damaged_values) + "个值不完整");
}

BatchResult NextRowBatch(BrowseState& state, const PageSource& source, RowSink& sink, Operator& op) {
  sink.ClearRows();
  // Uses the same id BrowseTable passed: the selected object id for 2000, and the allocation
  // unit's object part otherwise.
  const std::int32_t id = state.catalog.version == VersionTag::SQL2000 ? StrToInt(state.selection.SelectedObjectId)
                                                                       : StrToInt(state.alloc_object_part);
  return FillGridFromCursor(state, source, sink, op, id);
}

}  // namespace mdfs
