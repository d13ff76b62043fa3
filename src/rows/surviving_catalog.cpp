#include "rows/surviving_catalog.h"

#include <algorithm>
#include <set>

#include "rows/lost_tables.h"

namespace mdfs {

std::optional<std::string> SurvivingTableName(const Catalog& c, std::int32_t object_id, std::uint16_t index_id) {
  if (c.version == VersionTag::SQL2000) return std::nullopt;
  const std::int64_t unit = static_cast<std::int64_t>((static_cast<std::uint64_t>(index_id) << 48) |
                                                      (static_cast<std::uint64_t>(static_cast<std::uint32_t>(object_id)) << 16));
  // The rowset of the allocation unit: by the unit's own row when it survives, else
  // the in-row unit's id is the rowset's.
  std::int64_t rowset = unit;
  for (const AllocUnitRow& u : c.AllocUnitTable.rows())
    if (u.auid && *u.auid == unit && u.ownerid) rowset = *u.ownerid;
  std::optional<std::int32_t> owner;
  for (const RowsetRow& r : c.RowsetTable.rows())
    if (r.rowsetid && *r.rowsetid == rowset && r.idmajor) owner = *r.idmajor;
  if (!owner) return std::nullopt;
  for (const SchObjRow& o : c.SchObjTable.rows())
    if (o.id && *o.id == *owner && !o.name.empty()) return o.name;
  return std::nullopt;
}

void NameLostTablesFromSurvivingCatalog(const Catalog& c, const std::vector<std::string>& taken,
                                        std::vector<LostTable>& tables) {
  std::set<std::string> used(taken.begin(), taken.end());
  for (const LostTable& t : tables) used.insert(t.name);
  for (LostTable& t : tables) {
    const std::optional<std::string> name = SurvivingTableName(c, t.object_id, t.index_id);
    if (!name || used.count(*name)) continue;
    used.insert(*name);
    t.name = *name;
  }
}

}  // namespace mdfs
