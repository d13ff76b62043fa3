/*
 * Writes the export as a T-SQL script. Open writes the byte-order mark and the SET NOCOUNT batch.
 * BeginTable writes the CREATE TABLE and keeps the table's INSERT column list, WriteRow groups
 * rows into INSERT statements, and EndTable ends the open statement and turns identity insert off.
 * The table state is per table (table_, name_, column_list_, rows_in_insert_, identity_), so
 * EndTable must come before the next BeginTable, which resets the row count without ending the
 * statement. Finish closes the TextOutput and reports any write failure.
 */
#include "export/tsql_writer.h"

#include "export/schema_ddl.h"

#include <cmath>

#include "core/text_codec.h"
#include "export/text_output.h"

namespace mdfs {

namespace {

// SQL Server's VALUES list takes at most 1000 rows, so longer tables are split into several INSERT
// statements.
constexpr std::size_t kRowsPerInsert = 1000;

// An empty string counts as ASCII.
bool IsAscii(const std::string& s) {
  for (char ch : s)
    if (static_cast<unsigned char>(ch) >= 0x80) return false;
  return true;
}

// Values written as N'...' literals: the Unicode text types and xml.
bool IsUnicodeColumn(std::int32_t xtype) {
  const SqlTypeInfo* type = SqlTypeOf(xtype);
  return type && (type->form == SqlForm::UnicodeText || type->form == SqlForm::Xml);
}

// Example: "a\nb" with national gives N'a' + NCHAR(10) + N'b'; "\rx" gives NCHAR(13) + N'x'; an
// empty text gives '' or N''.
void AppendStringLiteral(std::string& out, const std::string& text, bool national) {
  const char* open = national ? "N'" : "'";
  bool in_literal = false;
  bool any = false;
  for (char ch : text) {
    const auto u = static_cast<unsigned char>(ch);
    // Only single bytes below 0x20 leave the literal; bytes of 0x80 and above stay in it as they
    // are, so multi-byte UTF-8 sequences are never split into NCHAR calls.
    if (u < 0x20 && ch != '\t') {
      if (in_literal) {
        out.push_back('\'');
        in_literal = false;
      }
      if (any) out += " + ";
      out += "NCHAR(" + std::to_string(u) + ")";
      any = true;
      continue;
    }
    if (!in_literal) {
      if (any) out += " + ";
      out += open;
      in_literal = true;
      any = true;
    }
    if (ch == '\'') out.push_back('\'');
    out.push_back(ch);
  }
  if (in_literal) out.push_back('\'');
  // Without this, a text that is empty would write nothing and leave a gap in the VALUES list.
  if (!any) {
    out += open;
    out.push_back('\'');
  }
}

class TsqlWriter : public TableWriter {
 public:
  Status Open(const std::string& path) {
    if (Status opened = out_.Open(path); !opened) return opened;
    // The UTF-8 byte-order mark comes before any text, so non-ASCII text in the script is read as
    // UTF-8.
    out_.Write("\xEF\xBB\xBF");
    out_.Write("SET NOCOUNT ON;\nGO\n");
    return Status::Ok();
  }

  Status BeginTable(const ExportTable& table) override {
    // WriteRow reads the columns through this pointer, so the caller's table must stay alive until
    // EndTable.
    table_ = &table;
    rows_in_insert_ = 0;
    identity_ = false;
    name_ = BracketedName(table.name);
    std::string& o = out_.buffer();
    o += "\n";
    for (const ExportColumn& c : table.columns)
      if (IsSqlType(c.xtype, SqlType::Timestamp))
        o += "-- " + SafeComment(c.name) + " was timestamp (rowversion): created as binary(8) to keep its values\n";
    o += "CREATE TABLE " + name_ + " (\n";
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
      const ExportColumn& c = table.columns[i];
      const bool timestamp = IsSqlType(c.xtype, SqlType::Timestamp);
      o += "  " + BracketedName(c.name) + " " + (timestamp ? std::string("binary(8)") : SqlServerTypeName(c));
      if (c.identity) {
        identity_ = true;
        o += " IDENTITY(" + std::to_string(c.identity_seed) + "," + std::to_string(c.identity_increment) + ")";
      }
      o += c.nullable ? " NULL" : " NOT NULL";
      // Every column but the last is followed by a comma.
      o += i + 1 < table.columns.size() ? ",\n" : "\n";
    }
    o += ");\nGO\n";
    // Identity columns take inserted values only while IDENTITY_INSERT is on, and only one table
    // per session may have it on; EndTable turns it off.
    if (identity_) o += "SET IDENTITY_INSERT " + name_ + " ON;\nGO\n";
    // The list is built once per table and repeated at the head of each INSERT statement.
    column_list_ = "INSERT INTO " + name_ + " (";
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
      if (i) column_list_ += ", ";
      column_list_ += BracketedName(table.columns[i].name);
    }
    column_list_ += ") VALUES\n";
    out_.MaybeFlush();
    return Status::Ok();
  }

