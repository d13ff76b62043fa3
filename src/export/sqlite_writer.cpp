#include "export/sqlite_writer.h"

#include "catalog/sql_type.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "core/output_file.h"
#include "export/schema_ddl.h"

namespace mdfs {

namespace {

std::string Quoted(const std::string& name) {
  std::string out = "\"";
  for (char ch : name) {
    if (ch == '"') out.push_back('"');
    out.push_back(ch);
  }
  out.push_back('"');
  return out;
}

std::string AsciiLower(std::string s) {
  for (char& ch : s)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return s;
}

// A name SQLite accepts and no earlier name of the same set clashes with.
std::string UniqueName(std::string name, std::set<std::string>& taken, bool table) {
  if (table && AsciiLower(name).rfind("sqlite_", 0) == 0) name.insert(0, "_");
  std::string candidate = name;
  for (int n = 2; !taken.insert(AsciiLower(candidate)).second; ++n) candidate = name + "_" + std::to_string(n);
  return candidate;
}

// The SQLite literal of a default whose text is a plain number or string
// ("((0))", "('USA')", "(N'x')"); empty for an expression (getdate(), ...).
std::string LiteralDefault(std::string text) {
  while (text.size() >= 2 && text.front() == '(' && text.back() == ')') text = text.substr(1, text.size() - 2);
  if (text.size() >= 3 && (text[0] == 'N' || text[0] == 'n') && text[1] == '\'') text.erase(0, 1);
  if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') {
    for (std::size_t i = 1; i + 1 < text.size(); ++i)
      if (text[i] == '\'' && text[++i] != '\'') return {};  // two strings, not one
    return text;
  }
  std::size_t i = text[0] == '-' || text[0] == '+' ? 1 : 0;
  bool digits = false, point = false;
  for (; i < text.size(); ++i) {
    if (text[i] >= '0' && text[i] <= '9') digits = true;
    else if (text[i] == '.' && !point) point = true;
    else return {};
  }
  return digits ? text : std::string();
}

class SqliteWriter : public TableWriter {
 public:
  SqliteWriter(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
  ~SqliteWriter() override {
    if (insert_) sqlite3_finalize(insert_);
    if (batch_) sqlite3_finalize(batch_);
    if (note_) sqlite3_finalize(note_);
    if (db_) sqlite3_close(db_);
  }

  Status BeginTable(const ExportTable& table) override {
    const std::string name = UniqueName(table.name, table_names_, true);
    table_name_ = name;
    columns_.clear();
    std::set<std::string> column_names;
    std::string create = "CREATE TABLE " + Quoted(name) + " (";
    std::string insert = "INSERT INTO " + Quoted(name) + " VALUES (";
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
      const ExportColumn& c = table.columns[i];
      if (i) {
        create += ", ";
        insert += ", ";
      }
      columns_.push_back(UniqueName(c.name, column_names, false));
      create += Quoted(columns_.back()) + " " + SqliteDeclaredType(c);
      insert += "?";
      // A literal default is declared with its column; it never refuses a row.
      if (const SchemaObject* d = Find(SchemaKind::Default, table.name, c.name)) {
        const std::string literal = d->damage.empty() ? LiteralDefault(d->text) : std::string();
        if (!literal.empty()) create += " DEFAULT " + literal;
      }
    }
    // Foreign keys are declared with the table: SQLite checks them only when asked
    // (PRAGMA foreign_keys), so rows of any order and any damage still go in.
    if (planned_)
      for (const SchemaObject& o : planned_->objects) {
        if (o.kind != SchemaKind::ForeignKey || o.parent != table.name || !o.damage.empty() || table.columns.empty())
          continue;
        // A column renamed here (names SQLite takes as equal) would make SQLite refuse
        // the table: such a key stays in _schema only.
        bool named = true;
        for (const KeyColumn& k : o.columns) named &= std::find(columns_.begin(), columns_.end(), k.name) != columns_.end();
        if (!named) continue;
        std::string cols, refs;
        for (const KeyColumn& k : o.columns) cols += (cols.empty() ? "" : ", ") + Quoted(k.name);
        for (const std::string& r : o.referenced_columns) refs += (refs.empty() ? "" : ", ") + Quoted(r);
        create += ", CONSTRAINT " + Quoted(o.name) + " FOREIGN KEY (" + cols + ") REFERENCES " + Quoted(o.referenced) +
                  " (" + refs + ")";
      }
    create += ")";
    exported_[table.name] = name;
    insert += ")";
    if (table.columns.empty()) insert = "INSERT INTO " + Quoted(name) + " DEFAULT VALUES";
    if (Status s = Exec(create); !s) return s;
    if (Status s = Exec("BEGIN"); !s) return s;
    if (sqlite3_prepare_v2(db_, insert.c_str(), static_cast<int>(insert.size()), &insert_, nullptr) != SQLITE_OK)
      return Fail();
    // The INSERT of a batch: as many rows as SQLite's limit on parameters allows, at
    // most kBatchRows. Without it (too few rows fit, or SQLite refuses it) every row
    // goes in alone.
    const auto columns = static_cast<int>(table.columns.size());
    batch_rows_ = columns == 0 ? 0 : std::min(kBatchRows, sqlite3_limit(db_, SQLITE_LIMIT_VARIABLE_NUMBER, -1) / columns);
    if (batch_rows_ < 2) {
      batch_rows_ = 0;
      return Status::Ok();
    }
    std::string one_row = "(";
    for (int i = 0; i < columns; ++i) one_row += i ? ", ?" : "?";
    one_row += ")";
    std::string batch = "INSERT INTO " + Quoted(name) + " VALUES ";
    for (int r = 0; r < batch_rows_; ++r) batch += (r ? ", " : "") + one_row;
    if (sqlite3_prepare_v2(db_, batch.c_str(), static_cast<int>(batch.size()), &batch_, nullptr) != SQLITE_OK) {
      sqlite3_finalize(batch_);
      batch_ = nullptr;
      batch_rows_ = 0;
      return Status::Ok();
    }
    held_.resize(static_cast<std::size_t>(batch_rows_) * table.columns.size());
    held_rows_ = 0;
    return Status::Ok();
  }

