#include "catalog/schema_objects.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>

#include "catalog/table_schema.h"
#include "core/convert.h"
#include "core/text_codec.h"

namespace mdfs {

int SystemRows::Column(const std::string& name) const {
  for (std::size_t i = 0; i < columns.size(); ++i)
    if (columns[i] == name) return static_cast<int>(i);
  return -1;
}

std::vector<std::string> SchemaSystemTables(VersionTag version) {
  if (version == VersionTag::SQL2000) return {"sysindexes", "sysreferences", "syscomments"};
  return {"sysidxstats", "sysiscols", "syssingleobjrefs", "sysobjvalues"};
}

const char* SchemaKindText(SchemaKind kind) {
  switch (kind) {
    case SchemaKind::PrimaryKey: return "PRIMARY KEY";
    case SchemaKind::UniqueConstraint: return "UNIQUE";
    case SchemaKind::Index: return "INDEX";
    case SchemaKind::ForeignKey: return "FOREIGN KEY";
    case SchemaKind::Check: return "CHECK";
    case SchemaKind::Default: return "DEFAULT";
    case SchemaKind::ComputedColumn: return "COMPUTED COLUMN";
    case SchemaKind::View: return "VIEW";
    case SchemaKind::ScalarFunction: return "FUNCTION";
    case SchemaKind::InlineFunction: return "INLINE FUNCTION";
    case SchemaKind::TableFunction: return "TABLE FUNCTION";
    case SchemaKind::Procedure: return "PROCEDURE";
    case SchemaKind::Trigger: return "TRIGGER";
  }
  return "";
}

std::string ShortfallOf(const SchemaObject& o) {
  std::string what = o.damage;
  if (!o.doubt.empty()) what += (what.empty() ? "" : "; ") + o.doubt;
  return what.empty() ? what : std::string(SchemaKindText(o.kind)) + " " + o.name + ": " + what;
}

bool IsModule(SchemaKind kind) {
  return kind == SchemaKind::View || kind == SchemaKind::ScalarFunction || kind == SchemaKind::InlineFunction ||
         kind == SchemaKind::TableFunction || kind == SchemaKind::Procedure || kind == SchemaKind::Trigger;
}

namespace {

std::optional<std::int64_t> IntOf(const std::string& text) {
  std::int64_t v = 0;
  const char* end = text.data() + text.size();
  const auto [p, ec] = std::from_chars(text.data(), end, v);
  if (ec != std::errc() || p != end) return std::nullopt;
  return v;
}

// The bytes of a 0x + hex cell; nullopt for NULL, damaged or cut values.
std::optional<std::vector<std::uint8_t>> HexOf(const std::string& text) {
  if (text.size() < 2 || text[0] != '0' || text[1] != 'x' || text.size() % 2 != 0) return std::nullopt;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 2 - 1);
  for (std::size_t i = 2; i < text.size(); i += 2) {
    const int hi = digit(text[i]), lo = digit(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  return out;
}

// One row of a system table read by column name.
class RowView {
 public:
  RowView(const SystemRows& t, const std::vector<std::string>& row, bool in_doubt)
      : t_(t), row_(row), in_doubt_(in_doubt) {}
  // The row was read from a page whose checksum or torn bits fail.
  bool InDoubt() const { return in_doubt_; }
  const std::string& Text(const char* name) const {
    static const std::string kNone = "<NULL>";
    const int i = t_.Column(name);
    return i >= 0 && static_cast<std::size_t>(i) < row_.size() ? row_[static_cast<std::size_t>(i)] : kNone;
  }
  std::optional<std::int64_t> Int(const char* name) const { return IntOf(Text(name)); }
  std::int64_t IntOr0(const char* name) const { return Int(name).value_or(0); }
  std::optional<std::vector<std::uint8_t>> Bytes(const char* name) const { return HexOf(Text(name)); }

 private:
  const SystemRows& t_;
  const std::vector<std::string>& row_;
  bool in_doubt_;
};

template <class F>
void ForRows(const SystemRowsByTable& rows, const std::string& table, F&& f) {
  const auto it = rows.find(table);
  if (it == rows.end()) return;
  const SystemRows& t = it->second;
  for (std::size_t i = 0; i < t.rows.size(); ++i) f(RowView(t, t.rows[i], i < t.in_doubt.size() && t.in_doubt[i]));
}

bool TableDamaged(const SystemRowsByTable& rows, const std::string& table) {
  const auto it = rows.find(table);
  return it == rows.end() || !it->second.read || it->second.damaged;
}

// One object of either catalogue form.
struct ObjectInfo {
  std::string name;
  std::string type;  // trimmed
  std::int32_t parent = 0;
  std::int64_t status = 0;
  std::int32_t intprop = 0;  // 2005 and later: the column of a default or check
};

class Builder {
 public:
  Builder(const Catalog& c, const SystemRowsByTable& rows, const SingleByteDecoder& decode)
      : c_(c), rows_(rows), decode_(decode) {
    if (c.version == VersionTag::SQL2000) {
      for (const ObjectRow& o : c.ObjectList)
        if (o.id)
          objects_[*o.id] = {o.name, Trim(o.xtype), o.parent_obj.value_or(0), o.status.value_or(0), 0};
    } else {
      for (const SchObjRow& s : c.SchObjTable.rows())
        if (s.id) objects_[*s.id] = {s.name, Trim(s.type), s.pid.value_or(0), s.status.value_or(0), s.intprop.value_or(0)};
    }
    for (const ColumnRow& r : c.ColumnCatalog.rows()) columns_[Key(r.id, r.colid)] = &r;
  }

  SchemaObjects Build() {
    if (c_.version == VersionTag::SQL2000) {
      Indexes2000();
      ForeignKeys2000();
      Texts2000();
    } else {
      Indexes2005();
      ForeignKeys2005();
      Texts2005();
    }
    std::stable_sort(out_.objects.begin(), out_.objects.end(), [](const SchemaObject& a, const SchemaObject& b) {
      return std::tie(a.parent_id, a.kind, a.id) < std::tie(b.parent_id, b.kind, b.id);
    });
    for (const SchemaObject& o : out_.objects)
      if (std::string line = ShortfallOf(o); !line.empty()) out_.damaged.push_back(std::move(line));
    // A system table read only in part may have held objects no row names any more.
    // (One the catalogue does not list at all, as in files made by tools that write
    // only the tables' own catalogue, holds nothing to miss.)
    for (const std::string& table : SchemaSystemTables(c_.version))
      if (const auto it = rows_.find(table); it != rows_.end() && it->second.found && TableDamaged(rows_, table)) out_.damaged.push_back("system table " + table + " not read whole: objects it held may be missing");
    return std::move(out_);
  }

 private:
  static std::int64_t Key(std::int64_t id, std::int64_t colid) { return (id << 20) ^ colid; }

  // A user table: type U with a non-negative id.
  bool IsUserTable(std::int32_t id) const {
    const auto it = objects_.find(id);
    return id >= 0 && it != objects_.end() && it->second.type == "U";
  }
  std::string NameOf(std::int32_t id) const {
    const auto it = objects_.find(id);
    return it == objects_.end() ? std::string() : it->second.name;
  }
  // The column's name; empty (and the object marked) when the catalogue lacks it.
  std::string ColumnName(std::int32_t table, std::int64_t colid, SchemaObject& o) const {
    const auto it = columns_.find(Key(table, colid));
    if (it != columns_.end()) return it->second->name;
    Damage(o, "column " + std::to_string(colid) + " of " + NameOf(table) + " not in the catalogue");
    return {};
  }
  std::int64_t StatusOf(std::int32_t id) const {
    const auto it = objects_.find(id);
    return it == objects_.end() ? 0 : it->second.status;
  }
  static std::string HexText(std::int64_t v) {
    static const char* kDigits = "0123456789ABCDEF";
    std::string out;
    for (; v > 0; v >>= 4) out.insert(out.begin(), kDigits[v & 15]);
    return "0x" + (out.empty() ? std::string("0") : out);
  }
  // A foreign key's own status, in both catalogue forms: 0x100 disabled (NOCHECK
  // CONSTRAINT), 0x400 NOT FOR REPLICATION. The server marks either key as not
  // checked against the rows as well; the statements that create it again imply it.
  static void ForeignKeyState(SchemaObject& o, std::int64_t status) {
    o.disabled = (status & 0x100) != 0;
    o.not_for_replication = (status & 0x400) != 0;
  }
  static void Damage(SchemaObject& o, const std::string& what) {
    if (!o.damage.empty()) o.damage += "; ";
    o.damage += what;
  }

  SchemaObject& Add(SchemaKind kind, std::int32_t id, const std::string& name, std::int32_t parent) {
    SchemaObject& o = out_.objects.emplace_back();
    o.kind = kind;
    o.id = id;
    o.name = name;
    o.parent_id = parent;
    o.parent = parent ? NameOf(parent) : std::string();
    return o;
  }

  // --- 7.0 / 2000 ---

  void Indexes2000() {
    // sysindexes status: 2 unique, 16 clustered, 32 hypothetical, 64 statistics only,
    // 0x800 primary key, 0x1000 unique constraint, 0x800000 statistics made by the server.
    ForRows(rows_, "sysindexes", [&](const RowView& r) {
      const auto id = r.Int("id"), indid = r.Int("indid");
      if (!id || !indid || *indid < 1 || *indid >= 255 || !IsUserTable(static_cast<std::int32_t>(*id))) return;
      const std::int64_t status = r.IntOr0("status");
      if (status & (0x20 | 0x40 | 0x800000)) return;
      const std::int32_t table = static_cast<std::int32_t>(*id);
      const SchemaKind kind = (status & 0x800)    ? SchemaKind::PrimaryKey
                              : (status & 0x1000) ? SchemaKind::UniqueConstraint
                                                  : SchemaKind::Index;
      SchemaObject& o = Add(kind, static_cast<std::int32_t>(*indid), r.Text("name"), table);
      if (r.InDoubt()) Doubt(o, "key columns");
      o.clustered = (status & 0x10) != 0 || *indid == 1;
      o.unique = (status & 0x2) != 0;
      const std::int64_t count = r.IntOr0("keycnt");
      const auto keys = r.Bytes("keys");
      if (!keys) {
        Damage(o, "key columns unreadable");
        return;
      }
      // A nonclustered index of a table with a clustered index also lists the
      // clustered keys behind its own; keycnt counts its own keys only for unique
      // indexes, so the entries are cut at keycnt where keycnt fits.
      const std::size_t entries = std::min<std::size_t>(keys->size() / 32, static_cast<std::size_t>(std::max<std::int64_t>(count, 0)));
      if (entries < static_cast<std::size_t>(std::max<std::int64_t>(count, 0))) Damage(o, "key columns cut short");
      for (std::size_t k = 0; k < entries; ++k) {
        const std::int32_t colid = static_cast<std::int16_t>(le16(*keys, k * 32 + 16));
        o.columns.push_back({ColumnName(table, colid, o), false});
      }
    });
  }

  void ForeignKeys2000() {
    ForRows(rows_, "sysreferences", [&](const RowView& r) {
      const auto constid = r.Int("constid"), fkeyid = r.Int("fkeyid"), rkeyid = r.Int("rkeyid");
      if (!constid || !fkeyid || !IsUserTable(static_cast<std::int32_t>(*fkeyid))) return;
      const std::int32_t table = static_cast<std::int32_t>(*fkeyid);
      SchemaObject& o = Add(SchemaKind::ForeignKey, static_cast<std::int32_t>(*constid),
                            NameOf(static_cast<std::int32_t>(*constid)), table);
      if (o.name.empty()) Damage(o, "its object row is missing");
      if (r.InDoubt()) Doubt(o, "key columns");
      const std::int64_t status = StatusOf(o.id);
      ForeignKeyState(o, status);
      // 0x1 new, 0x2 column level, 0x4 system named, 0x10/0x20 index kind, 0x40 hidden,
      // 0x100 disabled, 0x200 enabled again, 0x400 not for replication, 0x800 not
      // checked: what lies above is where the cascading actions are kept, which this
      // reader cannot tell apart, so the key is not given as NO ACTION.
      if (status & ~std::int64_t{0xFFF} & 0xFFFFFFFF)
        Damage(o, "status bits " + HexText(status & ~std::int64_t{0xFFF} & 0xFFFFFFFF) +
                      " not read: its ON DELETE/ON UPDATE actions are unknown");
      const std::int32_t ref = static_cast<std::int32_t>(rkeyid.value_or(0));
      o.referenced = NameOf(ref);
      if (o.referenced.empty()) Damage(o, "referenced table unknown");
      const std::int64_t count = r.IntOr0("keycnt");
      const auto fk = r.Bytes("forkeys"), rk = r.Bytes("refkeys");
      if (!fk || !rk) {
        Damage(o, "key columns unreadable");
        return;
      }
      for (std::int64_t k = 0; k < count && static_cast<std::size_t>(k * 2 + 2) <= std::min(fk->size(), rk->size()); ++k) {
        o.columns.push_back({ColumnName(table, le16(*fk, static_cast<std::size_t>(k * 2)), o), false});
        o.referenced_columns.push_back(ColumnName(ref, le16(*rk, static_cast<std::size_t>(k * 2)), o));
      }
      if (static_cast<std::int64_t>(o.columns.size()) < count) Damage(o, "key columns cut short");
    });
  }

  struct TextParts {
    std::map<std::int64_t, std::string> parts;  // by colid
    bool encrypted = false;
    bool damaged = false;
    bool in_doubt = false;
  };

  static constexpr const char* kInDoubt = "read from a page whose checksum fails: it may hold wrong bytes";
  static void Doubt(SchemaObject& o, const char* what) {
    if (o.doubt.empty()) o.doubt = std::string(what) + " " + kInDoubt;
  }

  // Runs of zero bytes in a text are bytes lost (a zeroed sector, a cleared page),
  // never characters of T-SQL: each run is shown as a marker and the object named.
  static void MarkZeroRuns(SchemaObject& o, std::string& text) {
    if (text.find('\0') == std::string::npos) return;
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '\0') out += text[i];
      else if (i == 0 || text[i - 1] != '\0') out += "<zero bytes>";
    }
    text = std::move(out);
    Damage(o, "part of its text is zero bytes (overwritten or lost)");
  }

