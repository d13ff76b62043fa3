// Reading the schema objects of a loaded database: the system tables that hold
// keys, indexes, constraints and module text are read like any table (their
// columns are in the loaded catalogue), row by row as the rows verb shows them,
// and handed to BuildSchemaObjects.
#pragma once

#include "assemble/page_source.h"
#include "catalog/schema_objects.h"
#include "core/operator.h"
#include "rows/browse_state.h"

namespace mdfs {

// Preconditions: the catalogue is loaded. The browsed table (selection) and the
// table account are cleared; the caller selects its next table afresh. A system
// table that cannot be read leaves the objects it defines marked damaged.
SchemaObjects LoadSchemaObjects(BrowseState& state, const PageSource& source, Operator& op);

}  // namespace mdfs
