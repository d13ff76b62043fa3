// Names for tables read by an inferred layout, from the catalogue rows that survive.
//
// A catalogue is lost piece by piece: the pages of one system table may be gone
// while those of another remain. A table whose pages no surviving allocation-unit
// row claims is read as a lost table (rows/lost_tables.h), yet the rows that tie
// its pages to an object (sysrowsets: rowset -> object id) and name that object
// (sysschobjs) may still be there. The in-row allocation unit of a table carries
// the id of its rowset, so a lost table's allocation unit leads to its object and
// its name:
//
//   lost table's allocation unit --(rowset id)--> sysrowsets.idmajor --> sysschobjs.name
//
// A table of 2000 is lost only when no sysobjects row names it: nothing else
// names it there.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalog/catalog_tables.h"

namespace mdfs {

struct LostTable;

// The name the surviving catalogue rows give the owner of a lost table's pages
// (object id part and index id of its allocation unit); none when they give none.
std::optional<std::string> SurvivingTableName(const Catalog& c, std::int32_t object_id, std::uint16_t index_id);

// Renames each lost table whose owner the surviving rows name, unless the name is
// already that of a listed table (taken) or of another lost table.
void NameLostTablesFromSurvivingCatalog(const Catalog& c, const std::vector<std::string>& taken,
                                        std::vector<LostTable>& tables);

}  // namespace mdfs
