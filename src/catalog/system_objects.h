// The object ids of the system base tables the catalogue is read from. The same id
// names different tables in different releases (3 is syscolumns in SQL Server 2000
// and sysrscols from 2008 on).
#pragma once

#include <cstdint>

namespace mdfs::system_object {

// SQL Server 2000
inline constexpr std::int32_t kSysObjects = 1;
inline constexpr std::int32_t kSysColumns = 3;
// SQL Server 2005 and later
inline constexpr std::int32_t kSysRsCols = 3;          // 2008 and later
inline constexpr std::int32_t kSysRowsetColumns = 4;   // 2005
inline constexpr std::int32_t kSysRowsets = 5;
inline constexpr std::int32_t kSysAllocUnits = 7;
inline constexpr std::int32_t kSysHobtColumns = 13;    // 2005
inline constexpr std::int32_t kSysSchObjs = 34;
inline constexpr std::int32_t kSysColPars = 41;

}  // namespace mdfs::system_object