  // Whole rows of modest size are held and inserted kBatchRows at a time through one
  // INSERT: SQLite's work per statement (opening the table, the statement's own
  // journal, its end) is then shared by them, a good part of the time per row. A row
  // with a value not whole goes in alone, after the rows held before it, so its rowid
  // is known for its notes; so does a large one, so memory stays that of a few rows.
  Status WriteRow(std::span<const ExportValue> values) override {
    if (batch_ && values.size() * static_cast<std::size_t>(batch_rows_) == held_.size() && Batchable(values)) {
      std::copy(values.begin(), values.end(), held_.begin() + static_cast<std::ptrdiff_t>(held_rows_ * values.size()));
      if (++held_rows_ < static_cast<std::size_t>(batch_rows_)) return Status::Ok();
      held_rows_ = 0;
      for (std::size_t i = 0; i < held_.size(); ++i)
        if (Bind(batch_, static_cast<int>(i) + 1, held_[i]) != SQLITE_OK) return Fail();
      const int rc = sqlite3_step(batch_);
      sqlite3_reset(batch_);
      return rc == SQLITE_DONE ? Status::Ok() : Fail();
    }
    if (Status s = InsertHeldRows(); !s) return s;
    for (std::size_t i = 0; i < values.size(); ++i)
      if (Bind(insert_, static_cast<int>(i) + 1, values[i]) != SQLITE_OK) return Fail();
    const int rc = sqlite3_step(insert_);
    sqlite3_reset(insert_);
    if (rc != SQLITE_DONE) return Fail();
    // The row's rowid, taken only when a value of it is not whole and before the
    // first note (inserting a note changes the last rowid).
    sqlite3_int64 row = -1;
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (values[i].marker.empty()) continue;
      if (row < 0) row = sqlite3_last_insert_rowid(db_);
      if (Status s = NotePartialValue(row, i < columns_.size() ? columns_[i] : std::string(), values[i].marker); !s)
        return s;
    }
    return Status::Ok();
  }

  // The rows held go in first; the rows in are kept even when some could not go in.
  Status EndTable() override {
    const Status held = InsertHeldRows();
    if (insert_) {
      sqlite3_finalize(insert_);
      insert_ = nullptr;
    }
    if (batch_) {
      sqlite3_finalize(batch_);
      batch_ = nullptr;
    }
    if (sqlite3_get_autocommit(db_)) return held;
    if (Status s = Exec("COMMIT"); !s) return s;
    ++tables_committed_;
    return held;
  }

  void PlanSchema(const SchemaObjects& objects) override { planned_ = &objects; }

