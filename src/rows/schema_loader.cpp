#include "rows/schema_loader.h"

#include <algorithm>
#include <memory>
#include <set>

#include "core/convert.h"
#include "core/page.h"
#include "core/text_codec.h"
#include "rows/collation.h"
#include "rows/row_sink.h"
#include "rows/table_browse.h"

namespace mdfs {

namespace {

// Keeps the texts of every live row, and which rows lie on a page whose checksum or
// torn bits fail or take part of a value from such a text page: their bytes may be
// wrong. (A fragment set also doubts pages that pass their own test but were chosen
// among several candidates; their bytes are whole, so they do not count here.) The
// table is read with deleted rows asked for so that each row comes with its page;
// the deleted ones (old definitions) are left out.
class CollectingSink : public RowSink {
 public:
  CollectingSink(SystemRows& out, const BrowseState& state, const PageSource& source)
      : out_(out), state_(state), source_(source) {}
  void PrepareRowGrid(const TableSchema& schema) override {
    out_.columns.clear();
    for (const ColumnRow& c : schema) out_.columns.push_back(Trim(c.name));
  }
  void ClearRows() override {}
  void AddGridRow(std::span<const std::string> values) override {
    out_.rows.emplace_back(values.begin(), values.end());
    out_.in_doubt.push_back(false);
  }
  void AddDecodedRowAt(const RowOrigin& origin, std::span<const std::string> values,
                       std::span<const StoredValue> stored, std::span<const LobRef> lobs) override {
    const std::vector<std::int32_t>& failed = state_.failed_check_pages;
    bool doubt = false;
    const std::vector<std::int32_t>& data_pages = state_.page_list.pages;  // ascending
    for (; seen_ < failed.size(); ++seen_) {
      if (!FailsItsOwnTest(failed[seen_])) continue;
      if (std::binary_search(data_pages.begin(), data_pages.end(), failed[seen_])) failed_data_pages_.insert(failed[seen_]);
      else doubt = true;  // a text page holding part of this row's values
    }
    if (origin.state != RowState::Live) return;
    AddDecodedRow(values, stored, lobs);
    out_.in_doubt.back() = doubt || failed_data_pages_.count(origin.page) > 0;
  }
  std::int64_t DataRows() const override { return static_cast<std::int64_t>(out_.rows.size()); }

 private:
  bool FailsItsOwnTest(std::int32_t page) {
    buffer_.resize(std::max<std::size_t>(kPageSize, source_.record_size > 0 ? static_cast<std::size_t>(source_.record_size) : 0));
    if (!source_.ReadGlobalPage(page, MutableByteSpan(buffer_))) return true;
    return !IsPageValid(ByteSpan(buffer_).first(kPageSize));
  }

  SystemRows& out_;
  const BrowseState& state_;
  const PageSource& source_;
  std::vector<std::uint8_t> buffer_;
  std::size_t seen_ = 0;
  std::set<std::int32_t> failed_data_pages_;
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
  CollectingSink sink(out, state, source);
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
  const RowReadMode read_mode = state.read_mode;
  state.lob_display = LobDisplay::Whole;  // module text longer than a row lies off it
  state.read_mode = RowReadMode::All;     // each row with its page (see CollectingSink)
  SystemRowsByTable rows;
  for (const std::string& name : SchemaSystemTables(state.catalog.version))
    rows[name] = ReadRows(state, source, op, name);
  state.lob_display = lob_display;
  state.read_mode = read_mode;
  state.selection = {};
  ResetTableAccount(state);

  // Module text of 2005 and later is kept 8-bit in the database's code page where
  // it fits, else as UTF-16LE.
  const std::string code_page = CodePageOfCollation(state.default_collation);
  auto decoder = std::make_shared<CodePageDecoder>(code_page.empty() ? "CP1252" : code_page);
  const SingleByteDecoder decode = [decoder](ByteSpan bytes) {
    // Pairs that are both zero (bytes lost to zeros) tell neither form.
    std::size_t zeros = 0, pairs = 0;
    for (std::size_t i = 1; i < bytes.size(); i += 2) {
      if (bytes[i] == 0 && bytes[i - 1] == 0) continue;
      ++pairs;
      zeros += bytes[i] == 0 ? 1 : 0;
    }
    std::string out;
    if (bytes.size() % 2 == 0 && pairs > 0 && zeros * 4 >= pairs) {
      AppendWholeUtf16Le(out, bytes);  // zero characters kept: lost bytes show
      return out;
    }
    decoder->Append(out, bytes);
    return out;
  };
  return BuildSchemaObjects(state.catalog, rows, decode);
}

}  // namespace mdfs
