#include "rows/dropped_tables.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "catalog/data_page_owners.h"
#include "catalog/table_schema.h"
#include "core/convert.h"
#include "core/diagnostic_log.h"
#include "core/page.h"
#include "rows/column_code_pages.h"
#include "rows/dropped_objects.h"
#include "rows/row_extract.h"
#include "rows/table_allocation.h"

namespace mdfs {

namespace {

const ObjectRow* ObjectOf(const Catalog& c, std::int32_t id) {
  const ObjectRow* found = nullptr;
  for (const ObjectRow& o : c.ObjectList)
    if (o.id == id) found = &o;  // the last of several wins, as the table tree's choice does
  return found;
}

bool IsUserTable(const ObjectRow* o) { return o && Trim(o->xtype) == "U"; }

// The object a rowset belongs to, from the live or the deleted sysrowsets rows.
std::optional<std::int32_t> ObjectOfRowset(const Catalog& live, const Catalog& dropped, std::int64_t rowset) {
  for (const Catalog* c : {&live, &dropped})
    for (const RowsetRow& r : c->RowsetTable.rows())
      if (r.rowsetid == rowset && r.idmajor) return *r.idmajor;
  return std::nullopt;
}

// The columns of an object in a catalogue (live or of the dropped objects); empty
// when it describes none.
TableSchema ColumnsOf(Catalog& c, std::int32_t object_id, Operator& op) {
  TableSchema before = std::move(c.TableSchema);
  TableSchema columns;
  if (BuildTableSchema(c, object_id, op) == 0) columns = std::move(c.TableSchema);
  c.TableSchema = std::move(before);
  return columns;
}

// Rows of a deallocated page as the page walk finds them: what its slots still point
// at is no live row but one a drop or truncation left (deallocated); ghosts and
// records in free space keep their own state. The row's origin goes on to the sink.
class DeallocatedRowSink : public RowSink {
 public:
  explicit DeallocatedRowSink(RowSink& inner) : inner_(inner) {}
  std::int64_t Delivered() const { return delivered_; }

  void PrepareRowGrid(const TableSchema& schema) override { inner_.PrepareRowGrid(schema); }
  void ClearRows() override { inner_.ClearRows(); }
  void AddGridRow(std::span<const std::string> values) override { inner_.AddGridRow(values); }
  void AddDecodedRowAt(const RowOrigin& origin, std::span<const std::string> values,
                       std::span<const StoredValue> stored, std::span<const LobRef> lobs) override {
    ++delivered_;
    RowOrigin left = origin;
    if (left.state == RowState::Live) left.state = RowState::Deallocated;
    inner_.AddDecodedRowAt(left, values, stored, lobs);
  }
  std::int64_t DataRows() const override { return inner_.DataRows(); }
  bool Full() const override { return inner_.Full(); }
  bool WantsTexts() const override { return inner_.WantsTexts(); }