  // Primary keys and unique constraints become unique indexes, other indexes plain
  // ones, made once the rows are in: a key the rows break (damage, rows of an old
  // version) leaves its index out, named in schema_lacking, and keeps the rows.
  // Every object's T-SQL goes into the table _schema (kind, name, parent, definition).
  Status WriteSchema(const SchemaObjects& objects) override {
    if (objects.objects.empty() || !db_) return Status::Ok();
    if (Status s = EndTable(); !s) return s;
    if (Status s = Exec("BEGIN"); !s) return s;
    for (const SchemaObject& o : objects.objects) {
      const bool key = o.kind == SchemaKind::PrimaryKey || o.kind == SchemaKind::UniqueConstraint;
      if ((!key && o.kind != SchemaKind::Index) || !o.damage.empty()) continue;
      const auto table = exported_.find(o.parent);
      if (table == exported_.end()) continue;
      std::string cols;
      for (const KeyColumn& k : o.columns) cols += (cols.empty() ? "" : ", ") + Quoted(k.name) + (k.descending ? " DESC" : "");
      const std::string index = UniqueName(o.name, table_names_, true);
      const std::string sql = std::string("CREATE ") + (key || o.unique ? "UNIQUE " : "") + "INDEX " + Quoted(index) +
                              " ON " + Quoted(table->second) + " (" + cols + ")";
      char* message = nullptr;
      if (sqlite3_exec(db_, ("SAVEPOINT one; " + sql + "; RELEASE one").c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        schema_lacking_.push_back(std::string(SchemaKindText(o.kind)) + " " + o.name + ": " +
                                  (message ? message : sqlite3_errmsg(db_)));
        sqlite3_free(message);
        sqlite3_exec(db_, "ROLLBACK TO one; RELEASE one", nullptr, nullptr, nullptr);
      }
    }
    const std::string schema = UniqueName("_schema", table_names_, true);
    if (Status s = Exec("CREATE TABLE " + Quoted(schema) + " (kind TEXT, name TEXT, parent TEXT, definition TEXT)"); !s)
      return s;
    const std::string insert = "INSERT INTO " + Quoted(schema) + " VALUES (?, ?, ?, ?)";
    sqlite3_stmt* put = nullptr;
    if (sqlite3_prepare_v2(db_, insert.c_str(), static_cast<int>(insert.size()), &put, nullptr) != SQLITE_OK) return Fail();
    Status written = Status::Ok();
    for (const SchemaListing& o : ListSchemaObjects(objects)) {
      sqlite3_bind_text(put, 1, o.kind.data(), static_cast<int>(o.kind.size()), SQLITE_STATIC);
      sqlite3_bind_text(put, 2, o.name.data(), static_cast<int>(o.name.size()), SQLITE_STATIC);
      if (o.parent.empty()) sqlite3_bind_null(put, 3);
      else sqlite3_bind_text(put, 3, o.parent.data(), static_cast<int>(o.parent.size()), SQLITE_STATIC);
      sqlite3_bind_text(put, 4, o.definition.data(), static_cast<int>(o.definition.size()), SQLITE_STATIC);
      const int rc = sqlite3_step(put);
      sqlite3_reset(put);
      if (rc != SQLITE_DONE) {
        written = Fail();
        break;
      }
    }
    sqlite3_finalize(put);
    if (!written) return written;
    return Exec("COMMIT");
  }

  // Closes the database and gives it its name: until then it is "<name>.incomplete".
  // A database that holds no table is of no use and is not kept: after a failure,
  // Finish fails with the last one; with no table at all there is nothing to keep.
  Status Finish() override {
    Status ended = db_ ? EndTable() : Status::Ok();
    if (note_) {
      sqlite3_finalize(note_);
      note_ = nullptr;
    }
    Status closed = Status::Ok();
    if (db_ && sqlite3_close(db_) != SQLITE_OK) closed = Fail();
    db_ = nullptr;
    if (ended && closed && tables_committed_ > 0) return CommitOutput(IncompletePath(path_), path_);
    std::remove(IncompletePath(path_).c_str());
    std::remove((IncompletePath(path_) + "-journal").c_str());
    if (!ended) return ended;
    if (!closed) return closed;
    return last_failure_.empty() ? Status::Ok() : Status(Error{last_failure_});
  }

  // Every value not whole gets a row in the table of partial values (made at the
  // first), naming its table, its row (rowid) and column and the rows verb's marker:
  // a BLOB or NULL cannot carry the marker itself.
  Status NotePartialValue(sqlite3_int64 row, const std::string& column, const std::string& marker) {
    if (!note_) {
      const std::string notes = UniqueName(kPartialValuesTable, table_names_, true);
      if (Status s = Exec("CREATE TABLE " + Quoted(notes) + " (table_name TEXT, row_id INTEGER, column_name TEXT, marker TEXT)");
          !s)
        return s;
      const std::string insert = "INSERT INTO " + Quoted(notes) + " VALUES (?, ?, ?, ?)";
      if (sqlite3_prepare_v2(db_, insert.c_str(), static_cast<int>(insert.size()), &note_, nullptr) != SQLITE_OK)
        return Fail();
    }
    sqlite3_bind_text(note_, 1, table_name_.data(), static_cast<int>(table_name_.size()), SQLITE_STATIC);
    sqlite3_bind_int64(note_, 2, row);
    sqlite3_bind_text(note_, 3, column.data(), static_cast<int>(column.size()), SQLITE_STATIC);
    sqlite3_bind_text(note_, 4, marker.data(), static_cast<int>(marker.size()), SQLITE_STATIC);
    const int rc = sqlite3_step(note_);
    sqlite3_reset(note_);
    return rc == SQLITE_DONE ? Status::Ok() : Fail();
  }

 private:
  static constexpr int kBatchRows = 16;
  static constexpr std::size_t kBatchRowBytes = 16 * 1024;

  static bool Batchable(std::span<const ExportValue> values) {
    std::size_t bytes = 0;
    for (const ExportValue& v : values) {
      if (!v.marker.empty()) return false;
      bytes += v.text.size();
    }
    return bytes <= kBatchRowBytes;
  }

  // Binds a value as it is stored: text (with its marker behind), a BLOB (the bytes
  // found), an integer, a double or NULL.
  static int Bind(sqlite3_stmt* statement, int at, const ExportValue& v) {
    switch (v.kind) {
      case ValueKind::Null: return sqlite3_bind_null(statement, at);
      case ValueKind::Integer: return sqlite3_bind_int64(statement, at, v.integer);
      case ValueKind::Real: return sqlite3_bind_double(statement, at, v.real);
      case ValueKind::Decimal:
      case ValueKind::Text:
        if (v.marker.empty())
          return sqlite3_bind_text(statement, at, v.text.data(), static_cast<int>(v.text.size()), SQLITE_STATIC);
        return sqlite3_bind_text(statement, at, (v.text + v.marker).c_str(), static_cast<int>(v.text.size() + v.marker.size()),
                                 SQLITE_TRANSIENT);
      case ValueKind::Binary:
        // A zero-length blob stays a blob (binding no bytes would give NULL).
        return v.text.empty()
                   ? sqlite3_bind_zeroblob(statement, at, 0)
                   : sqlite3_bind_blob(statement, at, v.text.data(), static_cast<int>(v.text.size()), SQLITE_STATIC);
    }
    return SQLITE_MISUSE;
  }

  // The rows held for a batch not yet full, one by one in their order.
  Status InsertHeldRows() {
    const std::size_t rows = held_rows_;
    held_rows_ = 0;
    if (rows == 0) return Status::Ok();
    const std::size_t columns = held_.size() / static_cast<std::size_t>(batch_rows_);
    for (std::size_t r = 0; r < rows; ++r) {
      for (std::size_t i = 0; i < columns; ++i)
        if (Bind(insert_, static_cast<int>(i) + 1, held_[r * columns + i]) != SQLITE_OK) return Fail();
      const int rc = sqlite3_step(insert_);
      sqlite3_reset(insert_);
      if (rc != SQLITE_DONE) return Fail();
    }
    return Status::Ok();
  }

  const SchemaObject* Find(SchemaKind kind, const std::string& parent, const std::string& column) const {
    if (!planned_) return nullptr;
    for (const SchemaObject& o : planned_->objects)
      if (o.kind == kind && o.parent == parent && o.column == column) return &o;
    return nullptr;
  }

  Status Exec(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return Status::Ok();
    const std::string what = message ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    return Fail(what);
  }
  // The file, what SQLite says and the system's reason behind it; kept as the last
  // failure, which Finish reports when it has no table to keep.
  Status Fail(std::string what = {}) {
    last_failure_ = IncompletePath(path_) + ": " + (what.empty() ? sqlite3_errmsg(db_) : what);
    if (const int reason = sqlite3_system_errno(db_); reason != 0)
      last_failure_ += std::string(" (") + std::strerror(reason) + ")";
    return Error{last_failure_};
  }

  sqlite3* db_;
  std::string path_;  // the final name
  int tables_committed_ = 0;
  std::string last_failure_;
  sqlite3_stmt* insert_ = nullptr;  // the INSERT of one row of the table being written
  sqlite3_stmt* batch_ = nullptr;   // of batch_rows_ rows; none when too few fit in one
  int batch_rows_ = 0;
  std::vector<ExportValue> held_;   // rows held for batch_, row after row
  std::size_t held_rows_ = 0;
  sqlite3_stmt* note_ = nullptr;  // inserts into the table of partial values, once made
  std::set<std::string> table_names_;
  const SchemaObjects* planned_ = nullptr;          // told before the first table
  std::map<std::string, std::string> exported_;     // table name -> its name in the database
  std::string table_name_;            // the table being written, as named in the database
  std::vector<std::string> columns_;  // its column names, as named in the database
};

}  // namespace

