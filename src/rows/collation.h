// The code page of char/varchar/text data, from the collation id a column (and the
// database) names in the catalogue.
//
// A collation id as stored in syscolumns, syscolpars and on the boot page (4 bytes):
//
//   bits    meaning
//   0-11    Windows collation designator (an index of the server's own table)
//   12-15   ignore case, accent, kana type, width
//   16      binary (_BIN), 17 code-point binary (_BIN2), 18 UTF-8 (_UTF8)
//   20-23   collation version
//   24-31   SQL collation sort order id; 0 for a Windows collation
//
// SQL collations (SQL_Latin1_General_CP1_CI_AS, ...) name their code page by the sort
// order; Windows collations by their designator (Latin1_General -> 1252, Chinese_PRC
// -> 936). _UTF8 collations hold UTF-8. The designator indexes listed are those seen
// on real data files; an id this table does not know gives no code page, and the
// caller falls back to the database's default collation, then to CP936.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace mdfs {

// The iconv name of the collation's code page ("CP1252", "UTF-8"); empty when the
// id names no collation this table knows.
std::string CodePageOfCollation(std::uint32_t collation_id);

// The database's default collation on the boot page (4 bytes at byte 488).
inline constexpr std::size_t kBootPageCollation = 488;

}  // namespace mdfs
