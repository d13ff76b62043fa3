#include "rows/catalog_loader.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <unordered_map>
#include <utility>

#include "assemble/set_page_map.h"
#include "catalog/system_objects.h"
#include "catalog/table_schema.h"
#include "catalog/sql_version.h"
#include "catalog/version_inference.h"
#include "core/convert.h"
#include "core/diagnostic_log.h"
#include "core/page.h"
#include "rows/collation.h"
#include "rows/column_code_pages.h"
#include "rows/table_allocation.h"
#include "rows/table_readers.h"
#include "scan/fragment_set_files.h"
#include "core/result.h"

namespace mdfs {

bool TreeNameLess(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const int x = std::tolower(static_cast<unsigned char>(a[i]));
    const int y = std::tolower(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

namespace {


struct SystemTableRead {
  std::int32_t object_id;
  std::int16_t index_id;
};

template <class Row>
void TellRefused(const CatalogTable<Row>& table, std::int32_t object_id, Operator& op) {
  if (table.refused() == 0) return;
  op.tell("系统表id" + std::to_string(object_id) + "的行数超过上限" + std::to_string(table.capacity()) + ",其余" +
          std::to_string(table.refused()) + "行未载入");
}

// The name of a system base table the loader reads, for messages.
std::string SystemTableName(VersionTag version, std::int32_t object_id) {
  using namespace system_object;
  switch (object_id) {
    case kSysObjects: return "sysobjects";
    case kSysColumns: return version == VersionTag::SQL2000 ? "syscolumns" : "sysrscols";
    case kSysRowsetColumns: return "sysrowsetcolumns";
    case kSysRowsets: return "sysrowsets";
    case kSysAllocUnits: return "sysallocunits";
    case kSysHobtColumns: return "syshobtcolumns";
    case kSysSchObjs: return "sysschobjs";
    case kSysColPars: return "syscolpars";
    default: return "id" + std::to_string(object_id);
  }
}

// "127,128,...": the first ten page numbers.
template <class T>
std::string PageNumbersText(const std::vector<T>& pages, std::size_t from = 0) {
  std::string text;
  const std::size_t shown = std::min<std::size_t>(pages.size() - std::min(from, pages.size()), 10);
  for (std::size_t i = 0; i < shown; ++i) text += (i ? "," : "") + std::to_string(pages[from + i]);
  if (from + shown < pages.size()) text += ",...";
  return text;
}

// What a system table's read could not give: its pages the file lacks (named by its
// allocation or by a next-page link of its own pages), pages whose checksum or
// torn bits fail. The catalogue is then short of objects or columns, and the
// listing says which table and pages. (Values its records cannot give are not
// counted: the loader reads stale records of system tables on purpose, and those
// are often cut short.)
void AddSystemTableShortfall(BrowseState& state, const PageSource& source, SystemTableRead t,
                             std::size_t failed_before, Shortfall& shortfall) {
  const std::string table = SystemTableName(state.catalog.version, t.object_id);
  const std::vector<std::int64_t> lost =
      MissingAllocatedPages(state.summary, source, t.object_id, 1, 0, state.page_list.pages);
  if (!lost.empty())
    shortfall.Add("系统表" + table + "有" + std::to_string(lost.size()) + "页无法读取(页" + PageNumbersText(lost) + ")");
  const std::vector<std::int32_t>& failed = state.failed_check_pages;
  if (failed.size() > failed_before)
    shortfall.Add("系统表" + table + "有" + std::to_string(failed.size() - failed_before) + "页校验失败或未经证明(页" +
                  PageNumbersText(failed, failed_before) + ")");
}

// Reads one system base table into its catalogue table; false after telling why not.
bool ReadSystemTable(BrowseState& state, const PageSource& source, Operator& op, SystemTableRead t,
                     Shortfall& shortfall) {
  const std::size_t failed_before = state.failed_check_pages.size();
  Catalog& c = state.catalog;
  if (c.version == VersionTag::SQL2000 && t.object_id == system_object::kSysObjects) c.ObjectList.clear();
  WithSystemRowTable(c, t.object_id, [](auto& table) { table.Reset(); });
  if (BuildTableSchema(c, t.object_id, op) != 0) {
    op.tell("取表id" + std::to_string(t.object_id) + "结构失败");
    return false;
  }
  ChooseColumnDecoders(state);
  CountingRowSink sink;  // rows of system base tables go to the catalogue, not a grid
  const BatchResult r = c.version == VersionTag::SQL2000
                            ? LoadTableRowsByObjectId(state, source, sink, op, t.object_id)
                            : LoadTableRowsByAllocationUnit(state, source, sink, op, t.object_id, t.index_id);
  if (r.status != 0) {
    op.tell("取表id" + std::to_string(t.object_id) + "数据失败");
    return false;
  }
  WithSystemRowTable(c, t.object_id, [&](const auto& table) { TellRefused(table, t.object_id, op); });
  AddSystemTableShortfall(state, source, t, failed_before, shortfall);
  return true;
}

// The version number on the boot page (page 9, byte 100) and the database's default
// collation (byte 488); readable false when the record is short.
struct BootPageVersion {
  bool readable = false;
  bool is_boot_page = false;  // the page header names a boot page
  int number = 539;
  std::uint32_t default_collation = 0;
};

BootPageVersion ReadBootPageVersion(const PageSource& source) {
  BootPageVersion boot;
  if (source.record_size <= 0) return boot;
  std::vector<std::uint8_t> page(static_cast<std::size_t>(std::max<int>(source.record_size, kPageSize)), 0);
  if (!source.ReadGlobalPage(kBootPage, page)) return boot;
  boot.readable = true;
  boot.is_boot_page = page[header::kType] == page_type::kBoot;
  boot.number = le16(page, 100);
  boot.default_collation = le32(page, kBootPageCollation);
  return boot;
}

// The boot page gave no known version: says so and takes the layout the catalogue
// pages show; with none to see, reads as SQL2000 and says that too.
void TakeVersionFromCatalogPages(const BootPageVersion& boot, BrowseState& state, Operator& op, LoadCatalogResult& result) {
  const std::string what = boot.readable ? "未知的数据库版本号" + std::to_string(boot.number) : std::string("引导页(第9页)无法读取");
  const std::optional<VersionTag> seen = InferVersionFromCatalogPages(state.summary);
  state.catalog.version = seen.value_or(VersionTag::SQL2000);
  const std::string how = seen ? std::string(",按目录页推断为") + VersionTagText(*seen) + "读取"
                               : std::string(",目录页也无法判断版本,按") + VersionTagText(VersionTag::SQL2000) + "读取";
  op.memo_line(MemoId::ScanLog, what + how);
  result.version_inferred = true;
  result.shortfall.Add(what + how);
}

// A plain data file that ends before the size its page 0 records lost its tail.
void CheckDataFileLength(const PageSource& source, LoadCatalogResult& result) {
  if (!source.PagesInFileOrder()) return;
  std::vector<std::uint8_t> page0(static_cast<std::size_t>(std::max<int>(source.record_size, kPageSize)), 0);
  if (!source.ReadGlobalPage(0, page0)) return;
  page0.resize(kPageSize);
  RestoreTornBits(page0);
  std::int32_t recorded = 0;
  if (FindFileSizeInPages(page0, recorded) != 0) return;
  const std::int64_t pages = source.set_pages ? source.MainRecordCount()
                                              : source.main_file.Size() / static_cast<std::int64_t>(kPageSize);
  if (recorded > pages) result.shortfall.Add("文件只有" + std::to_string(pages) + "/" + std::to_string(recorded) + "页");
}

}  // namespace

// The layout rows are indexed once and each object's base rowset is looked up once:
// a join by linear scans takes minutes on a catalogue of a few hundred thousand columns.
void BuildColumnCatalog(Catalog& c) {
  struct LeafLayout {
    std::int32_t xoffset, bitpos, colorder;
  };
  // A layout field the catalogue leaves NULL is not given: 0, as for a column without
  // a layout row, so the column's values read as damaged.
  auto given = [](const OptInt32& v) { return v.value_or(0); };
  // By (rowset, column id); of several rows for one column the last stored wins.
  // Rows whose rowset or column is NULL name no column.
  std::map<std::pair<std::int64_t, std::int32_t>, LeafLayout> leaf;
  // 2005 numbers a rowset's layout rows by hobt column (the records' order, a
  // clustered key first); sysrowsetcolumns says which column id each one holds.
  // A rowset it names nothing for keeps the column id (heaps and tables whose key
  // is their first column number both alike).
  std::map<std::pair<std::int64_t, std::int32_t>, std::int32_t> hobt_column;
  if (c.version == VersionTag::SQL2005) {
    for (const HobtColumnRow& h : c.HobtColumnTable.rows())
      if (h.hobtid && h.hobtcolumnid)
        leaf[{*h.hobtid, *h.hobtcolumnid}] = {given(h.offsetleaf), given(h.bitposleaf), given(h.nullbitleaf)};
    for (const RowsetColumnRow& r : c.RowsetColumnTable.rows())
      if (r.rowsetid && r.rowsetcolid && r.hobtcolid) hobt_column[{*r.rowsetid, *r.rowsetcolid}] = *r.hobtcolid;
  } else {
    // The offset and the null bit sit in the low 16 bits; the high half of the null
    // bit holds other data for columns of the variable part.
    auto low16 = [](std::int32_t v) { return static_cast<std::int32_t>(static_cast<std::int16_t>(v & 0xFFFF)); };
    for (const RsColRow& h : c.RsColTable.rows())
      if (h.rsid && h.rscolid)
        leaf[{*h.rsid, *h.rscolid}] = {low16(given(h.offset)), given(h.bitpos), low16(given(h.nullbit))};
  }
  std::unordered_map<std::int32_t, std::int64_t> base_rowset;
  c.ColumnCatalog.Reset();
  for (const ColparRow& p : c.ColparTable.rows()) {
    ColumnRow* r = c.ColumnCatalog.Next();
    if (!r) break;
    r->name = p.name;
    r->id = given(p.id);
    r->xtype = given(p.xtype);
    r->length = given(p.length);
    r->colid = given(p.colid);
    r->typestat = given(p.status);
    r->xusertype = given(p.utype);
    r->xprec = given(p.prec);
    r->xscale = given(p.scale);
    r->collationid = given(p.collationid);
    if (p.idtval) r->autoval = *p.idtval;
    const auto [base, first] = base_rowset.try_emplace(r->id, 0);
    if (first) base->second = BaseRowsetOfObject(c, r->id);
    std::int32_t layout_column = r->colid;
    if (const auto h = hobt_column.find({base->second, r->colid}); h != hobt_column.end()) layout_column = h->second;
    if (const auto l = leaf.find({base->second, layout_column}); l != leaf.end()) {
      r->xoffset = l->second.xoffset;
      r->bitpos = l->second.bitpos;
      r->colorder = l->second.colorder;
    }
    r->colstat = r->typestat;
  }
}

void ListObjectsOfSchObjs(Catalog& c) {
  c.ObjectList.clear();
  c.ObjectList.reserve(c.SchObjTable.count());
  for (const SchObjRow& s : c.SchObjTable.rows()) {
    ObjectRow& o = c.ObjectList.emplace_back();
    o.name = s.name;
    o.id = s.id;
    o.xtype = s.type;
    o.crdate = s.created;
  }
}

LoadCatalogResult LoadCatalog(BrowseState& state, PageSource& source, Operator& op) {
  Catalog& c = state.catalog;
  LoadCatalogResult result;
  result.ran = true;
  result.version = c.version;
  state.tree.clear();

  const std::int64_t n = source.MainRecordCount();
  if (n < 10) {
    op.tell("无效文件");
    return result;
  }

  const BootPageVersion boot = ReadBootPageVersion(source);
  const int number = boot.number;
  state.default_collation = boot.readable ? boot.default_collation : 0;
  result.version_number = number;
  c.version_number = number;
  result.version_text = VersionDisplayText(number);
  WriteLog("数据库版本:" + result.version_text);
  // A release newer than this program: its catalogue is read the 2008 way, and
  // refused only where a system table does not fit. A page 9 that is no boot page
  // names no version at all: the catalogue pages then tell.
  const bool newer = boot.readable && boot.is_boot_page && number > kNewestKnownVersion;
  if (newer)
    op.memo_line(MemoId::ScanLog, "数据库版本号" + std::to_string(number) + "高于已知的最高版本" +
                                      std::to_string(kNewestKnownVersion) + "(SQL Server 2022),按SQL2008读取");
  VersionTag tag;
  const bool known = boot.readable && (number <= kNewestKnownVersion || newer) && VersionTagOfNumber(number, tag);
  if (known) c.version = tag;

  if (SummarisePageSource(state.summary, source, op) != 0) return result;
  if (!known) TakeVersionFromCatalogPages(boot, state, op, result);
  result.version = c.version;
  CheckDataFileLength(source, result);
  const std::int64_t dropped_before = state.dropped_records;

  // A newer release whose system table does not fit the 2008 form: say which.
  auto refused = [&](std::int32_t object_id) {
    if (number > kNewestKnownVersion)
      op.tell("数据库版本号" + std::to_string(number) + "的系统表id" + std::to_string(object_id) + "不符合已知格式,无法读取");
    return result;
  };
  const bool v2000 = c.version == VersionTag::SQL2000;
  using namespace system_object;
  const std::int32_t columns_table = c.version == VersionTag::SQL2005 ? kSysHobtColumns : kSysRsCols;
  if (v2000) {
    for (SystemTableRead t : {SystemTableRead{kSysColumns, 0}, SystemTableRead{kSysObjects, 0}})
      if (!ReadSystemTable(state, source, op, t, result.shortfall)) return refused(t.object_id);
  } else {
    for (SystemTableRead t :
         {SystemTableRead{kSysColPars, 1}, SystemTableRead{columns_table, 0}, SystemTableRead{kSysRowsets, 0}})
      if (!ReadSystemTable(state, source, op, t, result.shortfall)) return refused(t.object_id);
    if (c.version == VersionTag::SQL2005 &&
        !ReadSystemTable(state, source, op, SystemTableRead{kSysRowsetColumns, 0}, result.shortfall))
      return refused(kSysRowsetColumns);
    BuildColumnCatalog(c);
    for (SystemTableRead t : {SystemTableRead{kSysSchObjs, 1}, SystemTableRead{kSysAllocUnits, 0}})
      if (!ReadSystemTable(state, source, op, t, result.shortfall)) return refused(t.object_id);
    ListObjectsOfSchObjs(c);
  }

  // Objects with negative ids are the server's own (2012 and later keep tables such
  // as trace_xe_event_map, type "U", in every database): not the operator's tables.
  for (const ObjectRow& o : c.ObjectList)
    if (Trim(o.xtype) == "U" && o.id >= 0) state.tree.push_back(o.name);
  std::stable_sort(state.tree.begin(), state.tree.end(),
                   [](const std::string& a, const std::string& b) { return TreeNameLess(a, b); });
  c.loading = false;
  result.loaded = true;
  if (c.ObjectList.empty()) result.shortfall.Add("目录为空,没有读到任何对象");
  if (const std::int64_t dropped = state.dropped_records - dropped_before; dropped > 0)
    result.shortfall.Add("目录中" + std::to_string(dropped) + "条记录损坏,无法解码");
  return result;
}

void SelectTable(BrowseState& state, const std::string& caption) {
  TableSelection& sel = state.selection;
  sel.SelectedTableName = caption;
  const Catalog& c = state.catalog;
  if (c.version == VersionTag::SQL2000) {
    for (const ObjectRow& o : c.ObjectList) {
      if (o.name != caption) continue;
      sel.SelectedObjectType = o.xtype;
      sel.SelectedObjectId = o.id ? std::to_string(*o.id) : std::string();
    }
  } else {
    for (const SchObjRow& s : c.SchObjTable.rows()) {
      if (s.name != caption) continue;
      sel.SelectedObjectType = s.type;
      sel.SelectedObjectId = s.id ? std::to_string(*s.id) : std::string();
    }
  }
}

LoadCatalogResult BrowseFragmentSet(BrowseState& state, PageSource& source, Operator& op, const FragmentSet& set,
                                    const std::function<void(bool)>& set_head_box_enabled) {
  // A headless head has no file: its page 0 is the one the set page map rebuilds.
  const Status opened = set.head_file_path.empty() || !set.page_file.is_open() || HeadlessChosen(set)
                            ? Status::Ok()
                            : OpenDataFile(source, set.head_file_path);
  if (!opened) op.tell(opened.error().message);
  if (set.head_file_path.empty() || !set.page_file.is_open() || !opened) {
    op.tell("请先打开碎片文件并选择对应的数据库文件");
    return {};
  }
  source.ClearExtraFiles();
  source.record_size = static_cast<int>(kPageRecordSize);
  Result<std::unique_ptr<SetPageMap>> planned = SetPageMap::Plan(set);
  if (!planned) {
    op.tell(planned.error().message);
    return {};
  }
  std::shared_ptr<const SetPageMap> pages = std::move(*planned);
  // The page file stays a file of the page source: the fragment tools read it, and
  // no output may replace it.
  source.extra_files.push_back(BinaryFile::OpenRead(set.page_file.path()));
  source.set_pages = pages;
  state.catalog.loading = true;
  if (set_head_box_enabled) set_head_box_enabled(false);
  LoadCatalogResult result = LoadCatalog(state, source, op);
  if (result.ran) result.shortfall.Merge(pages->shortfall());
  if (set_head_box_enabled) set_head_box_enabled(true);
  return result;
}

namespace {

// A data file begins with its file header page, and its page 9 is the database
// boot page; a file with neither (a picture, a document, random bytes) is no data
// file, however its bytes could be read as pages.
bool HasDataFilePages(const BinaryFile& file) {
  std::vector<std::uint8_t> page(kPageSize);
  auto is = [&](std::int64_t k, int type) {
    return file.ReadAt(k * static_cast<std::int64_t>(kPageSize), page) == kPageSize && page[header::kVersion] == 1 &&
           page[header::kType] == type;
  };
  return is(0, page_type::kFileHeader) || is(kBootPage, page_type::kBoot);
}

}  // namespace

LoadCatalogResult BrowseDataFile(BrowseState& state, PageSource& source, Operator& op, const std::string& path) {
  if (const Status opened = OpenDataFile(source, path); !opened) {
    op.tell(opened.error().message);
    return {};
  }
  if (!HasDataFilePages(source.main_file)) {
    op.tell(ErrorText({"不是SQL Server数据文件: " + path + ": 第0页不是文件头页,第9页也不是引导页"}));
    source.main_file.Close();
    return {};
  }
  source.ClearExtraFiles();
  source.record_size = static_cast<int>(kPageSize);
  state.catalog.loading = true;
  return LoadCatalog(state, source, op);
}

}  // namespace mdfs