std::string SqliteDeclaredType(const ExportColumn& c) {
  auto sized = [&](const char* base) {
    return c.length < 0 ? std::string(base) : std::string(base) + "(" + std::to_string(c.length) + ")";
  };
  auto nsized = [&](const char* base) {
    return c.length < 0 ? std::string(base) : std::string(base) + "(" + std::to_string(c.length / 2) + ")";
  };
  const std::string ps = "(" + std::to_string(c.precision) + "," + std::to_string(c.scale) + ")";
  const SqlTypeInfo* type = SqlTypeOf(c.xtype);
  if (!type) return "BLOB";
  switch (type->type) {
    case SqlType::TinyInt: return "TINYINT";
    case SqlType::SmallInt: return "SMALLINT";
    case SqlType::Int: return "INT";
    case SqlType::BigInt: return "BIGINT";
    case SqlType::Bit: return "BIT";
    case SqlType::Real: return "REAL";
    case SqlType::Float: return "FLOAT";
    case SqlType::Decimal: return "DECIMAL_TEXT" + ps;
    case SqlType::Numeric: return "NUMERIC_TEXT" + ps;
    case SqlType::Money: return "MONEY_TEXT";
    case SqlType::SmallMoney: return "SMALLMONEY_TEXT";
    case SqlType::Char: return sized("CHAR");
    case SqlType::VarChar: return sized("VARCHAR");
    case SqlType::Text: return "TEXT";
    case SqlType::NChar: return nsized("NCHAR");
    case SqlType::NVarChar: return nsized("NVARCHAR");
    case SqlType::NText: return "NTEXT";
    case SqlType::Xml: return "XML_TEXT";
    case SqlType::Binary: return sized("BINARY");
    case SqlType::VarBinary: return sized("VARBINARY");
    case SqlType::Image: return "IMAGE";
    case SqlType::Timestamp: return "ROWVERSION";
    case SqlType::Clr: return c.user_type == kHierarchyIdUserType ? "HIERARCHYID" : "BLOB";
    case SqlType::UniqueIdentifier: return "UNIQUEIDENTIFIER";
    case SqlType::Date: return "DATE";
    case SqlType::Time: return "TIME";
    case SqlType::DateTime2: return "DATETIME2";
    case SqlType::DateTimeOffset: return "DATETIMEOFFSET";
    case SqlType::SmallDateTime: return "SMALLDATETIME";
    case SqlType::DateTime: return "DATETIME";
    case SqlType::SqlVariant: return "BLOB";
  }
  return "BLOB";
}

