// Boot-sector probing: which file system a partition image carries and the few
// geometry numbers a scan needs.
//
// Boot sector fields read (sector 0, little-endian):
//   off width field
//     3   4   "NTFS" on an NTFS boot sector
//    13   1   sectors per cluster (both kinds)
//    14   2   reserved sector count (FAT32)
//    32   4   total sector count (FAT32)
//    36   4   sectors per FAT (FAT32)
//    48   8   cluster number of the master file table (NTFS)
//    82   5   "FAT32" on a FAT32 boot sector
// The sector size is taken as 512 bytes and the FAT count as 2.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/bytes.h"
#include "core/result.h"
#include "core/operator.h"
#include "scan/file_system_kind.h"
#include "scan/sector_source.h"

namespace mdfs {

// The kind a partition image's sector 0 names: NTFS (tested first), FAT32, or
// Other when it carries neither signature.
FileSystemKind BootSignatureKind(ByteSpan sector0);

// Reads sector 0 of a partition image: NTFS or FAT32. A failure has been told to
// the operator already: a memo line "512error<code>sec0" when the sector cannot be
// read, the failure "不可识别的分区格式 " when it is neither kind.
Result<FileSystemKind> ProbePartitionImageKind(SectorSource& source, Operator& op);

struct BootGeometry {
  std::uint8_t ClusterSectors = 0;     // byte 13
  std::uint64_t MftCluster = 0;        // NTFS only
  std::uint16_t ReservedSectors = 0;   // FAT32 only
  std::uint32_t SectorsPerFat = 0;     // FAT32 only
  std::uint32_t FatTotalSectors = 0;   // FAT32 only
  std::int64_t FatStartSector = 0;     // FAT32: reserved sectors
  std::int64_t DataStartSector = 0;    // FAT32: reserved + 2 * sectors per FAT (cluster 2)
};

// The fields of sector 0 that the kind uses (NTFS, FAT32; any other: only the
// cluster size).
BootGeometry ParseBootSector(ByteSpan sector0, FileSystemKind kind);

// Reads sector 0 and parses it. A failure has been told in the memo line
// "512error<code>sec0".
Result<BootGeometry> ReadBootGeometry(SectorSource& source, Operator& op, FileSystemKind kind);

}  // namespace mdfs
