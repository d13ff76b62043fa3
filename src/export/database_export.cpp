#include "export/database_export.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <set>

#include "core/convert.h"
#include "export/csv_writer.h"
#include "export/export_table.h"
#include "export/jsonl_writer.h"
#include "export/output_paths.h"
#include "export/sqlite_writer.h"
#include "export/tsql_writer.h"
#include "rows/catalog_loader.h"
#include "rows/column_code_pages.h"
#include "rows/dropped_tables.h"
#include "rows/lob_reader.h"
#include "rows/lost_tables.h"
#include "rows/row_extract.h"
#include "rows/schema_loader.h"
#include "rows/table_browse.h"

namespace mdfs {

namespace {

using Clock = std::chrono::steady_clock;

struct TableToExport {
  std::string name;
  std::int32_t object_id = 0;
};

// Rows of the table being read, turned into typed values and handed to the writer.
class ExportRowSink : public RowSink {
 public:
  ExportRowSink(TableWriter& writer, BrowseState& state, const PageSource& source, TableExportSummary& summary,
                const std::string& name, std::int32_t object_id, const bool& stop)
      : writer_(writer),
        state_(state),
        lobs_(source, state.summary, state.lob_index),
        summary_(summary),
        name_(name),
        object_id_(object_id),
        stop_(stop) {
    lobs_.NameFailingPagesIn(&state.failed_check_pages);
  }

  void PrepareRowGrid(const TableSchema& schema) override {
    table_ = DescribeTable(state_.catalog.version, name_, object_id_, schema);
    if (state_.read_mode != RowReadMode::Live) AddOriginColumns();
    values_.assign(table_.columns.size(), ExportValue{});
    failure_ = writer_.BeginTable(table_);
    begun_ = failure_.ok();
  }
  void ClearRows() override { batch_rows_ = 0; }
  void AddGridRow(std::span<const std::string>) override {}
  void AddDecodedRowAt(const RowOrigin& origin, std::span<const std::string> texts,
                       std::span<const StoredValue> stored, std::span<const LobRef> lobs) override {
    if (origin_columns_ == std::size(kOriginColumns)) {
      values_[0] = ExportValue{ValueKind::Text, 0, 0, RowStateName(origin.state), false, {}};
      values_[1] = ExportValue{ValueKind::Integer, origin.page, 0, {}, false, {}};
      values_[2] = origin.slot < 0 ? ExportValue{} : ExportValue{ValueKind::Integer, origin.slot, 0, {}, false, {}};
      values_[3] = ExportValue{ValueKind::Integer, static_cast<std::int64_t>(origin.offset), 0, {}, false, {}};
    }
    AddDecodedRow(texts, stored, lobs);
  }
  void AddDecodedRow(std::span<const std::string> texts, std::span<const StoredValue> stored,
                     std::span<const LobRef> lobs) override {
    ++batch_rows_;
    if (!failure_ || !begun_) return;
    for (std::size_t i = origin_columns_; i < table_.columns.size(); ++i) {
      const ExportColumn& c = table_.columns[i];
      const std::size_t k = c.schema_index;
      if (k >= texts.size() || k >= stored.size()) {
        values_[i] = ExportValue{};
        values_[i].partial = true;
        values_[i].marker = kDamagedValueText;
        ++state_.damaged_values;
      } else if (stored[k].off_row && k < lobs.size() && !lobs[k].pointer.empty()) {
        ReadOffRowValue(c, texts[k], lobs[k], values_[i]);
      } else {
        ReadExportValue(c, texts[k], stored[k], ColumnDecoder(state_, k), values_[i]);
      }
    }
    failure_ = writer_.WriteRow(values_);
    if (failure_) ++summary_.rows;
  }
  std::int64_t DataRows() const override { return batch_rows_; }
  // Ends the batch at the current page once writing failed or the operator cancelled.
  bool Full() const override { return !failure_ || stop_; }
  bool WantsTexts() const override { return false; }

  bool begun() const { return begun_; }
  std::int64_t rows() const { return summary_.rows; }

 private:
  // The table of deleted rows: named <table>__deleted, the origin of each row first.
  void AddOriginColumns() {
    table_.name += "__deleted";
    std::vector<ExportColumn> origin;
    for (const char* name : kOriginColumns) {
      ExportColumn c;
      c.name = name;
      const bool state_column = name == kOriginColumns[0];
      c.xtype = c.user_type = state_column ? SqlTypeCode(SqlType::VarChar) : SqlTypeCode(SqlType::Int);
      c.length = state_column ? 10 : 4;
      c.nullable = name == kOriginColumns[2];
      origin.push_back(std::move(c));
    }
    table_.columns.insert(table_.columns.begin(), origin.begin(), origin.end());
    origin_columns_ = origin.size();
  }

