/*
 * Writes rows as JSON Lines through the TableWriter calls. Open chooses between one shared file
 * and a folder. BeginTable keeps the table and, for the shared file, a prefix naming it. WriteRow
 * appends one object per row, and EndTable or Finish closes the file. AppendJsonValue keeps
 * integers within 2^53 and finite reals as JSON numbers and writes every other value, markers
 * included, as a JSON string.
 */
#include "export/jsonl_writer.h"

#include <cmath>

#include "core/text_codec.h"
#include "export/folder_output.h"
#include "export/schema_ddl.h"

namespace mdfs {

namespace {

// Only integers strictly between -2^53 and 2^53 stay numbers, so 9007199254740992 (2^53 itself) is
// written as a quoted string.
constexpr std::int64_t kLargestExactInteger = std::int64_t{1} << 53;

class JsonlWriter : public TableWriter {
 public:
  // folder empty: every table into the one file at path.
  Status Open(const std::string& folder, const std::string& path, bool force) {
    if (folder.empty()) return out_.Open(path);
    per_table_ = true;
    return folder_.Prepare(folder, force);
  }

  Status BeginTable(const ExportTable& table) override {
    // The table is kept by pointer, so it must outlive every WriteRow call until the next
    // BeginTable.
    table_ = &table;
    prefix_.clear();
    if (per_table_) return folder_.OpenTableFile(table.name, ".jsonl", out_);
    prefix_ = "{\"table\":";
    AppendJsonString(prefix_, table.name);
    prefix_ += ",\"row\":";
    return Status::Ok();
  }

  Status WriteRow(std::span<const ExportValue> values) override {
    std::string& o = out_.buffer();
    o += prefix_;
    o.push_back('{');
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i) o.push_back(',');
      // Values are paired with columns by position, so they must come in the table's column order
      // and number no more than its columns.
      AppendJsonString(o, table_->columns[i].name);
      o.push_back(':');
      AppendJsonValue(o, table_->columns[i], values[i]);
    }
    // The second brace closes the object that the prefix opened in single-file mode.
    o += per_table_ ? "}\n" : "}}\n";
    out_.MaybeFlush();
    return Status::Ok();
  }

  // Into a folder each table's file is complete at its end; into one file, at Finish.
  Status EndTable() override { return per_table_ ? out_.Close() : Status::Ok(); }
  Status Finish() override { return out_.Close(); }
  // A folder export: schema.sql beside the tables' files.
  Status WriteSchema(const SchemaObjects& objects) override {
    return per_table_ ? WriteSchemaFile(folder_, objects) : Status::Ok();
  }

 private:
  FolderOutput folder_;
  TextOutput out_;
  bool per_table_ = false;
  const ExportTable* table_ = nullptr;
  std::string prefix_;
};

void AppendHexString(std::string& out, const std::string& bytes, const std::string& marker) {
  std::string hex;
  AppendHex(hex, BytesOf(bytes));
  AppendJsonString(out, hex + marker);
}

}  // namespace

void AppendJsonString(std::string& out, const std::string& text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out.push_back('"');
  for (char ch : text) {
    const auto u = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (u < 0x20 || u == 0x7F) {
          out += "\\u00";
          out.push_back(kDigits[u >> 4]);
          out.push_back(kDigits[u & 15]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

void AppendJsonValue(std::string& out, const ExportColumn& column, const ExportValue& v) {
  switch (v.kind) {
    case ValueKind::Null:
      // A damaged column: its marker as a string, never null.
      if (v.marker.empty()) out += "null";
      else AppendJsonString(out, v.marker);
      return;
    case ValueKind::Integer:
      if (v.integer > -kLargestExactInteger && v.integer < kLargestExactInteger) {
        out += std::to_string(v.integer);
      } else {
        out += "\"" + std::to_string(v.integer) + "\"";
      }
      return;
    case ValueKind::Real:
      // Infinity and NaN are not JSON numbers, so their to_chars text is quoted.
      if (std::isfinite(v.real)) out += RealText(v.real, IsSqlType(column.xtype, SqlType::Real));
      else AppendJsonString(out, RealText(v.real, false));
      return;
    case ValueKind::Decimal:
    case ValueKind::Text: AppendJsonString(out, v.text + v.marker); return;
    case ValueKind::Binary: AppendHexString(out, v.text, v.marker); return;
  }
}

Result<std::unique_ptr<TableWriter>> OpenJsonlFolderWriter(const std::string& folder, bool force) {
  auto w = std::make_unique<JsonlWriter>();
  // The folder writer passes an empty path and the file writer an empty folder; Open tells the two
  // apart only by whether folder is empty.
  if (Status opened = w->Open(folder, {}, force); !opened) return opened.error();
  return std::unique_ptr<TableWriter>(std::move(w));
}

Result<std::unique_ptr<TableWriter>> OpenJsonlFileWriter(const std::string& path) {
  auto w = std::make_unique<JsonlWriter>();
  if (Status opened = w->Open({}, path, false); !opened) return opened.error();
  return std::unique_ptr<TableWriter>(std::move(w));
}

}  // namespace mdfs
