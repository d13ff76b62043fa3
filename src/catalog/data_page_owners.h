// Whose data pages these are, by their headers alone: what finds dropped tables and
// tables the catalogue does not name starts from here. A 2000 page carries its
// table's object id; a 2005-or-later page the object and index parts of its
// allocation unit, which for user tables come from a sequence whose index part starts
// at 256 (the object part is a sequence number, small or not). A table kept from
// before an upgrade from 2000 keeps the 2000 form: its object id, index id 0.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "catalog/catalog_tables.h"
#include "catalog/page_summary.h"

namespace mdfs {

struct DataPageOwner {
  std::int32_t object = 0;  // object id, or the unit's object part
  std::uint16_t index = 0;  // the unit's index part (256 and up); 0 for an object id
  bool operator<(const DataPageOwner& o) const {
    return object != o.object ? object < o.object : index < o.index;
  }
};

// The data pages (page type 1) of every owner that can be a user table, in page
// order. Left out: pages of the system base tables (object ids below 100 outside the
// unit sequence). A few system tables take units of the sequence too; only the
// catalogue tells them from user tables.
std::map<DataPageOwner, std::vector<std::int32_t>> UserDataPagesByOwner(const PageSummaryTable& summary,
                                                                        VersionTag version);

// The catalogue's allocation unit of the owner (2005 and later): a unit of the
// sequence by both parts, an upgraded table's by its object id and index id 0 or 1.
const AllocUnitRow* AllocUnitOfOwner(const Catalog& catalog, DataPageOwner owner);

}  // namespace mdfs
