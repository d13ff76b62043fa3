// The schema objects of a database besides its tables' columns: keys, indexes,
// foreign keys, check constraints, defaults, computed columns, and the source
// text of views, procedures, functions and triggers, as its system tables hold them.
//
//   what                 SQL Server 7.0/2000                 2005 and later
//   objects, parents     sysobjects (xtype, parent_obj)      sysschobjs (type, pid)
//   keys, indexes        sysindexes (status, keys: 32-byte   sysidxstats (status, type)
//                        entries, column id at byte 16)      + sysiscols (column id, key
//                                                            ordinal; status 4 descending,
//                                                            16 included)
//   foreign keys         sysreferences (forkeys, refkeys:    syssingleobjrefs class 27
//                        16 column ids each)                 (referenced table), 28/29
//                                                            (column pairs by position)
//   check/default text,  syscomments (ctext UTF-16LE, by     sysobjvalues valclass 1
//   module source        colid; status 1 encrypted)          (imageval, 8-bit text)
//   computed columns     syscolumns colstat 4 + syscomments  syscolpars status 0x10 +
//                        (id = table, number = column)       sysobjvalues valclass 2
//   foreign key actions  (not read: see below)               sysschobjs status bits 12-13
//                                                            update, 14-15 delete
//   foreign key state    sysobjects status 0x100 disabled,   sysschobjs status, the same
//                        0x400 not for replication (the      two bits
//                        server's own sysconstraints view
//                        names them so)
//
// Not read (yet): the filter of a filtered index (such an index is marked
// incomplete rather than written without it); the ON DELETE/ON UPDATE actions of
// SQL Server 2000 foreign keys (a key whose status holds bits above the known
// ones is marked incomplete rather than written NO ACTION); the ASC/DESC of SQL
// Server 2000 index keys (written ASC); XML, spatial and columnstore indexes.
//
// The rows come in as texts, the way the rows verb shows them (integers in decimal,
// binary as 0x + hex, text as UTF-8, NULL as <NULL>), one SystemRows per system
// table, so a damaged or missing row shows here as what it is. An object whose
// definition rows are damaged or partly missing keeps what is whole and names
// what is not in damage (zero bytes in a text are lost bytes, shown as a marker);
// one whose rows lie on a page whose checksum fails names that in doubt; nothing
// is made up.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "catalog/catalog_tables.h"
#include "core/bytes.h"

namespace mdfs {

// The rows of one system table by column name.
struct SystemRows {
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
  // Per row (when given): its bytes may be wrong, read from a page whose checksum or
  // torn bits fail.
  std::vector<bool> in_doubt;
  bool found = false;      // the catalogue lists the table
  bool read = false;       // the table was found and read
  bool damaged = false;    // some of its pages or records could not be read
  int Column(const std::string& name) const;  // -1 when the table has no such column
};
using SystemRowsByTable = std::map<std::string, SystemRows>;

// The system tables BuildSchemaObjects reads for the version, besides those the
// catalogue already holds.
std::vector<std::string> SchemaSystemTables(VersionTag version);

enum class SchemaKind {
  PrimaryKey,
  UniqueConstraint,
  Index,
  ForeignKey,
  Check,
  Default,
  ComputedColumn,
  View,
  ScalarFunction,
  InlineFunction,
  TableFunction,
  Procedure,
  Trigger,
};
// "PRIMARY KEY", "UNIQUE", "INDEX", ... as listed to the operator.
const char* SchemaKindText(SchemaKind kind);
bool IsModule(SchemaKind kind);

struct KeyColumn {
  std::string name;
  bool descending = false;
};

struct SchemaObject {
  SchemaKind kind = SchemaKind::Index;
  std::int32_t id = 0;         // object id (index id for indexes)
  std::string name;
  std::string parent;          // the table it belongs to; empty for views, procedures, functions
  std::int32_t parent_id = 0;
  // Keys and indexes.
  bool clustered = false;
  bool unique = false;
  std::vector<KeyColumn> columns;          // keys, index keys, foreign key columns
  std::vector<std::string> included;       // included columns of an index
  // Foreign keys: 0 NO ACTION, 1 CASCADE, 2 SET NULL, 3 SET DEFAULT.
  std::string referenced;
  std::vector<std::string> referenced_columns;
  int on_delete = 0;
  int on_update = 0;
  bool not_for_replication = false;  // NOT FOR REPLICATION
  bool disabled = false;             // NOCHECK CONSTRAINT: kept but not enforced
  // Checks, defaults, computed columns (column: the column it is for) and modules:
  // the text as stored.
  std::string column;
  std::string text;
  bool stored = false;       // a computed column whose values the table keeps (exported as data)
  bool encrypted = false;    // the module's text is encrypted: not given
  std::string damage;        // what of its definition is missing; empty when whole
  // Whole, but read from a page whose checksum or torn bits fail: its bytes may be
  // wrong (empty when proved).
  std::string doubt;
};

// What the summary says of an object whose definition is damaged or in doubt
// ("VIEW v: text part 2 missing"); empty for one read whole from proved pages.
std::string ShortfallOf(const SchemaObject& object);

struct SchemaObjects {
  std::vector<SchemaObject> objects;
  // Objects whose definition is not whole or not proved, one line each, for the summary.
  std::vector<std::string> damaged;
};

// Text in a single-byte form (2005 and later keep module text so) decoded to UTF-8.
using SingleByteDecoder = std::function<std::string(ByteSpan)>;

// The schema objects of the user tables and the user's modules. The server's own
// objects (negative ids, system tables, the dt_/sp_ diagram helpers marked as
// shipped) are left out.
SchemaObjects BuildSchemaObjects(const Catalog& catalog, const SystemRowsByTable& rows,
                                 const SingleByteDecoder& decode);

}  // namespace mdfs
