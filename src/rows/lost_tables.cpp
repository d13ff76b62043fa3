#include "rows/lost_tables.h"

#include <algorithm>
#include <map>
#include <memory>
#include <utility>

#include "catalog/catalog_tables.h"
#include "catalog/data_page_owners.h"
#include "catalog/sql_type.h"
#include "core/bytes.h"
#include "core/diagnostic_log.h"
#include "core/page.h"
#include "rows/collation.h"
#include "rows/column_code_pages.h"
#include "rows/lob_reader.h"
#include "rows/row_extract.h"
#include "rows/surviving_catalog.h"
#include "rows/table_allocation.h"

namespace mdfs {

namespace {

// The layout is inferred from the records of at most this many pages, spread over
// the table: enough to see every shape its rows take, and quick on large tables.
constexpr std::size_t kSampledPages = 64;

// Whether the catalogue names the owner the pages carry: an object (2000) or an
// allocation unit (2005 and later).
bool CatalogueNames(const Catalog& c, DataPageOwner owner) {
  if (c.version != VersionTag::SQL2000) return AllocUnitOfOwner(c, owner) != nullptr;
  for (const ObjectRow& o : c.ObjectList)
    if (o.id == owner.object) return true;
  return false;
}

// The bytes of the primary record at off, as far as its own parts say it runs (and
// never past the page).
std::vector<std::uint8_t> RecordBytes(ByteSpan page, std::size_t off) {
  std::size_t end = std::min(page.size(), off + 4);
  const std::size_t f = le16(page, off + 2);
  if (f >= 4 && InBounds(page, off + f, 2)) {
    const std::size_t n = le16(page, off + f);
    const std::size_t after_bitmap = off + f + 2 + (n + 7) / 8;
    end = std::min(page.size(), after_bitmap);
    if ((page[off] & 0x20) != 0 && InBounds(page, after_bitmap, 2)) {
      const std::size_t v = le16(page, after_bitmap);
      end = std::min(page.size(), after_bitmap + 2 + 2 * v);
      for (std::size_t i = 0; i < v && InBounds(page, after_bitmap + 2 + 2 * i, 2); ++i)
        end = std::max(end, std::min(page.size(), off + (le16(page, after_bitmap + 2 + 2 * i) & 0x7FFF)));
    }
  }
  return std::vector<std::uint8_t>(page.begin() + static_cast<std::ptrdiff_t>(off),
                                   page.begin() + static_cast<std::ptrdiff_t>(std::max(end, off)));
}

// The primary records of a spread of the table's pages.
std::vector<std::vector<std::uint8_t>> SampleRecords(BrowseState& state, const PageSource& source,
                                                     const std::vector<std::int32_t>& pages) {
  std::vector<std::vector<std::uint8_t>> records;
  const std::size_t record = std::max<std::size_t>(source.record_size > 0 ? source.record_size : 0, kPageSize);
  std::vector<std::uint8_t> buffer(record);
  const std::size_t step = std::max<std::size_t>(1, (pages.size() + kSampledPages - 1) / kSampledPages);
  for (std::size_t i = 0; i < pages.size(); i += step) {
    const std::int32_t p = pages[i];
    if (!source.ReadGlobalPage(p, buffer)) continue;
    MutableByteSpan page = MutableByteSpan(buffer).first(kPageSize);
    RestoreTornBits(page);
    const SlotWalk walk = PlausibleSlots(page, state.summary.at(p).slot_count);
    for (std::size_t k = 0; k < walk.slots; ++k) {
      const std::size_t off = le16(page, kPageSize - 2 * (k + 1));
      if (off < kPageHeaderSize || off >= kPageSize) break;
      if (((page[off] >> 1) & 7) != 0) continue;  // forwarding stubs, ghosts, index records
      records.push_back(RecordBytes(page, off));
    }
  }
  return records;
}

// A Windows collation id whose code page is that one; 0 if none.
std::uint32_t CollationOfCodePage(const std::string& code_page) {
  for (std::uint32_t id = 1; id < 0x1000; ++id)
    if (CodePageOfCollation(id) == code_page) return id;
  return 0;
}

}  // namespace

std::string LostTableName(std::int32_t object_id, std::uint16_t index_id) {
  if (index_id == 0) return "lost_table_" + std::to_string(object_id);
  const std::uint64_t unit = (static_cast<std::uint64_t>(index_id) << 48) | (static_cast<std::uint64_t>(static_cast<std::uint32_t>(object_id)) << 16);
  return "lost_table_" + std::to_string(unit);
}

std::vector<LostTable> FindLostTables(BrowseState& state, const PageSource& source) {
  const Catalog& c = state.catalog;
  const std::map<DataPageOwner, std::vector<std::int32_t>> owners = UserDataPagesByOwner(state.summary, c.version);
  std::vector<LostTable> tables;
  for (auto& [owner, pages] : owners) {
    if (CatalogueNames(c, owner)) continue;
    // Pages the PFS proves free are a dropped table's.
    const std::vector<std::int32_t> free = PagesMarkedFree(state.summary, source, pages);
    std::vector<std::int32_t> kept;
    std::set_difference(pages.begin(), pages.end(), free.begin(), free.end(), std::back_inserter(kept));
    if (kept.empty()) continue;
    LostTable t;
    t.object_id = owner.object;
    t.index_id = owner.index;
    t.name = LostTableName(owner.object, owner.index);
    t.pages = std::move(kept);
    const std::vector<std::vector<std::uint8_t>> records = SampleRecords(state, source, t.pages);
    InferenceOptions options;
    options.date_types = c.version != VersionTag::SQL2000 && c.version != VersionTag::SQL2005;
    options.whole_value = [&](ByteSpan pointer, bool text_pointer) {
      LobRef ref;
      ref.xtype = SqlTypeCode(text_pointer ? SqlType::Image : SqlType::VarBinary);
      ref.xusertype = ref.xtype;
      ref.pointer.assign(pointer.begin(), pointer.end());
      // The start of a value tells its kind: big values are not read whole for it.
      LobLimits limits;
      limits.max_bytes = 4096;
      LobReader reader(source, state.summary, state.lob_index);
      return reader.ReadWholeValue(ref, limits).bytes;
    };
    if (Result<InferredLayout> layout = InferLayout(records, options); layout.has_value()) {
      t.layout = std::move(*layout);
      t.layout_known = true;
    }
    TakeSurvivingColumns(state.catalog, records, t);
    WriteLog("对象" + std::to_string(t.object_id) + "不在目录中,其" + std::to_string(t.pages.size()) + "页按记录推断结构,列数" +
             std::to_string(t.layout.column_count));
    tables.push_back(std::move(t));
  }
  std::sort(tables.begin(), tables.end(),
            [](const LostTable& a, const LostTable& b) { return a.pages.front() < b.pages.front(); });
  NameLostTablesFromSurvivingCatalog(c, state.tree, tables);
  return tables;
}

LostTable* FindLostTable(std::vector<LostTable>& tables, std::string_view name) {
  for (LostTable& t : tables)
    if (t.name == name) return &t;
  return nullptr;
}

Status ApplyColumnTypeOverride(std::vector<LostTable>& tables, std::string_view spec) {
  const std::size_t eq = spec.find('=');
  const std::size_t dot = spec.substr(0, eq).rfind('.');
  if (eq == std::string_view::npos || dot == std::string_view::npos)
    return Error{"--column-type应为 表.列=类型: " + std::string(spec), 0};
  const std::string_view table = spec.substr(0, dot);
  const std::string_view column = spec.substr(dot + 1, eq - dot - 1);
  LostTable* t = FindLostTable(tables, table);
  // A misspelt table must not pass unnoticed: the operator would read the old types
  // believing them changed. Columns from surviving catalogue rows keep their types.
  if (!t) return Error{"没有名为" + std::string(table) + "的推断表", 0};
  if (!t->layout_known || !t->surviving.columns.empty())
    return Error{"没有推断出的表列" + std::string(spec.substr(0, eq)), 0};
  const TableSchema schema = SchemaOfLayout(t->layout);
  for (std::size_t i = 0; i < schema.size(); ++i)
    if (schema[i].name == column) return OverrideColumnType(t->layout.columns[i], spec.substr(eq + 1));
  return Error{"没有推断出的表列" + std::string(spec.substr(0, eq)), 0};
}

TableSchema LostTableSchema(const LostTable& table) {
  return table.surviving.columns.empty() ? SchemaOfLayout(table.layout) : table.surviving.columns;
}

std::int64_t ReadLostTableRows(BrowseState& state, const PageSource& source, const LostTable& table, RowSink& sink) {
  state.catalog.TableSchema = LostTableSchema(table);
  // Text in a code page takes the database's default collation: the column's own is
  // lost. Text whose bytes are double-byte Chinese while the database's code page is
  // a single-byte one takes the code page its bytes show.
  const std::string database_code_page = CodePageOfCollation(state.default_collation);
  const bool database_double_byte = database_code_page == "CP932" || database_code_page == "CP936" ||
                                    database_code_page == "CP949" || database_code_page == "CP950";
  // (Surviving catalogue columns keep their own.)
  for (std::size_t i = 0; table.surviving.columns.empty() && i < state.catalog.TableSchema.size(); ++i) {
    ColumnRow& c = state.catalog.TableSchema[i];
    c.collationid = static_cast<std::int32_t>(state.default_collation);
    const std::string& guess = table.layout.columns[i].code_page;
    if (!guess.empty() && !database_double_byte)
      if (const std::uint32_t id = CollationOfCodePage(guess); id != 0) c.collationid = static_cast<std::int32_t>(id);
  }
  ChooseColumnDecoders(state);
  // The text pages of a lost table carry allocation units the lost catalogue named
  // (2005 and later keep its off-row values in units of their own): not checked,
  // the blob id every text record of a value carries ties it to its row.
  state.lob_owners = nullptr;
  state.page_list.pages = table.pages;
  state.page_list.cursor = 0;
  const std::int64_t before = sink.DataRows();
  for (const std::int32_t p : table.pages) {
    if (sink.Full()) break;
    if (ExtractPageRows(state, source, sink, table.object_id, p) != 0)
      WriteLog("数据页" + std::to_string(p) + "无法读取");
  }
  return sink.DataRows() - before;
}

std::string LostTableNote(const LostTable& table) {
  if (!table.surviving.columns.empty()) return SurvivingColumnsNote(table);
  std::string ambiguous;
  const TableSchema schema = LostTableSchema(table);
  for (std::size_t i = 0; i < schema.size(); ++i) {
    if (!table.layout.columns[i].ambiguous) continue;
    if (!ambiguous.empty()) ambiguous += ", ";
    ambiguous += schema[i].name + " " + InferredTypeName(table.layout.columns[i]) + "?";
  }
  const std::string records = std::to_string(table.layout.records_seen);
  std::string note = ambiguous.empty()
                         ? "表" + table.name + "的结构由" + records + "条记录推断,不是目录所记"
                         : "表" + table.name + "的结构由" + records + "条记录推断,不是目录所记,类型不确定的列: " + ambiguous;
  // Why the column rows that survive were not taken.
  if (!table.surviving.refused.empty()) note += "; " + table.surviving.refused;
  return note;
}

}  // namespace mdfs
