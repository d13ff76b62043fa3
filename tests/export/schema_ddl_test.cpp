// The schema objects read from system rows and the T-SQL written for them: keys,
// foreign keys with their actions, module text put together in order, encrypted
// modules named but never given a text, damaged definitions commented out and
// marked, and modules created after the ones they name.
#include "export/schema_ddl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text_codec.h"

namespace mdfs {
namespace {

void AddColumn(Catalog& c, std::int32_t table, std::int32_t colid, const std::string& name) {
  ColumnRow* r = c.ColumnCatalog.Next();
  r->id = table;
  r->colid = colid;
  r->name = name;
}

std::string Hex(const std::string& bytes) {
  std::string out;
  AppendHex(out, BytesOf(bytes));
  return out;
}

std::string Utf16Hex(const std::string& ascii) {
  std::string wide;
  for (char c : ascii) {
    wide.push_back(c);
    wide.push_back('\0');
  }
  return Hex(wide);
}

SystemRows Rows(std::vector<std::string> columns, std::vector<std::vector<std::string>> rows) {
  SystemRows t;
  t.columns = std::move(columns);
  t.rows = std::move(rows);
  t.found = true;
  t.read = true;
  return t;
}

std::string Script(const Catalog& c, const SystemRowsByTable& rows, SchemaObjects* out = nullptr) {
  const SchemaObjects objects =
      BuildSchemaObjects(c, rows, [](ByteSpan b) { return std::string(b.begin(), b.end()); });
  if (out) *out = objects;
  return SchemaScript(objects);
}

// SQL Server 2000: a table T (id 100) with a primary key, a procedure whose text is
// encrypted, a view kept in two parts stored out of order, a view whose middle
// part is lost, and foreign keys disabled, not for replication, or with status bits
// not understood.
TEST(SchemaObjects, Sql2000TextsKeysAndDamage) {
  Catalog c;
  c.version = VersionTag::SQL2000;
  auto object = [&](std::int32_t id, const std::string& name, const std::string& type, std::int32_t parent) {
    ObjectRow& o = c.ObjectList.emplace_back();
    o.id = id;
    o.name = name;
    o.xtype = type;
    o.parent_obj = parent;
    o.status = 0;
  };
  object(100, "T", "U ", 0);
  object(101, "PK_T", "PK", 100);
  object(200, "Secret", "P ", 0);
  object(300, "V", "V ", 0);
  object(400, "Broken", "V ", 0);
  object(410, "Zeroed", "V ", 0);
  object(110, "Child", "U ", 0);
  // Foreign keys of Child: disabled and not for replication, and one whose status
  // holds bits this reader does not know (where 2000 keeps cascading actions).
  object(120, "FK_off", "F ", 110);
  c.ObjectList.back().status = 0x100 | 0x400 | 0x800;
  object(121, "FK_unknown", "F ", 110);
  c.ObjectList.back().status = 0x2000;
  AddColumn(c, 110, 1, "tid");
  AddColumn(c, 100, 1, "id");
  AddColumn(c, 100, 2, "name");
  // sysindexes keys: one 32-byte entry per key column, its column id at byte 16.
  std::string keys(32, '\0');
  keys[16] = 2;
  SystemRowsByTable rows;
  rows["sysindexes"] = Rows({"id", "status", "indid", "keycnt", "keys", "name"},
                            {{"100", std::to_string(0x800 | 0x10 | 0x2), "1", "1", Hex(keys), "PK_T"}});
  rows["syscomments"] = Rows({"id", "number", "colid", "status", "ctext"},
                             {{"200", "1", "1", "1", Hex("\x01\x02\x03\x04")},
                              {"300", "0", "2", "0", Utf16Hex("SELECT 1 AS one")},
                              {"300", "0", "1", "0", Utf16Hex("CREATE VIEW V AS ")},
                              {"400", "0", "1", "0", Utf16Hex("CREATE VIEW Broken AS ")},
                              {"400", "0", "3", "0", Utf16Hex("FROM T")},
                              {"410", "0", "1", "0", Utf16Hex("CREATE VIEW Zeroed AS SELECT") + std::string(8, '0') +
                                                         Utf16Hex(" FROM T").substr(2)}});
  rows["sysreferences"] = Rows({"constid", "fkeyid", "rkeyid", "keycnt", "forkeys", "refkeys"},
                               {{"120", "110", "100", "1", Hex(std::string("\x01\x00", 2)), Hex(std::string("\x01\x00", 2))},
                                {"121", "110", "100", "1", Hex(std::string("\x01\x00", 2)), Hex(std::string("\x01\x00", 2))}});
  SchemaObjects objects;
  const std::string script = Script(c, rows, &objects);
  EXPECT_NE(script.find("ALTER TABLE [T] ADD CONSTRAINT [PK_T] PRIMARY KEY CLUSTERED ([name] ASC);\nGO\n"),
            std::string::npos)
      << script;
  EXPECT_NE(script.find("CREATE VIEW V AS SELECT 1 AS one\nGO\n"), std::string::npos) << script;
  EXPECT_NE(script.find("-- PROCEDURE [Secret]: its text is encrypted"), std::string::npos) << script;
  EXPECT_EQ(script.find("\x01\x02"), std::string::npos);
  EXPECT_NE(script.find("-- INCOMPLETE VIEW [Broken]: text part 2 missing\n-- CREATE VIEW Broken AS FROM T\nGO\n"),
            std::string::npos)
      << script;
  // A disabled key is created without checking the rows, then switched off.
  EXPECT_NE(script.find("ALTER TABLE [Child] WITH NOCHECK ADD CONSTRAINT [FK_off] FOREIGN KEY ([tid]) REFERENCES [T] "
                        "([id]) NOT FOR REPLICATION;\nALTER TABLE [Child] NOCHECK CONSTRAINT [FK_off];\nGO\n"),
            std::string::npos)
      << script;
  EXPECT_NE(script.find("-- INCOMPLETE FOREIGN KEY [FK_unknown] ON [Child]: status bits 0x2000 not read"), std::string::npos)
      << script;
  // Zero bytes in a text are bytes lost, never characters.
  EXPECT_NE(script.find("-- INCOMPLETE VIEW [Zeroed]: part of its text is zero bytes (overwritten or lost)\n"
                        "-- CREATE VIEW Zeroed AS SELECT<zero bytes> FROM T\nGO\n"),
            std::string::npos)
      << script;
  ASSERT_EQ(objects.damaged.size(), 3u);
  EXPECT_EQ(objects.damaged[0], "VIEW Broken: text part 2 missing");
  EXPECT_EQ(objects.damaged[1], "VIEW Zeroed: part of its text is zero bytes (overwritten or lost)");
  EXPECT_EQ(objects.damaged[2], "FOREIGN KEY FK_unknown: status bits 0x2000 not read: its ON DELETE/ON UPDATE actions are unknown");
}

// SQL Server 2005 and later: foreign keys with their actions, not for replication
// or disabled, an index with a
// descending key and an included column, a key whose columns are lost, module
// text, an encrypted one, and the order of creation.
TEST(SchemaObjects, Sql2005KeysActionsAndOrder) {
  Catalog c;
  c.version = VersionTag::SQL2008;
  auto object = [&](std::int32_t id, const std::string& name, const std::string& type, std::int32_t parent,
                    std::int32_t status = 0) {
    SchObjRow* s = c.SchObjTable.Next();
    s->id = id;
    s->name = name;
    s->type = type;
    s->pid = parent;
    s->status = status;
    s->intprop = 0;
  };
  object(100, "Parent", "U ", 0);
  object(110, "Child", "U ", 0);
  object(120, "FK_del", "F ", 110, 0x4000);
  object(121, "FK_upd_null", "F ", 110, 0x2000);
  object(122, "FK_repl", "F ", 110, 0x400 | 0x200);
  object(123, "FK_off", "F ", 110, 0x100 | 0x200);
  object(300, "UsesLater", "P ", 0);
  object(310, "Later", "V ", 0);
  object(320, "Hidden", "V ", 0);
  object(330, "OnChild", "TR", 110);
  AddColumn(c, 100, 1, "pid");
  AddColumn(c, 110, 1, "cid");
  AddColumn(c, 110, 2, "pid");
  AddColumn(c, 110, 3, "note");
  SystemRowsByTable rows;
  rows["sysidxstats"] = Rows({"id", "indid", "name", "status", "type"},
                             {{"100", "1", "PK_Parent", std::to_string(0x20 | 0x8 | 0x3), "1"},
                              {"110", "2", "IX_Child", "3", "2"},
                              {"110", "3", "UQ_Lost", std::to_string(0x40 | 0x8), "2"},
                              {"110", "4", "_WA_Sys_stat", "8194", "0"}});
  rows["sysiscols"] = Rows({"idmajor", "idminor", "subid", "status", "intprop", "tinyprop1"},
                           {{"100", "1", "1", "3", "1", "1"},
                            {"110", "2", "1", "3", "2", "2"},
                            {"110", "2", "2", std::to_string(3 | 4), "1", "1"},
                            {"110", "2", "3", "18", "3", "0"}});
  rows["syssingleobjrefs"] = Rows({"class", "depid", "depsubid", "indepid", "indepsubid"},
                                  {{"27", "120", "0", "100", "1"},
                                   {"28", "120", "1", "110", "2"},
                                   {"29", "120", "1", "100", "1"},
                                   {"27", "121", "0", "100", "1"},
                                   {"28", "121", "1", "110", "2"},
                                   {"29", "121", "1", "100", "1"},
                                   {"27", "122", "0", "100", "1"},
                                   {"28", "122", "1", "110", "2"},
                                   {"29", "122", "1", "100", "1"},
                                   {"27", "123", "0", "100", "1"},
                                   {"28", "123", "1", "110", "2"},
                                   {"29", "123", "1", "100", "1"}});
  rows["sysobjvalues"] = Rows({"valclass", "objid", "subobjid", "valnum", "imageval"},
                              {{"1", "300", "1", "0", Hex("CREATE PROCEDURE UsesLater AS SELECT * FROM Later")},
                               {"1", "310", "0", "0", Hex("CREATE VIEW Later AS SELECT 1 AS x")},
                               {"1", "320", "0", "0", Hex(std::string("\x9a\x01\x02\x11\x05\x06\x07\x08", 8))},
                               {"1", "330", "0", "0", Hex("CREATE TRIGGER OnChild ON Child AFTER INSERT AS RETURN")}});
  const std::string script = Script(c, rows);
  auto at = [&](const std::string& text) {
    const std::size_t p = script.find(text);
    EXPECT_NE(p, std::string::npos) << text << "\n" << script;
    return p;
  };
  at("ALTER TABLE [Parent] ADD CONSTRAINT [PK_Parent] PRIMARY KEY CLUSTERED ([pid] ASC);");
  at("CREATE NONCLUSTERED INDEX [IX_Child] ON [Child] ([cid] DESC, [pid] ASC) INCLUDE ([note]);");
  at("-- INCOMPLETE UNIQUE [UQ_Lost] ON [Child]: key columns missing\n-- ALTER TABLE [Child] ADD CONSTRAINT [UQ_Lost]");
  EXPECT_EQ(script.find("_WA_Sys"), std::string::npos);
  at("FOREIGN KEY ([pid]) REFERENCES [Parent] ([pid]) ON DELETE CASCADE;");
  at("FOREIGN KEY ([pid]) REFERENCES [Parent] ([pid]) ON UPDATE SET NULL;");
  at("ALTER TABLE [Child] ADD CONSTRAINT [FK_repl] FOREIGN KEY ([pid]) REFERENCES [Parent] ([pid]) NOT FOR "
     "REPLICATION;\nGO\n");
  at("ALTER TABLE [Child] WITH NOCHECK ADD CONSTRAINT [FK_off] FOREIGN KEY ([pid]) REFERENCES [Parent] ([pid]);\n"
     "ALTER TABLE [Child] NOCHECK CONSTRAINT [FK_off];\nGO\n");
  at("-- VIEW [Hidden]: its text is encrypted");
  // Keys, then foreign keys, then the view before the procedure naming it, then triggers.
  const std::size_t key = at("PRIMARY KEY"), fk = at("FOREIGN KEY"), view = at("CREATE VIEW Later"),
                    proc = at("CREATE PROCEDURE UsesLater"), trigger = at("CREATE TRIGGER OnChild");
  EXPECT_LT(key, fk);
  EXPECT_LT(fk, view);
  EXPECT_LT(view, proc);
  EXPECT_LT(proc, trigger);
  // One object, or one table's objects.
  const SchemaObjects objects =
      BuildSchemaObjects(c, rows, [](ByteSpan b) { return std::string(b.begin(), b.end()); });
  EXPECT_EQ(SchemaScript(objects, "Later"), "CREATE VIEW Later AS SELECT 1 AS x\nGO\n");
  EXPECT_EQ(SchemaScript(objects, "nothing"), "");
}

}  // namespace
}  // namespace mdfs
