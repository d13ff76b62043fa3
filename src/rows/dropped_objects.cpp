#include "rows/dropped_objects.h"

#include <algorithm>
#include <vector>

#include "catalog/system_objects.h"
#include "catalog/table_schema.h"
#include "core/diagnostic_log.h"
#include "core/page.h"
#include "rows/catalog_loader.h"
#include "rows/column_code_pages.h"
#include "rows/row_extract.h"
#include "rows/table_readers.h"

namespace mdfs {

namespace {

constexpr int kPrimaryRecord = 0;
constexpr int kForwardedRecord = 1;
constexpr int kForwardingStub = 2;
constexpr int kGhostDataRecord = 6;

int RecordType(std::uint8_t status) { return (status >> 1) & 7; }
std::uint8_t WithRecordType(std::uint8_t status, int type) {
  return static_cast<std::uint8_t>((status & 0xF1) | (type << 1));
}

// Turns a copy of a system page into one whose walk gives only its ghost records:
// ghosts become primary records, live records forwarding stubs (which the walk
// skips). The record bytes are not otherwise touched. False when the page holds no
// ghost record.
bool KeepOnlyGhostRecords(MutableByteSpan page, std::size_t slots) {
  bool any = false;
  for (std::size_t k = 0; k < slots; ++k) {
    const std::size_t off = SlotOffset(page, k);
    if (off < kPageHeaderSize || off >= kPageSize) continue;
    const int type = RecordType(page[off]);
    if (type == kGhostDataRecord) {
      page[off] = WithRecordType(page[off], kPrimaryRecord);
      any = true;
    } else if (type == kPrimaryRecord || type == kForwardedRecord) {
      page[off] = WithRecordType(page[off], kForwardingStub);
    }
  }
  return any;
}

// Deleted rows of a system table that ghost cleanup moved out of the slot array:
// their bytes lie in the free space of the page. The free-space record walk of rows/
// plugs in here (it delivers each whole record it finds to the sink, as
// WalkPageRecords does); until then these rows are not read.
void AddFreeSpaceSystemRecords(BrowseState& ghosts, ByteSpan page, std::int32_t object_id) {
  (void)ghosts;
  (void)page;
  (void)object_id;
}

struct SystemTableRead {
  std::int32_t object_id;
  std::int16_t index_id;
};

void ReadDeletedSystemRows(BrowseState& ghosts, BrowseState& live, const PageSource& source, Operator& op,
                           SystemTableRead t) {
  // The system table's layout is the live catalogue's (built in, or its own columns'
  // rows); the live catalogue's current schema is left as it was.
  TableSchema kept = std::move(live.catalog.TableSchema);
  const bool built = BuildTableSchema(live.catalog, t.object_id, op) == 0;
  ghosts.catalog.TableSchema = std::move(live.catalog.TableSchema);
  live.catalog.TableSchema = std::move(kept);
  if (!built) return;
  ChooseColumnDecoders(ghosts);
  const std::vector<std::int32_t> pages =
      live.catalog.version == VersionTag::SQL2000 ? DataPagesByObjectId(live, t.object_id)
                                                  : DataPagesByAllocationUnit(live, t.object_id, t.index_id, true);
  const std::size_t record = std::max<std::size_t>(source.record_size > 0 ? source.record_size : 0, kPageSize);
  std::vector<std::uint8_t> buffer(record);
  CountingRowSink sink;  // the rows go to the catalogue of the dropped objects
  for (const std::int32_t p : pages) {
    if (!source.ReadGlobalPage(p, buffer)) continue;
    MutableByteSpan page = MutableByteSpan(buffer).first(kPageSize);
    RestoreTornBits(page);
    const SlotWalk walk = PlausibleSlots(page, live.summary.at(p).slot_count);
    if (KeepOnlyGhostRecords(page, walk.slots))
      WalkPageRecords(ghosts, page, static_cast<std::uint16_t>(walk.slots), sink, t.object_id);
    AddFreeSpaceSystemRecords(ghosts, page, t.object_id);
  }
}

// The deleted system rows read (before the column catalogue and object list of
// 2005 and later are built from them).
std::int64_t StoredRows(const Catalog& c) {
  return static_cast<std::int64_t>(c.ObjectList.size() + c.ColumnCatalog.count() + c.ColparTable.count() +
                                   c.RsColTable.count() + c.HobtColumnTable.count() + c.RowsetColumnTable.count() +
                                   c.RowsetTable.count() + c.SchObjTable.count() + c.AllocUnitTable.count());
}

}  // namespace

DroppedObjects LoadDroppedObjects(BrowseState& live, const PageSource& source, Operator& op) {
  DroppedObjects dropped;
  auto ghosts = std::make_unique<BrowseState>();
  Catalog& c = ghosts->catalog;
  c.version = live.catalog.version;
  c.version_number = live.catalog.version_number;
  c.loading = true;
  ghosts->default_collation = live.default_collation;
  using namespace system_object;
  std::vector<SystemTableRead> reads;
  if (c.version == VersionTag::SQL2000) {
    reads = {{kSysColumns, 0}, {kSysObjects, 0}};
  } else {
    reads = {{kSysColPars, 1}, {c.version == VersionTag::SQL2005 ? kSysHobtColumns : kSysRsCols, 0}, {kSysRowsets, 0}};
    if (c.version == VersionTag::SQL2005) reads.push_back({kSysRowsetColumns, 0});
    reads.push_back({kSysSchObjs, 1});
    reads.push_back({kSysAllocUnits, 0});
  }
  for (const SystemTableRead t : reads) ReadDeletedSystemRows(*ghosts, live, source, op, t);
  dropped.records = StoredRows(c);
  if (c.version != VersionTag::SQL2000) {
    BuildColumnCatalog(c);
    ListObjectsOfSchObjs(c);
  }
  c.loading = false;
  WriteLog("系统表中已删除的记录:" + std::to_string(dropped.records) + "条");
  *dropped.catalog = std::move(c);
  return dropped;
}

}  // namespace mdfs
