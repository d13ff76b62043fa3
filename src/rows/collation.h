// The code page of char/varchar/text data, from the collation a column (and the
// database) names in the catalogue.
//
// A collation id as stored in syscolumns, syscolpars and on the boot page (4 bytes;
// seen this way on the data files of every version from 2000 to 2017):
//
//   bits    meaning
//   0-11    Windows collation designator (an index of the server's own table of
//           designators: 8 Latin1_General, 36 Chinese_PRC, ...)
//   12-15   ignore case, accent, kana type, width
//   16      binary (_BIN), 17 code-point binary (_BIN2), 18 UTF-8 (_UTF8)
//   20-23   collation version
//   24-31   SQL collation sort order id; 0 for a Windows collation
//
// A collation as a sql_variant value (and the network protocol) carries it (5 bytes):
//
//   bits    meaning
//   0-19    Windows locale id (LCID, 0x0409 English, 0x0804 Chinese PRC, ...)
//   20-27   ignore case, accent, width, kana type, binary, code-point binary, UTF-8
//   28-31   collation version
//   32-39   SQL collation sort order id; 0 for a Windows collation
//
// SQL collations (SQL_Latin1_General_CP1_CI_AS, ...) name their code page by their
// sort order; Windows collations by their locale, whose Windows ANSI code page is
// public (one table below, CodePageOfLcid); a designator index reaches that table
// through the locale it stands for, where it is known. _UTF8 collations hold UTF-8.
// Locales that have no 8-bit code page (Hindi, Georgian, the Indic scripts: code
// page 0) and ids no table knows give no code page: the caller falls back to the
// database's default collation, then to CP936.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace mdfs {

// The Windows ANSI code page of a locale id (the sort id in bits 16-19 ignored);
// 0 for a locale whose text is Unicode only, -1 for a locale this table does not know.
int CodePageOfLcid(std::uint32_t lcid);

// The iconv name of the code page of a collation id as the catalogue stores it
// ("CP1252", "UTF-8"); empty when the id names no 8-bit code page this table knows.
std::string CodePageOfCollation(std::uint32_t collation_id);

// The same for a collation in locale form: locale id and flags (the first 4 bytes,
// little-endian) and the sort order id (the fifth byte).
std::string CodePageOfLocaleCollation(std::uint32_t lcid_and_flags, std::uint8_t sort_order);

// The database's default collation on the boot page (4 bytes at byte 488).
inline constexpr std::size_t kBootPageCollation = 488;

}  // namespace mdfs