  void Texts2000() {
    // syscomments: one row per 4000 characters (colid), number the procedure group
    // member or the computed column; status 1 encrypted, 2 compressed.
    std::map<std::pair<std::int32_t, std::int64_t>, TextParts> texts;
    ForRows(rows_, "syscomments", [&](const RowView& r) {
      const auto id = r.Int("id"), colid = r.Int("colid");
      if (!id || !colid) return;
      TextParts& t = texts[{static_cast<std::int32_t>(*id), r.IntOr0("number")}];
      if (r.InDoubt()) t.in_doubt = true;
      const std::int64_t status = r.IntOr0("status");
      if (status & 1) t.encrypted = true;
      const auto bytes = r.Bytes("ctext");
      if (!bytes || (status & 2)) {
        t.damaged = true;
        return;
      }
      // Zero characters are kept (not taken as the end) so that lost bytes show.
      AppendWholeUtf16Le(t.parts[*colid], *bytes);
    });
    auto text_of = [&](std::int32_t id, std::int64_t number, SchemaObject& o) {
      const auto it = texts.find({id, number});
      if (it == texts.end()) {
        Damage(o, "no text in the catalogue");
        return;
      }
      const TextParts& t = it->second;
      if (t.encrypted) {
        o.encrypted = true;
        return;
      }
      std::int64_t next = 1;
      for (const auto& [colid, part] : t.parts) {
        if (colid != next) Damage(o, "text part " + std::to_string(next) + " missing");
        o.text += part;
        next = colid + 1;
      }
      if (t.damaged) Damage(o, "text partly unreadable");
      MarkZeroRuns(o, o.text);
      if (t.in_doubt) Doubt(o, "text");
    };
    // Defaults name their column through syscolumns cdefault.
    std::unordered_map<std::int32_t, const ColumnRow*> default_column;
    for (const ColumnRow& r : c_.ColumnCatalog.rows())
      if (r.cdefault != 0) default_column[r.cdefault] = &r;
    for (const auto& [id, info] : objects_) {
      if (id < 0) continue;
      const std::optional<SchemaKind> kind = KindOfType(info.type);
      if (!kind || *kind == SchemaKind::ForeignKey) continue;
      // The sign bit of status marks objects shipped with the server and its tools.
      if (IsModule(*kind) && *kind != SchemaKind::Trigger && (info.status & 0x80000000LL)) continue;
      if (*kind == SchemaKind::Trigger || *kind == SchemaKind::Check || *kind == SchemaKind::Default) {
        if (!IsUserTable(info.parent)) continue;
      }
      SchemaObject& o = Add(*kind, id, info.name, IsModule(*kind) && *kind != SchemaKind::Trigger ? 0 : info.parent);
      if (*kind == SchemaKind::Default) {
        const auto col = default_column.find(id);
        if (col != default_column.end()) o.column = col->second->name;
        else Damage(o, "its column is not named in the catalogue");
      }
      // Procedures are member 1 of their group; every other text is number 0.
      text_of(id, texts.count({id, 1}) ? 1 : 0, o);
    }
    for (const ColumnRow& r : c_.ColumnCatalog.rows()) {
      if (!(r.colstat & 4) || !IsUserTable(r.id)) continue;
      SchemaObject& o = Add(SchemaKind::ComputedColumn, r.colid, r.name, r.id);
      o.column = r.name;
      o.stored = ColumnIsStored(c_.version, r);
      text_of(r.id, r.colid, o);
    }
  }