  // A value stored off the row, read whole through its pointer; a broken chain gives
  // the part that was found, marked as the rows verb marks it and counted with the
  // values not whole of the table's account.
  void ReadOffRowValue(const ExportColumn& c, const std::string& shown, const LobRef& ref, ExportValue& out) {
    const WholeValue whole = lobs_.ReadWholeValue(ref);
    const StoredValue bytes{StoredValue::State::Bytes, false, ByteSpan(whole.bytes)};
    ReadExportValue(c, shown, bytes, ColumnDecoder(state_, c.schema_index), out);
    if (!whole.damaged) return;
    out.partial = true;
    out.marker = DamageMarker(whole);
    ++state_.damaged_values;
  }

 public:
  bool failed() const { return !failure_.ok(); }
  // Why the writer refused the table or a row of it, once it did.
  const Status& failure() const { return failure_; }

 private:
  TableWriter& writer_;
  BrowseState& state_;
  LobReader lobs_;
  TableExportSummary& summary_;
  const std::string& name_;
  std::int32_t object_id_;
  const bool& stop_;
  ExportTable table_;
  std::vector<ExportValue> values_;
  std::int64_t batch_rows_ = 0;
  std::size_t origin_columns_ = 0;
  bool begun_ = false;
  Status failure_;
};

// The operator the table readers see during an export: their gauge becomes the
// table's share of the progress, their messages go into the table's summary.
class ExportOperator : public Operator {
 public:
  ExportOperator(Operator& outer, const ExportRequest& request) : outer_(outer), request_(request) {
    start_ = Clock::now();
  }

  void tell(std::string_view text, std::string_view = {}) override { Note(text); }
  bool ask(std::string_view, std::string_view) override { return false; }
  std::optional<std::string> choose_open_path(std::string_view, std::string_view) override { return std::nullopt; }
  std::optional<std::string> choose_save_path(std::string_view, std::string_view) override { return std::nullopt; }
  std::string input_text(std::string_view, std::string_view, std::string_view d) override { return std::string(d); }
  void memo_line(MemoId, std::string_view line) override { Note(line); }
  void memo_clear(MemoId) override {}
  void show_number(FieldId, std::int64_t) override {}
  void gauge(int percent) override { progress_.table_percent = std::clamp(percent, 0, 100); }
  void pump() override {
    Report();
    outer_.pump();
    if (request_.cancelled && request_.cancelled()) stop = true;
  }

  void StartTable(const std::string& name, std::size_t done, std::size_t total) {
    progress_.table = name;
    progress_.tables_done = done;
    progress_.tables_total = total;
    progress_.table_percent = 0;
    messages.clear();
    Report();
  }
  void AddRows(std::int64_t rows) { progress_.rows = rows; }
  void Report() {
    const double secs = std::chrono::duration<double>(Clock::now() - start_).count();
    const double total = static_cast<double>(std::max<std::size_t>(progress_.tables_total, 1));
    const double fraction =
        std::min(1.0, (static_cast<double>(progress_.tables_done) + progress_.table_percent / 100.0) / total);
    progress_.overall_percent = static_cast<int>(fraction * 100);
    progress_.rows_per_second = secs > 0 ? static_cast<double>(progress_.rows) / secs : 0;
    progress_.seconds_left = fraction > 0.01 && secs > 1 ? secs * (1 - fraction) / fraction : -1;
    if (progress_.overall_percent != last_gauge_) {
      last_gauge_ = progress_.overall_percent;
      outer_.gauge(last_gauge_);
    }
    if (request_.progress) request_.progress(progress_);
  }

  bool stop = false;
  std::string messages;

 private:
  void Note(std::string_view text) {
    if (!messages.empty()) messages += "; ";
    messages.append(text);
  }

