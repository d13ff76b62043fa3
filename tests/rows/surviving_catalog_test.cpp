// A lost table named by the catalogue rows that survive: its allocation unit leads
// through a surviving rowset row to a surviving object row.
#include <gtest/gtest.h>

#include "rows/lost_tables.h"
#include "rows/surviving_catalog.h"

namespace mdfs {
namespace {

LostTable Lost(std::int32_t object_id, std::uint16_t index_id) {
  LostTable t;
  t.object_id = object_id;
  t.index_id = index_id;
  t.name = LostTableName(object_id, index_id);
  return t;
}

TEST(SurvivingCatalog, ALostTableTakesTheNameItsRowsetAndObjectRowsGive) {
  Catalog c;
  c.version = VersionTag::SQL2008;
  // Three tables' in-row allocation units (index part 256, object parts 17-19).
  const LostTable named = Lost(17, 256), unnamed = Lost(18, 256), taken = Lost(19, 256);
  auto unit = [](const LostTable& t) {
    return static_cast<std::int64_t>((std::uint64_t{t.index_id} << 48) | (std::uint64_t{static_cast<std::uint32_t>(t.object_id)} << 16));
  };
  *c.RowsetTable.Next() = RowsetRow{.rowsetid = unit(named), .idmajor = 581577110};
  *c.RowsetTable.Next() = RowsetRow{.rowsetid = unit(taken), .idmajor = 613577224};
  *c.SchObjTable.Next() = SchObjRow{.id = 581577110, .name = "Classes"};
  *c.SchObjTable.Next() = SchObjRow{.id = 613577224, .name = "Courses"};

  std::vector<LostTable> tables = {named, unnamed, taken};
  NameLostTablesFromSurvivingCatalog(c, {"Courses"}, tables);
  EXPECT_EQ(tables[0].name, "Classes");
  EXPECT_EQ(tables[1].name, unnamed.name);  // no rowset row survives
  EXPECT_EQ(tables[2].name, taken.name);    // a listed table already has the name

  // In 2000 the page's object id is the table's: a lost one has no object row to ask.
  c.version = VersionTag::SQL2000;
  EXPECT_FALSE(SurvivingTableName(c, named.object_id, named.index_id).has_value());
}

}  // namespace
}  // namespace mdfs