  // --- 2005 and later ---

  void Indexes2005() {
    struct IndexColumn {
      std::int64_t ordinal;
      std::int64_t colid;
      bool descending, included, in_doubt;
    };
    std::map<std::pair<std::int64_t, std::int64_t>, std::vector<IndexColumn>> cols;
    ForRows(rows_, "sysiscols", [&](const RowView& r) {
      const auto id = r.Int("idmajor"), indid = r.Int("idminor"), colid = r.Int("intprop");
      if (!id || !indid || !colid) return;
      const std::int64_t status = r.IntOr0("status");
      cols[{*id, *indid}].push_back({r.IntOr0("tinyprop1") ? r.IntOr0("tinyprop1") : 1000 + r.IntOr0("subid"), *colid,
                                      (status & 0x4) != 0, (status & 0x10) != 0, r.InDoubt()});
    });
    // sysidxstats status: 8 unique, 0x20 primary key, 0x40 unique constraint; type
    // 1 clustered, 2 nonclustered; type 0 above index 1 is statistics only.
    ForRows(rows_, "sysidxstats", [&](const RowView& r) {
      const auto id = r.Int("id"), indid = r.Int("indid"), type = r.Int("type");
      if (!id || !indid || !type || *indid < 1 || (*type != 1 && *type != 2)) return;
      const std::int32_t table = static_cast<std::int32_t>(*id);
      if (!IsUserTable(table)) return;
      const std::int64_t status = r.IntOr0("status");
      const SchemaKind kind = (status & 0x20)   ? SchemaKind::PrimaryKey
                              : (status & 0x40) ? SchemaKind::UniqueConstraint
                                                : SchemaKind::Index;
      SchemaObject& o = Add(kind, static_cast<std::int32_t>(*indid), r.Text("name"), table);
      if (r.InDoubt()) Doubt(o, "key columns");
      o.clustered = *type == 1;
      o.unique = (status & 0x8) != 0;
      // A filtered index (status 0x20000) without its WHERE would be another index.
      if (status & 0x20000) Damage(o, "its filter (WHERE) is not read");
      auto it = cols.find({*id, *indid});
      if (it == cols.end()) {
        Damage(o, "key columns missing");
        return;
      }
      std::vector<IndexColumn> list = it->second;
      std::stable_sort(list.begin(), list.end(),
                       [](const IndexColumn& a, const IndexColumn& b) { return a.ordinal < b.ordinal; });
      for (const IndexColumn& ic : list) {
        if (ic.in_doubt) Doubt(o, "key columns");
        const std::string name = ColumnName(table, ic.colid, o);
        if (ic.included) o.included.push_back(name);
        else o.columns.push_back({name, ic.descending});
      }
    });
  }

