/*
 * Answers every type-code question from one constant table, kSqlTypes, which has one row per
 * decoded type giving its name, record part, byte form and off-row flag. At compile time
 * IndexByCode turns the table into a 256-entry array of pointers indexed by code. SqlTypeOf is
 * then a bounds check plus one load, and each predicate below asks SqlTypeOf and reads one field.
 * A code with no row maps to null, and every predicate treats null as false.
 */
#include "catalog/sql_type.h"

#include <array>

namespace mdfs {

namespace {

using S = SqlStorage;
using F = SqlForm;

// Row order does not affect lookups, because the index is keyed by each row's type field; each
// code appears once here.
constexpr SqlTypeInfo kSqlTypes[] = {
    {SqlType::Image, "image", S::Variable, F::Binary, true},
    {SqlType::Text, "text", S::Variable, F::CodePageText, true},
    {SqlType::UniqueIdentifier, "uniqueidentifier", S::Fixed, F::Guid, false},
    {SqlType::Date, "date", S::Fixed, F::Date, false},
    {SqlType::Time, "time", S::Fixed, F::Time, false},
    {SqlType::DateTime2, "datetime2", S::Fixed, F::DateTime2, false},
    {SqlType::DateTimeOffset, "datetimeoffset", S::Fixed, F::DateTimeOffset, false},
    {SqlType::TinyInt, "tinyint", S::Fixed, F::Integer, false},
    {SqlType::SmallInt, "smallint", S::Fixed, F::Integer, false},
    {SqlType::Int, "int", S::Fixed, F::Integer, false},
    {SqlType::SmallDateTime, "smalldatetime", S::Fixed, F::SmallDateTime, false},
    {SqlType::Real, "real", S::Fixed, F::Real, false},
    {SqlType::Money, "money", S::Fixed, F::Money, false},
    {SqlType::DateTime, "datetime", S::Fixed, F::DateTime, false},
    {SqlType::Float, "float", S::Fixed, F::Real, false},
    {SqlType::SqlVariant, "sql_variant", S::Variable, F::Variant, false},
    {SqlType::NText, "ntext", S::Variable, F::UnicodeText, true},
    {SqlType::Bit, "bit", S::Fixed, F::Bit, false},
    {SqlType::Decimal, "decimal", S::Fixed, F::Decimal, false},
    {SqlType::Numeric, "numeric", S::Fixed, F::Decimal, false},
    {SqlType::SmallMoney, "smallmoney", S::Fixed, F::Money, false},
    {SqlType::BigInt, "bigint", S::Fixed, F::Integer, false},
    {SqlType::VarBinary, "varbinary", S::Variable, F::Binary, true},
    {SqlType::VarChar, "varchar", S::Variable, F::CodePageText, true},
    {SqlType::Binary, "binary", S::Fixed, F::Binary, false},
    {SqlType::Char, "char", S::Fixed, F::CodePageText, false},
    {SqlType::Timestamp, "timestamp", S::Fixed, F::Binary, false},
    {SqlType::NVarChar, "nvarchar", S::Variable, F::UnicodeText, true},
    {SqlType::NChar, "nchar", S::Fixed, F::UnicodeText, false},
    {SqlType::Clr, "clr", S::Variable, F::Clr, false},
    {SqlType::Xml, "xml", S::Variable, F::Xml, true},
};

// Type codes are below 256: one lookup by code.
constexpr std::array<const SqlTypeInfo*, 256> IndexByCode() {
  std::array<const SqlTypeInfo*, 256> index{};
  // Slots no row fills stay value-initialised to null. For example, code 37, between
  // UniqueIdentifier (36) and Date (40), reads as not decoded.
  for (const SqlTypeInfo& t : kSqlTypes) index[static_cast<std::size_t>(t.type)] = &t;
  return index;
}

constexpr std::array<const SqlTypeInfo*, 256> kByCode = IndexByCode();

}  // namespace

const SqlTypeInfo* SqlTypeOf(std::int32_t code) {
  // The range check comes before indexing, so any int32 may be passed; -1 and 300 both give null.
  return code >= 0 && code < 256 ? kByCode[static_cast<std::size_t>(code)] : nullptr;
}

bool IsVariableLengthType(std::int32_t code) {
  const SqlTypeInfo* t = SqlTypeOf(code);
  // A code with no row is neither variable nor fixed, so both this predicate and the next can be
  // false for it.
  return t && t->storage == SqlStorage::Variable;
}

bool IsFixedLengthType(std::int32_t code) {
  const SqlTypeInfo* t = SqlTypeOf(code);
  return t && t->storage == SqlStorage::Fixed;
}

bool MayLiveOffRow(std::int32_t code) {
  const SqlTypeInfo* t = SqlTypeOf(code);
  return t && t->off_row;
}

// Compares codes directly without consulting the table: true only for 34, 35 and 99.
bool IsTextPointerType(std::int32_t code) {
  return code == SqlTypeCode(SqlType::Image) || code == SqlTypeCode(SqlType::Text) ||
         code == SqlTypeCode(SqlType::NText);
}

}  // namespace mdfs