Result<std::unique_ptr<TableWriter>> OpenSqliteWriter(const std::string& path) {
  // Written under "<name>.incomplete" (a leftover of an interrupted run replaced)
  // and renamed at the end: a killed export leaves no database under its name.
  const std::string incomplete = IncompletePath(path);
  std::remove(incomplete.c_str());
  std::remove((incomplete + "-journal").c_str());
  // SQLite's count of the memory it holds takes a lock at every allocation, and
  // nothing here reads it. Only possible before SQLite's first use in the process;
  // later calls change nothing and are harmless.
  static const bool memory_count_off = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
  (void)memory_count_off;
  sqlite3* db = nullptr;
  // The connection is used by one thread only: no locking of its own on every call.
  const int rc = sqlite3_open_v2(incomplete.c_str(), &db,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
  if (rc != SQLITE_OK) {
    Error failed{path + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc))};
    sqlite3_close(db);
    return failed;
  }
  // One transaction per table with its rollback journal, so a failed table (a full
  // disk) leaves the tables before it whole; no flush to the disk at every table
  // (the file is flushed once, when it is complete and renamed), and a cache large
  // enough that inserting a table rewrites no page twice.
  // Pages of 64 KiB, set while the file is still empty: a sixteenth of the pages to
  // fill, link and write of the default size for the same rows.
  sqlite3_exec(db, "PRAGMA page_size=65536; PRAGMA synchronous=OFF; PRAGMA cache_size=-16384", nullptr, nullptr,
               nullptr);
  return std::unique_ptr<TableWriter>(std::make_unique<SqliteWriter>(db, path));
}

}  // namespace mdfs