  void ForeignKeys2005() {
    // syssingleobjrefs: class 27 names the referenced table, 28 (parent column)
    // and 29 (referenced column) pair up the columns by their position (depsubid).
    std::map<std::int32_t, std::int32_t> referenced;
    std::map<std::int32_t, std::map<std::int64_t, std::pair<std::int64_t, std::int64_t>>> pairs;
    std::set<std::int32_t> in_doubt;
    ForRows(rows_, "syssingleobjrefs", [&](const RowView& r) {
      const auto cls = r.Int("class"), dep = r.Int("depid");
      if (!cls || !dep) return;
      const std::int32_t fk = static_cast<std::int32_t>(*dep);
      if (r.InDoubt()) in_doubt.insert(fk);
      if (*cls == 27) referenced[fk] = static_cast<std::int32_t>(r.IntOr0("indepid"));
      if (*cls == 28) pairs[fk][r.IntOr0("depsubid")].first = r.IntOr0("indepsubid");
      if (*cls == 29) pairs[fk][r.IntOr0("depsubid")].second = r.IntOr0("indepsubid");
    });
    for (const auto& [id, info] : objects_) {
      if (info.type != "F" || id < 0 || !IsUserTable(info.parent)) continue;
      SchemaObject& o = Add(SchemaKind::ForeignKey, id, info.name, info.parent);
      // status: bits 12-13 the update action, bits 14-15 the delete action (a
      // cascade on update reads 0x1000, on delete 0x4000).
      o.on_delete = static_cast<int>((info.status >> 14) & 3);
      o.on_update = static_cast<int>((info.status >> 12) & 3);
      ForeignKeyState(o, info.status);
      if (in_doubt.count(id)) Doubt(o, "key columns");
      const auto ref = referenced.find(id);
      if (ref == referenced.end()) {
        Damage(o, "referenced table unknown");
        continue;
      }
      o.referenced = NameOf(ref->second);
      const auto p = pairs.find(id);
      if (p == pairs.end()) {
        Damage(o, "key columns missing");
        continue;
      }
      for (const auto& [pos, cols] : p->second) {
        if (cols.first == 0 || cols.second == 0) Damage(o, "key column " + std::to_string(pos) + " incomplete");
        o.columns.push_back({ColumnName(info.parent, cols.first, o), false});
        o.referenced_columns.push_back(ColumnName(ref->second, cols.second, o));
      }
    }
  }

