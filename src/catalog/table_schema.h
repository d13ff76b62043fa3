// The column layout of one object before its rows are taken apart.
//
// BuildTableSchema fills Catalog::TableSchema with the object's columns in the order
// they were stored into the column catalogue (user tables) or from the built-in
// layouts of the system base tables that must be read before any catalogue exists.
// No layout is computed here: fixed offsets, variable-column order, bit positions
// and null-bitmap positions come ready-made in each ColumnRow. Tables holding types
// the row decoder cannot show are refused with a message to the operator.
#pragma once

#include <cstdint>

#include "catalog/catalog_tables.h"
#include "core/operator.h"

namespace mdfs {

// The built-in layout of a system base table for the version, or an empty schema
// when the object has none.
TableSchema BuiltInSchema(VersionTag version, std::int32_t object_id);

// False for the columns a table no longer shows or never stores (dropped columns,
// computed columns that are not persisted): their values are in no record.
bool ColumnIsStored(VersionTag version, const ColumnRow& column);

// 0: TableSchema holds the object's columns and can be decoded. 1: refused, after
// telling the operator why (TableSchema still holds the columns).
int BuildTableSchema(Catalog& catalog, std::int32_t object_id, Operator& op);

}  // namespace mdfs
