/*
 * Writes tables as CSV. OpenCsvWriter prepares the folder, then for each table BeginTable opens
 * its .csv file and writes the quoted header, WriteRow appends one CRLF-ended line of fields built
 * by AppendCsvField, and EndTable closes the file. Lines collect in the TextOutput buffer until
 * MaybeFlush writes them. WriteRow reads columns through table_, so it needs BeginTable first and
 * that table still alive.
 */
#include "export/csv_writer.h"

#include "core/text_codec.h"
#include "export/folder_output.h"
#include "export/schema_ddl.h"

namespace mdfs {

namespace {

void AppendQuoted(std::string& out, const std::string& text) {
  // An empty text is quoted so it comes out as "", apart from NULL's bare empty field.
  bool quote = text.empty();
  for (char ch : text)
    if (ch == ',' || ch == '"' || ch == '\r' || ch == '\n') {
      quote = true;
      break;
    }
  if (!quote) {
    out += text;
    return;
  }
  out.push_back('"');
  for (char ch : text) {
    // Each quote is doubled inside the quotes: a"b becomes "a""b".
    if (ch == '"') out.push_back('"');
    out.push_back(ch);
  }
  out.push_back('"');
}

class CsvWriter : public TableWriter {
 public:
  Status Prepare(const std::string& folder, bool force) { return folder_.Prepare(folder, force); }

  Status BeginTable(const ExportTable& table) override {
    table_ = &table;
    if (Status opened = folder_.OpenTableFile(table.name, ".csv", out_); !opened) return opened;
    std::string& o = out_.buffer();
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
      if (i) o.push_back(',');
      AppendQuoted(o, table.columns[i].name);
    }
    o += "\r\n";
    return Status::Ok();
  }

  Status WriteRow(std::span<const ExportValue> values) override {
    std::string& o = out_.buffer();
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i) o.push_back(',');
      // Value i is typed by column i, so values must not outnumber the table's columns.
      AppendCsvField(o, table_->columns[i], values[i]);
    }
    o += "\r\n";
    out_.MaybeFlush();
    return Status::Ok();
  }

  Status EndTable() override { return out_.Close(); }
  Status Finish() override { return EndTable(); }
  // schema.sql beside the tables' files.
  Status WriteSchema(const SchemaObjects& objects) override { return WriteSchemaFile(folder_, objects); }

 private:
  FolderOutput folder_;
  TextOutput out_;
  const ExportTable* table_ = nullptr;
};

}  // namespace

void AppendCsvField(std::string& out, const ExportColumn& column, const ExportValue& v) {
  switch (v.kind) {
    case ValueKind::Null:
      if (!v.marker.empty()) AppendQuoted(out, v.marker);  // a damaged column: its marker, else empty
      return;
    case ValueKind::Integer: out += std::to_string(v.integer); return;
    // The flag passed to RealText says whether the column's xtype is SQL real.
    case ValueKind::Real: out += RealText(v.real, IsSqlType(column.xtype, SqlType::Real)); return;
    case ValueKind::Decimal: out += v.text; return;
    case ValueKind::Binary: {
      std::string hex;
      AppendHex(hex, BytesOf(v.text));
      // The marker follows the hex inside the same quoted field.
      AppendQuoted(out, hex + v.marker);
      return;
    }
    case ValueKind::Text: AppendQuoted(out, v.text + v.marker); return;
  }
}

Result<std::unique_ptr<TableWriter>> OpenCsvWriter(const std::string& folder, bool force) {
  auto w = std::make_unique<CsvWriter>();
  // On a refused folder, Prepare's error is returned and the writer is dropped.
  if (Status prepared = w->Prepare(folder, force); !prepared) return prepared.error();
  return std::unique_ptr<TableWriter>(std::move(w));
}

}  // namespace mdfs