  // Text kept in sysobjvalues: 8-bit when it reads as such, else UTF-16LE.
  std::string DecodeText(const std::vector<std::uint8_t>& bytes) const {
    return decode_ ? decode_(bytes) : std::string(bytes.begin(), bytes.end());
  }

  void Texts2005() {
    // sysobjvalues valclass 1: the text of a module, check or default (subobjid 0);
    // valclass 2: a computed column's expression (objid the table, subobjid the column).
    struct Value {
      std::optional<std::vector<std::uint8_t>> bytes;
      bool damaged = false;
      bool in_doubt = false;
    };
    std::map<std::pair<std::int64_t, std::int64_t>, Value> module_text, computed_text;
    ForRows(rows_, "sysobjvalues", [&](const RowView& r) {
      const auto cls = r.Int("valclass"), obj = r.Int("objid");
      if (!cls || !obj || (*cls != 1 && *cls != 2) || r.IntOr0("valnum") != 0) return;
      Value& v = (*cls == 1 ? module_text : computed_text)[{*obj, r.IntOr0("subobjid")}];
      v.bytes = r.Bytes("imageval");
      v.damaged = !v.bytes && r.Text("imageval") != "<NULL>";
      v.in_doubt = r.InDoubt();
    });
    const bool values_damaged = TableDamaged(rows_, "sysobjvalues");
    auto text_of = [&](const std::map<std::pair<std::int64_t, std::int64_t>, Value>& from, std::int64_t id,
                       std::int64_t sub, SchemaObject& o) {
      const auto it = from.find({id, sub});
      if (it == from.end() || !it->second.bytes) {
        if (it != from.end() && !it->second.damaged && IsModule(o.kind)) {
          o.encrypted = true;  // a module row without text: the server keeps none to show
          return;
        }
        Damage(o, values_damaged || (it != from.end() && it->second.damaged) ? "text unreadable" : "no text in the catalogue");
        return;
      }
      std::string text = DecodeText(*it->second.bytes);
      std::string without_zeros = text;
      std::erase(without_zeros, '\0');
      if (IsModule(o.kind) && LooksEncrypted(without_zeros)) {
        o.encrypted = true;
        return;
      }
      o.text = std::move(text);
      MarkZeroRuns(o, o.text);
      if (it->second.in_doubt) Doubt(o, "text");
    };
    for (const auto& [id, info] : objects_) {
      if (id < 0) continue;
      const std::optional<SchemaKind> kind = KindOfType(info.type);
      if (!kind || *kind == SchemaKind::ForeignKey) continue;
      if (IsModule(*kind) && (info.status & 1)) continue;  // shipped with the server
      if ((*kind == SchemaKind::Trigger || *kind == SchemaKind::Check || *kind == SchemaKind::Default) &&
          !IsUserTable(info.parent))
        continue;
      SchemaObject& o = Add(*kind, id, info.name, IsModule(*kind) && *kind != SchemaKind::Trigger ? 0 : info.parent);
      if (*kind == SchemaKind::Default) o.column = ColumnName(info.parent, info.intprop, o);
      // Procedures keep their text under their group number 1.
      text_of(module_text, id, module_text.count({id, 0}) ? 0 : 1, o);
    }
    for (const ColumnRow& r : c_.ColumnCatalog.rows()) {
      if (!(r.colstat & 0x10) || !IsUserTable(r.id)) continue;
      SchemaObject& o = Add(SchemaKind::ComputedColumn, r.colid, r.name, r.id);
      o.column = r.name;
      o.stored = ColumnIsStored(c_.version, r);
      text_of(computed_text, r.id, r.colid, o);
    }
  }