  Status WriteRow(std::span<const ExportValue> values) override {
    // A table without columns gets no INSERT, since a row of no values is not valid T-SQL.
    if (table_->columns.empty()) return Status::Ok();
    std::string& o = out_.buffer();
    if (rows_in_insert_ == 0) {
      o += column_list_;
    } else {
      o += ",\n";
    }
    o.push_back('(');
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i) o += ", ";
      AppendTsqlLiteral(o, table_->columns[i], values[i]);
    }
    o.push_back(')');
    // Example: 2500 rows give INSERTs of 1000, 1000 and 500 rows; the last one is ended by
    // EndTable.
    if (++rows_in_insert_ == kRowsPerInsert) CloseInsert();
    out_.MaybeFlush();
    return Status::Ok();
  }

  Status EndTable() override {
    CloseInsert();
    if (identity_) out_.buffer() += "SET IDENTITY_INSERT " + name_ + " OFF;\nGO\n";
    identity_ = false;
    return Status::Ok();
  }

  // Keys and indexes after the rows, foreign keys after every table, modules last.
  Status WriteSchema(const SchemaObjects& objects) override {
    const std::string script = SchemaScript(objects);
    if (!script.empty()) out_.buffer() += "\n-- Schema objects, created after the rows:\n" + script;
    return Status::Ok();
  }

  // The script is written through one buffer: a write that failed on the way (a full
  // disk) is reported here, and the script is then not kept.
  Status Finish() override { return out_.Close(); }

 private:
  void CloseInsert() {
    // With no row since the last ";", nothing is written: an empty table, or one whose rows ended
    // exactly at a multiple of 1000, leaves no stray terminator.
    if (rows_in_insert_ == 0) return;
    out_.buffer() += ";\nGO\n";
    rows_in_insert_ = 0;
  }
  // A name inside a comment line: line breaks would end the comment.
  static std::string SafeComment(const std::string& name) {
    std::string s = BracketedName(name);
    for (char& ch : s)
      if (ch == '\n' || ch == '\r') ch = ' ';
    return s;
  }

  TextOutput out_;
  const ExportTable* table_ = nullptr;
  std::string name_;
  std::string column_list_;
  std::size_t rows_in_insert_ = 0;
  bool identity_ = false;
};

}  // namespace

// Example: Order]s gives [Order]]s].
std::string BracketedName(const std::string& name) {
  std::string out = "[";
  for (char ch : name) {
    if (ch == ']') out.push_back(']');
    out.push_back(ch);
  }
  out.push_back(']');
  return out;
}

void AppendTsqlLiteral(std::string& out, const ExportColumn& c, const ExportValue& v) {
  if (!v.marker.empty() && v.kind != ValueKind::Text) {
    // The marker cannot be part of the value: it goes into a comment beside it.
    ExportValue bare = v;
    bare.marker.clear();
    AppendTsqlLiteral(out, c, bare);
    out += " /* " + v.marker + " */";
    return;
  }
  switch (v.kind) {
    case ValueKind::Null:
      out += "NULL";
      return;
    case ValueKind::Integer:
      out += std::to_string(v.integer);
      return;
    case ValueKind::Real:
      if (!std::isfinite(v.real)) {
        out += "NULL";  // SQL Server holds no infinities or NaNs; only damage makes them
        return;
      }
      // The flag is set for real columns, as opposed to float.
      out += RealText(v.real, IsSqlType(c.xtype, SqlType::Real));
      return;
    case ValueKind::Decimal:
      out += v.text;
      return;
    case ValueKind::Binary:
      AppendHex(out, BytesOf(v.text));
      return;
    case ValueKind::Text:
      // A text value in a binary column carries the marker inside the literal, cast so the column
      // accepts it.
      if (KindOfColumn(c) == ValueKind::Binary) {
        // The row decoder's marker for a value it could not read whole, in a binary column.
        out += "CAST(";
        AppendStringLiteral(out, v.text + v.marker, false);
        out += " AS varbinary(max))";
        return;
      }
      // N'...' is used when the column is Unicode text or xml, or when the text with its marker
      // holds any byte of 0x80 or above.
      AppendStringLiteral(out, v.text + v.marker, IsUnicodeColumn(c.xtype) || !IsAscii(v.text + v.marker));
      return;
  }
}

// On failure, the reason from opening the file is returned and no writer is handed back.
Result<std::unique_ptr<TableWriter>> OpenTsqlWriter(const std::string& path) {
  auto w = std::make_unique<TsqlWriter>();
  if (Status opened = w->Open(path); !opened) return opened.error();
  return std::unique_ptr<TableWriter>(std::move(w));
}

}  // namespace mdfs
