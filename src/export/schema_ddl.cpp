/*
 * Turns recovered schema objects into T-SQL. Statement builds each object's command, and ObjectDdl
 * wraps it in notes for encrypted, damaged or doubtful objects. InCreationOrder groups objects by
 * kind, from keys through indexes, checks, defaults, foreign keys and modules to triggers. Within
 * the module group, it places each module after the modules its text names. ListSchemaObjects and
 * SchemaScript both walk that order, and the script ends each statement with GO.
 */
#include "export/schema_ddl.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>

#include "export/tsql_writer.h"

namespace mdfs {

namespace {

// Foreign keys come after every primary key and unique constraint, so the columns they reference
// are already keyed; a kind not listed here goes last.
int Stage(const SchemaObject& o) {
  switch (o.kind) {
    case SchemaKind::PrimaryKey: return 0;
    case SchemaKind::UniqueConstraint: return 1;
    case SchemaKind::Index: return 2;
    case SchemaKind::Check: return 3;
    case SchemaKind::Default: return 3;
    case SchemaKind::ComputedColumn: return 3;
    case SchemaKind::ForeignKey: return 4;
    case SchemaKind::View:
    case SchemaKind::ScalarFunction:
    case SchemaKind::InlineFunction:
    case SchemaKind::TableFunction:
    case SchemaKind::Procedure: return 5;
    case SchemaKind::Trigger: return 6;
  }
  return 7;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Bytes from 0x80 up count as word characters, so a non-ASCII UTF-8 name is never split inside a
// multibyte character.
bool IsWordChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '@' || c == '#' || c == '$' ||
         (static_cast<unsigned char>(c) & 0x80);
}

// True when text names name as a whole word (case aside).
bool Names(const std::string& lower_text, const std::string& lower_name) {
  if (lower_name.empty()) return false;
  for (std::size_t at = lower_text.find(lower_name); at != std::string::npos;
       at = lower_text.find(lower_name, at + 1)) {
    // A match needs a non-word character or the text's edge on both sides, so the name artist
    // matches in "from dbo.[artist]" but not in "from artists".
    const bool before = at == 0 || !IsWordChar(lower_text[at - 1]);
    const std::size_t end = at + lower_name.size();
    const bool after = end >= lower_text.size() || !IsWordChar(lower_text[end]);
    if (before && after) return true;
  }
  return false;
}

// Keys and indexes give each column ASC or DESC; foreign key column lists carry no order.
std::string ColumnList(const std::vector<KeyColumn>& columns, bool with_order) {
  std::string out;
  for (const KeyColumn& c : columns) {
    if (!out.empty()) out += ", ";
    out += BracketedName(c.name);
    if (with_order) out += c.descending ? " DESC" : " ASC";
  }
  return out;
}

std::string NameList(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + BracketedName(n);
  return out;
}

// Codes other than 1 to 3 read as NO ACTION; the caller adds the clause only for a nonzero code.
const char* ActionText(int action) {
  switch (action) {
    case 1: return "CASCADE";
    case 2: return "SET NULL";
    case 3: return "SET DEFAULT";
  }
  return "NO ACTION";
}

std::string Statement(const SchemaObject& o) {
  const std::string table = BracketedName(o.parent);
  const std::string constraint = "ALTER TABLE " + table + " ADD CONSTRAINT " + BracketedName(o.name);
  switch (o.kind) {
    case SchemaKind::PrimaryKey:
    case SchemaKind::UniqueConstraint:
      return constraint + (o.kind == SchemaKind::PrimaryKey ? " PRIMARY KEY " : " UNIQUE ") +
             (o.clustered ? "CLUSTERED" : "NONCLUSTERED") + " (" + ColumnList(o.columns, true) + ");";
    case SchemaKind::Index: {
      std::string s = std::string("CREATE ") + (o.unique ? "UNIQUE " : "") + (o.clustered ? "CLUSTERED" : "NONCLUSTERED") +
                      " INDEX " + BracketedName(o.name) + " ON " + table + " (" + ColumnList(o.columns, true) + ")";
      if (!o.included.empty()) s += " INCLUDE (" + NameList(o.included) + ")";
      return s + ";";
    }
    case SchemaKind::ForeignKey: {
      // A disabled key is added without checking the rows (they may break it) and
      // then switched off, as the server keeps it.
      std::string s = "ALTER TABLE " + table + (o.disabled ? " WITH NOCHECK" : "") + " ADD CONSTRAINT " +
                      BracketedName(o.name) + " FOREIGN KEY (" + ColumnList(o.columns, false) + ") REFERENCES " +
                      BracketedName(o.referenced) + " (" + NameList(o.referenced_columns) + ")";
      if (o.on_delete) s += std::string(" ON DELETE ") + ActionText(o.on_delete);
      if (o.on_update) s += std::string(" ON UPDATE ") + ActionText(o.on_update);
      if (o.not_for_replication) s += " NOT FOR REPLICATION";
      s += ";";
      if (o.disabled) s += "\nALTER TABLE " + table + " NOCHECK CONSTRAINT " + BracketedName(o.name) + ";";
      return s;
    }
    case SchemaKind::Check: return constraint + " CHECK " + o.text + ";";
    case SchemaKind::Default: return constraint + " DEFAULT " + o.text + " FOR " + BracketedName(o.column) + ";";
    case SchemaKind::ComputedColumn:
      // A persisted computed column is only noted in a comment, because its values are already
      // exported as an ordinary column.
      if (o.stored)
        return "-- " + table + "." + BracketedName(o.column) + " AS " + o.text +
               " PERSISTED: its values are in the table as a data column";
      return "ALTER TABLE " + table + " ADD " + BracketedName(o.column) + " AS " + o.text + ";";
    default: return o.text;
  }
}

// Each line after a newline gets its own "-- ", so a multi-line statement stays wholly commented
// out.
std::string Commented(const std::string& text) {
  std::string out = "-- ";
  for (char c : text) {
    out += c;
    if (c == '\n') out += "-- ";
  }
  return out;
}

}  // namespace

std::vector<const SchemaObject*> InCreationOrder(const SchemaObjects& objects) {
  std::vector<const SchemaObject*> order;
  for (const SchemaObject& o : objects.objects) order.push_back(&o);
  // stable_sort keeps the recovered order within each stage, and modules in a cycle fall back on
  // that order.
  std::stable_sort(order.begin(), order.end(),
                   [](const SchemaObject* a, const SchemaObject* b) { return Stage(*a) < Stage(*b); });
  // Views, functions and procedures: each after the ones its text names.
  const auto first = std::find_if(order.begin(), order.end(), [](const SchemaObject* o) { return Stage(*o) == 5; });
  const auto last = std::find_if(first, order.end(), [](const SchemaObject* o) { return Stage(*o) > 5; });
  std::vector<const SchemaObject*> modules(first, last);
  std::vector<std::string> texts, names;
  for (const SchemaObject* m : modules) {
    texts.push_back(Lower(m->text));
    names.push_back(Lower(m->name));
  }
  std::vector<int> state(modules.size(), 0);  // 0 new, 1 being placed, 2 placed
  std::vector<const SchemaObject*> sorted;
  // This is a depth-first pass: each module first places every other module whose name its text
  // contains as a word, then places itself. State 1 stops the recursion on a cycle, and j != i
  // skips a module that names itself.
  std::function<void(std::size_t)> place = [&](std::size_t i) {
    if (state[i]) return;  // placed, or a cycle (its members keep their order)
    state[i] = 1;
    for (std::size_t j = 0; j < modules.size(); ++j)
      if (j != i && Names(texts[i], names[j])) place(j);
    state[i] = 2;
    sorted.push_back(modules[i]);
  };
  for (std::size_t i = 0; i < modules.size(); ++i) place(i);
  // Each module is pushed exactly once, so sorted fills the module range exactly.
  std::copy(sorted.begin(), sorted.end(), first);
  return order;
}

std::string ObjectDdl(const SchemaObject& o) {
  const std::string what = std::string(SchemaKindText(o.kind)) + " " + BracketedName(o.name) +
                           (o.parent.empty() ? "" : " ON " + BracketedName(o.parent));
  // Encryption is checked first, then damage, which comments out the whole statement, then doubt,
  // which leaves the statement live behind a warning.
  if (o.encrypted) return "-- " + what + ": its text is encrypted in the data file and cannot be given";
  if (!o.damage.empty()) return "-- INCOMPLETE " + what + ": " + o.damage + "\n" + Commented(Statement(o));
  if (!o.doubt.empty()) return "-- UNPROVED " + what + ": " + o.doubt + "\n" + Statement(o);
  return Statement(o);
}

std::vector<SchemaListing> ListSchemaObjects(const SchemaObjects& objects) {
  std::vector<SchemaListing> list;
  for (const SchemaObject* o : InCreationOrder(objects))
    list.push_back({SchemaKindText(o->kind), o->name, o->parent, ObjectDdl(*o)});
  return list;
}

std::string SchemaScript(const SchemaObjects& objects, const std::string& name) {
  std::string out;
  for (const SchemaObject* o : InCreationOrder(objects)) {
    // The filter matches an object's own name or its parent exactly, case included; an empty name
    // keeps every object.
    if (!name.empty() && o->name != name && o->parent != name) continue;
    std::string ddl = ObjectDdl(*o);
    out += ddl;
    // GO must stand on its own line, so a newline is added unless the statement already ends with
    // one.
    if (ddl.empty() || ddl.back() != '\n') out += '\n';
    out += "GO\n";
  }
  return out;
}

}  // namespace mdfs