  Operator& outer_;
  const ExportRequest& request_;
  ExportProgress progress_;
  Clock::time_point start_;
  int last_gauge_ = -1;
};

std::vector<TableToExport> UserTables(const Catalog& c) {
  std::vector<TableToExport> tables;
  for (const ObjectRow& o : c.ObjectList)
    // Negative ids are the server's own tables (2012 and later), not the operator's.
    if (Trim(o.xtype) == "U" && o.id >= 0) tables.push_back({o.name, *o.id});
  std::stable_sort(tables.begin(), tables.end(),
                   [](const TableToExport& a, const TableToExport& b) { return TreeNameLess(a.name, b.name); });
  return tables;
}

Result<std::unique_ptr<TableWriter>> OpenWriter(const ExportRequest& r) {
  switch (r.format) {
    case ExportFormat::Sqlite: return OpenSqliteWriter(r.path);
    case ExportFormat::Sql: return OpenTsqlWriter(r.path);
    case ExportFormat::Csv: return OpenCsvWriter(r.path, r.force);
    case ExportFormat::Jsonl: return r.folder_jsonl ? OpenJsonlFolderWriter(r.path, r.force) : OpenJsonlFileWriter(r.path);
  }
  return Error{"未知的导出格式"};
}

bool IsFolderOutput(const ExportRequest& r) {
  return r.format == ExportFormat::Csv || (r.format == ExportFormat::Jsonl && r.folder_jsonl);
}

}  // namespace

std::optional<ExportFormat> ExportFormatOfName(const std::string& name) {
  if (name == "sqlite") return ExportFormat::Sqlite;
  if (name == "sql") return ExportFormat::Sql;
  if (name == "csv") return ExportFormat::Csv;
  if (name == "jsonl") return ExportFormat::Jsonl;
  return std::nullopt;
}

ExportFormat ExportFormatOfPath(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  for (char& ch : ext)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  if (ext == ".sqlite" || ext == ".sqlite3" || ext == ".db") return ExportFormat::Sqlite;
  if (ext == ".sql") return ExportFormat::Sql;
  if (ext == ".jsonl") return ExportFormat::Jsonl;
  return ExportFormat::Csv;
}

const char* ExportFormatName(ExportFormat f) {
  switch (f) {
    case ExportFormat::Sqlite: return "sqlite";
    case ExportFormat::Sql: return "sql";
    case ExportFormat::Csv: return "csv";
    case ExportFormat::Jsonl: return "jsonl";
  }
  return "";
}

bool ExportSummary::AllWritten() const {
  if (!error.empty() || cancelled) return false;
  for (const TableExportSummary& t : tables)
    if (!t.written) return false;
  return true;
}

ExportSummary ExportDatabase(BrowseState& state, const PageSource& source, Operator& op, const ExportRequest& request) {
  ExportSummary summary;
  // A set read through a headless head has no main file: its pages come from the set.
  if (state.catalog.loading || (!source.main_file.is_open() && !source.set_pages)) {
    summary.error = "没有载入数据库: 请先载入数据文件或碎片集的表";
    return summary;
  }
  std::vector<TableToExport> tables = UserTables(state.catalog);
  // The tables the catalogue does not name, with the operator's column types.
  std::vector<LostTable> lost = FindLostTables(state, source);
  for (const std::string& spec : request.column_types) {
    if (const Status s = ApplyColumnTypeOverride(lost, spec); !s.ok()) {
      summary.error = s.error().message;
      return summary;
    }
  }
  std::erase_if(lost, [](const LostTable& t) { return !t.layout_known; });
  if (!request.tables.empty()) {
    std::vector<TableToExport> chosen;
    std::vector<LostTable> chosen_lost;
    for (const std::string& wanted : request.tables) {
      bool found = false;
      for (const TableToExport& t : tables)
        if (t.name == wanted) {
          chosen.push_back(t);
          found = true;
        }
      if (LostTable* t = FindLostTable(lost, wanted); t && !found) {
        chosen_lost.push_back(*t);
        found = true;
      }
      if (!found) summary.tables.push_back({wanted, 0, 0, 0, false, "no user table of this name", {}});
    }
    tables = std::move(chosen);
    lost = std::move(chosen_lost);
  }

  const bool folder = IsFolderOutput(request);
  if (const Status allowed = CheckExportOutput(request.path, folder, request.force, source); !allowed) {
    summary.error = allowed.error().message;
    return summary;
  }
  // An existing output is replaced only when the new one is complete: each file is
  // written under its ".incomplete" name and renamed over the old one at the end.
  Result<std::unique_ptr<TableWriter>> opened = OpenWriter(request);
  if (!opened) {
    summary.error = opened.error().message;
    return summary;
  }
  std::unique_ptr<TableWriter> writer = std::move(*opened);

  ExportOperator xop(op, request);
  // The schema objects of the tables exported: read before the rows (a format may
  // declare some with its tables), written after them.
  SchemaObjects schema = LoadSchemaObjects(state, source, xop);
  if (!request.tables.empty()) {
    std::set<std::string> chosen;
    for (const TableToExport& t : tables) chosen.insert(t.name);
    std::erase_if(schema.objects, [&](const SchemaObject& o) {
      return !chosen.count(o.parent) || (o.kind == SchemaKind::ForeignKey && !chosen.count(o.referenced));
    });
    schema.damaged.clear();
    for (const SchemaObject& o : schema.objects)
      if (std::string line = ShortfallOf(o); !line.empty()) schema.damaged.push_back(std::move(line));
  }
  writer->PlanSchema(schema);
  std::int64_t rows_before = 0;
  // The tables whose rows outlived them (dropped, or pages a truncation gave back),
  // found once: a truncated table's rows join its <table>__deleted, a dropped table
  // whose columns are known gets a <name>__deleted of its own.
  std::vector<DeletedTable> gone;
  std::vector<const DeletedTable*> dropped;
  if (request.deleted) {
    gone = FindDeletedTables(state, source, xop);
    for (const DeletedTable& d : gone) {
      if (d.kind != DeletedTable::Kind::Dropped) continue;
      const bool named = request.tables.empty() ||
                         std::find(request.tables.begin(), request.tables.end(), d.name) != request.tables.end() ||
                         std::find(request.tables.begin(), request.tables.end(), DroppedTableName(d.object_id)) !=
                             request.tables.end();
      if (!named) continue;
      if (d.layout_known) dropped.push_back(&d);
      else summary.deleted_unreadable.push_back(d.name);
    }
    // A dropped table asked for by name is no missing user table.
    std::erase_if(summary.tables, [&](const TableExportSummary& t) {
      return std::any_of(dropped.begin(), dropped.end(), [&](const DeletedTable* d) {
        return t.name == d->name || t.name == DroppedTableName(d->object_id);
      });
    });
  }
  const std::size_t total = tables.size() + dropped.size() + lost.size();
  // One table read whole into the writer: its live rows, or (mode Deleted) deleted
  // rows into <name>__deleted; `read` reads them into the sink and says whether all
  // could be read.
  auto export_table = [&](const std::string& name, std::int32_t object_id, std::size_t k, RowReadMode mode,
                          const std::function<bool(ExportRowSink&)>& read) {
    TableExportSummary& ts = summary.tables.emplace_back();
    ts.name = mode == RowReadMode::Live ? name : name + "__deleted";
    xop.StartTable(ts.name, k, total);
    state.selection.SelectedTableName = name;
    state.selection.SelectedObjectType = "U ";
    state.selection.SelectedObjectId = std::to_string(object_id);
    ResetTableAccount(state);
    state.read_mode = mode;
    ExportRowSink sink(*writer, state, source, ts, name, object_id, xop.stop);
    const bool read_ok = read(sink);
    state.read_mode = RowReadMode::Live;
    // The table's account is the one the rows verb ends with.
    ts.dropped_records = state.dropped_records;
    ts.partial_values = state.damaged_values + state.damaged_sparse_values;
    AddTableShortfall(state, name, ts.shortfall);
    const Status ended = sink.begun() ? writer->EndTable() : Status::Ok();
    if (!ended) {
      ts.error = ended.error().message;
    } else if (sink.failed()) {
      ts.error = sink.failure().error().message;
    } else if (!read_ok) {
      ts.error = xop.messages.empty() ? "reading failed" : xop.messages;
    } else if (xop.stop) {
      ts.error = "cancelled";
    } else {
      ts.written = true;
    }
    rows_before += ts.rows;
    xop.AddRows(rows_before);
  };
  // A live table's pages batch after batch; with deleted rows asked for, the rows a
  // truncation left on the pages it gave back follow those its pages still hold.
  auto read_table = [&](const TableToExport& t, ExportRowSink& sink) {
    const BrowseResult first = BrowseTable(state, source, sink, xop);
    bool read_ok = first.status == 0;
    bool more = read_ok && first.more_pages.value_or(false);
    while (more && !sink.failed() && !xop.stop) {
      xop.AddRows(rows_before + sink.rows());
      const BatchResult next = NextRowBatch(state, source, sink, xop);
      read_ok = next.status == 0;
      more = read_ok && next.more_pages.value_or(false);
    }
    if (!read_ok || state.read_mode == RowReadMode::Live || sink.failed() || xop.stop) return read_ok;
    for (const DeletedTable& d : gone)
      if (d.kind == DeletedTable::Kind::Truncated && d.object_id == t.object_id && d.layout_known) {
        if (!sink.begun()) sink.PrepareRowGrid(d.columns);
        ReadDeletedTableRows(state, source, d, sink);
      }
    return read_ok;
  };
  for (std::size_t k = 0; k < tables.size() && !xop.stop; ++k) {
    const TableToExport& t = tables[k];
    auto read = [&](ExportRowSink& sink) { return read_table(t, sink); };
    export_table(t.name, t.object_id, k, RowReadMode::Live, read);
    if (request.deleted && !xop.stop) export_table(t.name, t.object_id, k, RowReadMode::Deleted, read);
  }
  // Dropped tables after the live ones, under the name `tables` lists, or their
  // dropped_table_<id> name where a live table (or an earlier dropped one) has it.
  std::set<std::string> taken;
  for (const ObjectRow& o : state.catalog.ObjectList) taken.insert(o.name);
  for (std::size_t k = 0; k < dropped.size() && !xop.stop; ++k) {
    const DeletedTable& d = *dropped[k];
    const std::string name = taken.insert(d.name).second ? d.name : DroppedTableName(d.object_id);
    taken.insert(name);
    export_table(name, d.object_id, tables.size() + k, RowReadMode::Deleted, [&](ExportRowSink& sink) {
      sink.PrepareRowGrid(d.columns);
      ReadDeletedTableRows(state, source, d, sink);
      return true;
    });
  }
  // Then the tables read by an inferred layout, each a table of its own.
  for (std::size_t k = 0; k < lost.size() && !xop.stop; ++k) {
    const LostTable& t = lost[k];
    export_table(t.name, t.object_id, tables.size() + dropped.size() + k, RowReadMode::Live, [&](ExportRowSink& sink) {
      sink.PrepareRowGrid(LostTableSchema(t));
      ReadLostTableRows(state, source, t, sink);
      return true;
    });
    summary.tables.back().inferred = true;
    summary.tables.back().shortfall.Add(LostTableNote(t));
  }
  summary.cancelled = xop.stop;
  if (!xop.stop) {
    if (const Status written = writer->WriteSchema(schema); !written && summary.error.empty())
      summary.error = written.error().message;
    summary.schema_objects = schema.objects.size();
    summary.schema_lacking = schema.damaged;
    for (const std::string& s : writer->schema_lacking()) summary.schema_lacking.push_back(s);
  }
  if (const Status finished = writer->Finish(); !finished) {
    // The output did not take its name (a failed write at the end, a full disk):
    // no table of it was written, whatever its rows said.
    if (summary.error.empty()) summary.error = finished.error().message;
    for (TableExportSummary& t : summary.tables)
      if (t.written && !folder) {
        t.written = false;
        t.error = "the output was not written";
      }
  }
  xop.StartTable({}, total, total);
  return summary;
}

std::string ExportSummaryText(const ExportSummary& s, const ExportRequest& request) {
  std::string out;
  if (!s.error.empty() && s.tables.empty()) return "export failed: " + s.error + "\n";
  std::size_t written = 0;
  std::int64_t rows = 0;
  for (const TableExportSummary& t : s.tables) {
    out += t.name + (t.inferred ? " (layout inferred from its records)" : "") + ": " + std::to_string(t.rows) + " rows written";
    if (t.dropped_records) out += ", " + std::to_string(t.dropped_records) + " damaged records dropped";
    if (t.partial_values) out += ", " + std::to_string(t.partial_values) + " values marked partial";
    if (!t.written) out += " -- NOT WRITTEN WHOLE: " + t.error;
    out += "\n";
    written += t.written ? 1 : 0;
    rows += t.rows;
  }
  for (const std::string& name : s.deleted_unreadable)
    out += name + ": dropped table of unknown columns, its rows not exported\n";
  if (s.schema_objects > 0) out += std::to_string(s.schema_objects) + " schema objects written after the tables\n";
  for (const std::string& lacking : s.schema_lacking) out += "schema object not written whole: " + lacking + "\n";
  if (!s.error.empty()) out += "error: " + s.error + "\n";
  if (s.cancelled) out += "cancelled by the operator\n";
  out += std::to_string(written) + " of " + std::to_string(s.tables.size()) + " tables written whole, " +
         std::to_string(rows) + " rows, to " + request.path + " (" + ExportFormatName(request.format) + ")\n";
  return out;
}

}  // namespace mdfs
