#include "rows/schema_loader.h"

#include <memory>

#include "core/convert.h"
#include "core/text_codec.h"
#include "rows/collation.h"
#include "rows/row_sink.h"
#include "rows/table_browse.h"

namespace mdfs {

namespace {

// Keeps every row's texts.
class CollectingSink : public RowSink {
 public:
  explicit CollectingSink(SystemRows& out) : out_(out) {}
  void PrepareRowGrid(const TableSchema& schema) override {
    out_.columns.clear();
    for (const ColumnRow& c : schema) out_.columns.push_back(Trim(c.name));
  }
  void ClearRows() override {}
  void AddGridRow(std::span<const std::string> values) override {
    out_.rows.emplace_back(values.begin(), values.end());
  }
  std::int64_t DataRows() const override { return static_cast<std::int64_t>(out_.rows.size()); }

 private:
  SystemRows& out_;
};

std::string ObjectIdOfSystemTable(const Catalog& c, const std::string& name) {
  for (const ObjectRow& o : c.ObjectList)
    if (o.name == name && Trim(o.xtype) == "S" && o.id) return std::to_string(*o.id);
  return {};
}

SystemRows ReadRows(BrowseState& state, const PageSource& source, Operator& op, const std::string& name) {
  SystemRows out;
  const std::string id = ObjectIdOfSystemTable(state.catalog, name);
  if (id.empty()) return out;
  out.found = true;
  state.selection = {name, "S ", id};
  ResetTableAccount(state);
  CollectingSink sink(out);
  BrowseResult first = BrowseTable(state, source, sink, op);
  bool ok = first.status == 0;
  bool more = ok && first.more_pages.value_or(false);
  while (more) {
    const BatchResult next = NextRowBatch(state, source, sink, op);
    ok = next.status == 0;
    more = ok && next.more_pages.value_or(false);
  }
  // Rows lost or pages unreadable: objects may be missing. A value read only in part
  // (statistics blobs of sysindexes) shows in its own cell and is judged there; a
  // page read whole whose checksum is not proved loses no row.
  out.read = ok;
  out.damaged = !ok || state.dropped_records > 0 || state.missing_pages > 0 || state.missing_allocated_pages > 0 ||
                state.allocation_unknown || !state.damaged_pages.empty();
  return out;
}

}  // namespace

SchemaObjects LoadSchemaObjects(BrowseState& state, const PageSource& source, Operator& op) {
  const LobDisplay lob_display = state.lob_display;
  state.lob_display = LobDisplay::Whole;  // module text longer than a row lies off it
  SystemRowsByTable rows;
  for (const std::string& name : SchemaSystemTables(state.catalog.version))
    rows[name] = ReadRows(state, source, op, name);
  state.lob_display = lob_display;
  state.selection = {};
  ResetTableAccount(state);

  // Module text of 2005 and later is kept 8-bit in the database's code page where
  // it fits, else as UTF-16LE.
  const std::string code_page = CodePageOfCollation(state.default_collation);
  auto decoder = std::make_shared<CodePageDecoder>(code_page.empty() ? "CP1252" : code_page);
  const SingleByteDecoder decode = [decoder](ByteSpan bytes) {
    std::size_t zeros = 0;
    for (std::size_t i = 1; i < bytes.size(); i += 2) zeros += bytes[i] == 0 ? 1 : 0;
    if (bytes.size() % 2 == 0 && bytes.size() >= 2 && zeros * 4 >= bytes.size() / 2) return Utf16LeToUtf8(bytes);
    std::string out;
    decoder->Append(out, bytes);
    return out;
  };
  return BuildSchemaObjects(state.catalog, rows, decode);
}

}  // namespace mdfs