  // Encrypted text reads as bytes, not as words: control characters other than tab,
  // line feed and carriage return.
  static bool LooksEncrypted(const std::string& text) {
    std::size_t odd = 0;
    for (unsigned char ch : text)
      if (ch < 0x20 && ch != '\t' && ch != '\n' && ch != '\r') ++odd;
    return !text.empty() && odd * 20 > text.size();
  }

  static std::optional<SchemaKind> KindOfType(const std::string& type) {
    if (type == "C") return SchemaKind::Check;
    if (type == "D") return SchemaKind::Default;
    if (type == "V") return SchemaKind::View;
    if (type == "P") return SchemaKind::Procedure;
    if (type == "FN") return SchemaKind::ScalarFunction;
    if (type == "IF") return SchemaKind::InlineFunction;
    if (type == "TF") return SchemaKind::TableFunction;
    if (type == "TR") return SchemaKind::Trigger;
    if (type == "F") return SchemaKind::ForeignKey;
    return std::nullopt;
  }

  const Catalog& c_;
  const SystemRowsByTable& rows_;
  const SingleByteDecoder& decode_;
  std::map<std::int32_t, ObjectInfo> objects_;
  std::unordered_map<std::int64_t, const ColumnRow*> columns_;
  SchemaObjects out_;
};

}  // namespace

SchemaObjects BuildSchemaObjects(const Catalog& catalog, const SystemRowsByTable& rows, const SingleByteDecoder& decode) {
  return Builder(catalog, rows, decode).Build();
}

}  // namespace mdfs