 private:
  RowSink& inner_;
  std::int64_t delivered_ = 0;
};

}  // namespace

std::string DroppedTableName(std::int32_t object_id) { return "dropped_table_" + std::to_string(object_id); }

std::vector<DeletedTable> FindDeletedTables(BrowseState& state, const PageSource& source, Operator& op) {
  Catalog& live = state.catalog;
  const bool v2000 = live.version == VersionTag::SQL2000;
  const std::map<DataPageOwner, std::vector<std::int32_t>> owners = UserDataPagesByOwner(state.summary, live.version);
  DroppedObjects dropped;  // read only when some page belongs to no live table
  bool dropped_read = false;
  std::map<std::pair<DeletedTable::Kind, std::int32_t>, DeletedTable> found;
  auto add = [&](DeletedTable::Kind kind, std::int32_t object_id, const std::vector<std::int32_t>& pages) -> DeletedTable& {
    DeletedTable& t = found[{kind, object_id}];
    t.kind = kind;
    t.object_id = object_id;
    t.pages.insert(t.pages.end(), pages.begin(), pages.end());
    return t;
  };
  auto truncated = [&](const ObjectRow& o, const std::vector<std::int32_t>& pages) {
    DeletedTable& t = add(DeletedTable::Kind::Truncated, *o.id, pages);
    t.name = o.name;
    t.name_known = true;
  };

  for (const auto& [owner, pages] : owners) {
    // A live table: the pages its allocation maps no longer give it.
    // The IAM pages of a heap or clustered table (2000) or of the allocation unit, as
    // the live reader takes them.
    const ObjectRow* live_object = nullptr;
    std::uint16_t iam_index = 1;
    if (v2000) {
      live_object = ObjectOf(live, owner.object);
    } else if (const AllocUnitRow* unit = AllocUnitOfOwner(live, owner)) {
      const std::optional<std::int32_t> id = unit->ownerid ? ObjectOfRowset(live, live, *unit->ownerid) : std::nullopt;
      live_object = id ? ObjectOf(live, *id) : nullptr;
      // A live unit of no user table (an index's, a system object's): not ours to judge.
      if (!IsUserTable(live_object)) continue;
      iam_index = static_cast<std::uint16_t>(SplitAllocUnitId(*unit->auid).index_id);
    }
    if (live_object) {
      if (!IsUserTable(live_object) || !live_object->id) continue;
      const AllocationSplit split =
          SplitPagesByAllocation(state.summary, source, IamPagesOf(state.summary, owner.object, iam_index), pages);
      if (!split.deallocated.empty()) truncated(*live_object, split.deallocated);
      continue;
    }
    // An object the catalogue does not list: its pages are deleted data only where
    // the PFS proves them free. Others may belong to a live table whose catalogue
    // rows were lost with a damaged part of the file: not called dropped.
    const std::vector<std::int32_t> free = PagesMarkedFree(state.summary, source, pages);
    if (free.size() < pages.size())
      WriteLog("对象" + std::to_string(owner.object) + "不在目录中,其" + std::to_string(pages.size() - free.size()) +
               "页未被证明已释放,不列为已删除的表");
    if (free.empty()) continue;
    if (!dropped_read) {
      dropped = LoadDroppedObjects(state, source, op);
      dropped_read = true;
    }
    Catalog& gone = *dropped.catalog;
    // The table the pages belonged to: its object id straight from the pages (2000),
    // or through the deleted allocation unit and its rowset (2005 and later; a
    // truncation's old rowset belongs to the live table).
    std::optional<std::int32_t> id;
    if (v2000) {
      id = owner.object;
    } else if (const AllocUnitRow* unit = AllocUnitOfOwner(gone, owner); unit && unit->ownerid) {
      id = ObjectOfRowset(live, gone, *unit->ownerid);
    }
    if (id) {
      if (const ObjectRow* o = ObjectOf(live, *id); IsUserTable(o)) {
        truncated(*o, free);
        continue;
      }
    }
    DeletedTable& t = add(DeletedTable::Kind::Dropped, id.value_or(owner.object), free);
    if (!id) continue;
    if (const ObjectRow* o = ObjectOf(gone, *id)) {
      t.name = o->name;
      t.name_known = true;
    }
    if (!t.layout_known) {
      t.columns = ColumnsOf(gone, *id, op);
      t.layout_known = !t.columns.empty();
    }
  }

  std::vector<DeletedTable> tables;
  for (auto& [key, t] : found) {
    std::sort(t.pages.begin(), t.pages.end());
    if (!t.name_known) t.name = DroppedTableName(t.object_id);
    if (t.kind == DeletedTable::Kind::Truncated) {
      t.columns = ColumnsOf(live, t.object_id, op);
      t.layout_known = !t.columns.empty();
    }
    WriteLog("表" + t.name + "(对象" + std::to_string(t.object_id) + ")的已释放页:" + std::to_string(t.pages.size()) + "页");
    if (!t.layout_known) WriteLog("表" + t.name + "结构未知");
    tables.push_back(std::move(t));
  }
  std::sort(tables.begin(), tables.end(),
            [](const DeletedTable& a, const DeletedTable& b) { return a.pages.front() < b.pages.front(); });
  return tables;
}

const DeletedTable* FindDeletedTable(const std::vector<DeletedTable>& tables, std::string_view name,
                                     DeletedTable::Kind kind) {
  for (const DeletedTable& t : tables)
    if (t.kind == kind && (t.name == name || DroppedTableName(t.object_id) == name)) return &t;
  return nullptr;
}

std::int64_t ReadDeletedTableRows(BrowseState& state, const PageSource& source, const DeletedTable& table,
                                  RowSink& sink) {
  state.catalog.TableSchema = table.columns;
  ChooseColumnDecoders(state);
  auto owners = std::make_shared<LobOwners>();
  owners->push_back({table.object_id, -1});
  state.lob_owners = owners;
  state.page_list.pages = table.pages;
  state.page_list.cursor = 0;
  DeallocatedRowSink placed(sink);
  const RowReadMode mode_before = state.read_mode;
  state.read_mode = RowReadMode::All;
  for (const std::int32_t p : table.pages) {
    if (placed.Full()) break;
    if (ExtractPageRows(state, source, placed, table.object_id, p) != 0)
      WriteLog("已释放的数据页" + std::to_string(p) + "无法读取");
  }
  state.read_mode = mode_before;
  return placed.Delivered();
}

}  // namespace mdfs
