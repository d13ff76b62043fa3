// The database version number on the boot page (page 9, byte 100) and what it means.
//
//   number      product                   catalogue read as
//   515         SQL Server 7.0            SQL2000
//   516 - 539   SQL Server 2000           SQL2000
//   590 - 610   SQL Server 2005 pre-release
//   611 - 612   SQL Server 2005           SQL2005
//   655         SQL Server 2008           SQL2008
//   656 - 662   SQL Server 2008 R2        SQL2008
//   663 - 706   SQL Server 2012           SQL2008 (the catalogue keeps the 2008 form)
//   707 - 782   SQL Server 2014           SQL2008
//   783 - 852   SQL Server 2016           SQL2008
//   853 - 869   SQL Server 2017           SQL2008
//   870 - 904   SQL Server 2019           SQL2008
//   905 - 957   SQL Server 2022           SQL2008
//   above 957   newer than this program   SQL2008, attempted with a warning
//   any other   unknown                   the version read before
#pragma once

#include <string>

#include "catalog/catalog_tables.h"

namespace mdfs {

inline constexpr int kNewestKnownVersion = 957;

// The version tag a boot-page version number reads as; false for numbers outside
// the known ranges (numbers above the newest known version count as known: they
// are read as SQL2008).
bool VersionTagOfNumber(int version_number, VersionTag& tag);

// The product and the number, e.g. "SQL Server 2019 (904)", "SQL Server 2008 R2 (661)",
// "unknown version (0)".
std::string VersionDisplayText(int version_number);

}  // namespace mdfs
