// The T-SQL that creates a database's schema objects again, in an order a server
// accepts: keys and indexes, checks, defaults and computed columns of each table,
// then foreign keys (every table exists by then), then views, functions and
// procedures with each one after the ones its text names, then triggers. Each
// statement is one batch, followed by a line "GO".
//
// A module's text is written exactly as stored. A module whose text is encrypted
// is named in a comment, never given a text. An object whose definition is not
// whole is written as far as it is, each line behind "-- ", under a comment that
// says what is missing, so the script still runs; one read whole from a page whose
// checksum fails is written under a comment that says so. A foreign key the server
// keeps disabled is added WITH NOCHECK and then switched off (NOCHECK CONSTRAINT).
#pragma once

#include <string>
#include <vector>

#include "catalog/schema_objects.h"

namespace mdfs {

// The objects in the order of creation.
std::vector<const SchemaObject*> InCreationOrder(const SchemaObjects& objects);

// One object's statement (no "GO"), or its comment.
std::string ObjectDdl(const SchemaObject& object);

// Every object as the operator sees it listed (the SQLite table _schema, the
// window's tree): its kind, name, table (empty for views, procedures, functions)
// and T-SQL, in creation order.
struct SchemaListing {
  std::string kind;
  std::string name;
  std::string parent;
  std::string definition;
};
std::vector<SchemaListing> ListSchemaObjects(const SchemaObjects& objects);

// The objects whose name or parent is name (every one when name is empty), each
// statement followed by "GO", in creation order.
std::string SchemaScript(const SchemaObjects& objects, const std::string& name = {});

}  // namespace mdfs
