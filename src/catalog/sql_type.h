// The SQL Server column types the program knows, by the type code the catalogue
// stores for a column (syscolumns xtype, syscolpars xtype, a sql_variant's first byte).
//
// Every question about a type code is answered here, once: its name, where a record
// keeps its values (the fixed part, the variable part, or nowhere the decoder knows),
// whether a value may be stored off the row behind a pointer, and how its stored
// bytes read (SqlForm). A code not in the table is a type the program does not
// decode: SqlTypeOf gives null for it.
#pragma once

#include <cstdint>

namespace mdfs {

enum class SqlType : std::uint8_t {
  Image = 34,
  Text = 35,
  UniqueIdentifier = 36,
  Date = 40,
  Time = 41,
  DateTime2 = 42,
  DateTimeOffset = 43,
  TinyInt = 48,
  SmallInt = 52,
  Int = 56,
  SmallDateTime = 58,
  Real = 59,
  Money = 60,
  DateTime = 61,
  Float = 62,
  SqlVariant = 98,
  NText = 99,
  Bit = 104,
  Decimal = 106,
  Numeric = 108,
  SmallMoney = 122,
  BigInt = 127,
  VarBinary = 165,
  VarChar = 167,
  Binary = 173,
  Char = 175,
  Timestamp = 189,
  NVarChar = 231,
  NChar = 239,
  Clr = 240,  // CLR types: hierarchyid, geometry, geography, user-defined ones
  Xml = 241,
};

// The user type of a CLR column (xusertype of type Clr) that says which CLR type it is.
inline constexpr std::int32_t kHierarchyIdUserType = 128;
inline constexpr std::int32_t kGeometryUserType = 129;
inline constexpr std::int32_t kGeographyUserType = 130;
// The user type SQL Server gives the nvarchar name columns of its system tables (sysname).
inline constexpr std::int32_t kSysnameUserType = 256;

// Where a record keeps a type's values.
enum class SqlStorage : std::uint8_t { Fixed, Variable };

// How a type's stored bytes read.
enum class SqlForm : std::uint8_t {
  Integer,         // little-endian two's complement of the column's width
  Bit,             // one bit of a byte shared by up to eight bit columns
  Real,            // IEEE float or double
  Money,           // signed count of ten-thousandths
  Decimal,         // sign byte (0 negative), then an unsigned magnitude
  Date,            // 3-byte day count since 0001-01-01
  Time,            // time of day in units of 10^-scale s, in the column's width
  DateTime2,       // Time, then Date
  DateTimeOffset,  // DateTime2 in UTC, then the offset in minutes
  SmallDateTime,   // minutes of the day, days since 1900-01-01 (2 bytes each)
  DateTime,        // 1/300 s ticks of the day, days since 1900-01-01 (4 bytes each)
  Guid,            // 16 bytes, the first three groups little-endian
  Binary,          // bytes
  CodePageText,    // text in the column's code page
  UnicodeText,     // UTF-16LE text
  Xml,             // SQL Server's binary XML
  Variant,         // base type code, property bytes, then the value
  Clr,             // a CLR type's serialised bytes
};

struct SqlTypeInfo {
  SqlType type;
  const char* name;  // as SQL Server writes it, without length or scale
  SqlStorage storage;
  SqlForm form;
  bool off_row;  // a value may be stored off the row (text/image or row-overflow pointer)
};

// The type of a type code; null for a code the program does not decode.
const SqlTypeInfo* SqlTypeOf(std::int32_t code);

// The type code stored for a type.
constexpr std::int32_t SqlTypeCode(SqlType type) { return static_cast<std::int32_t>(type); }

constexpr bool IsSqlType(std::int32_t code, SqlType type) { return code == SqlTypeCode(type); }

// True for the type codes whose values live in the variable-length part of a record.
bool IsVariableLengthType(std::int32_t code);
// True for the type codes whose values live in the fixed part of a record.
bool IsFixedLengthType(std::int32_t code);
// True for the type codes whose values a record may hold as a pointer to text or
// row-overflow pages.
bool MayLiveOffRow(std::int32_t code);
// text, ntext and image: values kept on text pages, reached through a text pointer.
bool IsTextPointerType(std::int32_t code);

}  // namespace mdfs
