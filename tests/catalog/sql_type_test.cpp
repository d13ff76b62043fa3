#include "catalog/sql_type.h"

#include <gtest/gtest.h>

#include <climits>

namespace mdfs {
namespace {

// A damaged catalogue can give a column any type code: codes the table does not
// hold, also far outside a byte, are types not decoded and read nothing.
TEST(SqlType, CodesOutsideTheTableAreNotDecoded) {
  for (std::int32_t code : {INT_MIN, -1, 0, 33, 244, 255, 256, 290, INT_MAX}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(SqlTypeOf(code), nullptr);
    EXPECT_FALSE(IsFixedLengthType(code));
    EXPECT_FALSE(IsVariableLengthType(code));
    EXPECT_FALSE(MayLiveOffRow(code));
  }
  ASSERT_NE(SqlTypeOf(241), nullptr);
  EXPECT_EQ(SqlTypeOf(241)->type, SqlType::Xml);
}

}  // namespace
}  // namespace mdfs
