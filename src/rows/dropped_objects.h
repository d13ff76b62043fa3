// The objects the catalogue no longer lists, read from the system tables' own
// deleted records.
//
// Dropping a table deletes its rows in the system tables (2000: sysobjects,
// syscolumns; 2005 and later: sysschobjs, syscolpars, sysrowsets, sysrscols or
// syshobtcolumns, sysallocunits; a 2005-and-later truncation deletes the old rowset
// and allocation unit rows). Until ghost cleanup runs, each such row stays in its
// slot as a ghost record (record type 6 in status byte A); the live catalogue skips
// them. Here they are read with the same system-table layouts into a catalogue of
// their own, never mixed into the live one, so that a dropped table's name, columns,
// rowsets and allocation units can still be found.
//
// Records that ghost cleanup already moved out of the slot array (bytes left in the
// free space of a system page) are not read yet: AddFreeSpaceSystemRecords in the
// .cpp is where the free-space record walk of rows/ plugs in.
#pragma once

#include <cstdint>
#include <memory>

#include "assemble/page_source.h"
#include "catalog/catalog_tables.h"
#include "core/operator.h"
#include "rows/browse_state.h"

namespace mdfs {

struct DroppedObjects {
  // The deleted system rows as catalogue tables (version as the live catalogue's);
  // for 2005 and later with the column catalogue and object list built from them.
  std::unique_ptr<Catalog> catalog = std::make_unique<Catalog>();
  std::int64_t records = 0;  // deleted system records read
};

// Reads the deleted records of the system base tables of the live catalogue's
// version (live: a loaded catalogue, which gives the system tables' layouts, and its
// page summary; left as it was). Pages are chosen as the catalogue load chooses them.
DroppedObjects LoadDroppedObjects(BrowseState& live, const PageSource& source, Operator& op);

}  // namespace mdfs
