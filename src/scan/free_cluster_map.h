// Free-cluster maps: which clusters of an NTFS or FAT32 volume the file system
// marks as in use, so that a scan of free clusters only can skip them. A lost
// database page survives only in space the file system considers free.
//
// NTFS: the data of the $Bitmap system file is copied into the "bitmap" file of
// the fragment set (bit c % 8 of byte c / 8 set = cluster c in use) and looked up
// there. $Bitmap is MFT record 6; its data runs are read from the data attribute
// (type 0x80) of that 1024-byte record:
//
//   record: off 4  u16 update sequence offset   off 6  u16 update sequence count
//           off 20 u16 first attribute offset
//   attribute: off 0 u32 type   off 4 u32 length   off 32 u16 run list offset
//   run: header h (low nibble L = length bytes, high nibble O = offset bytes),
//        L bytes run length, O bytes signed offset from the previous run's start
//        (the first run's offset is its start cluster); h = 0 ends the list.
//
// The last two bytes of each 512-byte sector of a record on disk hold the update
// sequence number; their real values are kept in the update sequence array. The
// reader puts them back before walking the record, so a run list crossing byte 510
// reads right.
//
// FAT32: a cluster is free when its 32-bit FAT entry is zero. A 20-sector window
// of the first FAT moves forward with the scan.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/binary_file.h"
#include "core/bytes.h"
#include "core/operator.h"
#include "scan/file_system_kind.h"
#include "scan/sector_source.h"

namespace mdfs {

inline constexpr std::int64_t kFatWindowSectors = 20;
inline constexpr std::int64_t kFatWindowBytes = kFatWindowSectors * 512;  // 10240

// The FAT32 window of the scan.
struct FatWindowState {
  std::int64_t FatStartSector = 0;
  std::int64_t DataStartSector = 0;
  std::int64_t FatWindowSector = 0;
  std::int64_t FatWindowOffset = 0;
  std::int64_t FatWindowEnd = 0;
  std::array<std::uint8_t, kFatWindowBytes> FatWindow{};
  bool loaded = false;
};

// The NTFS bitmap copy, read back through a small block cache (each lookup gives
// the same answer as a positioned 2-byte read of the file).
struct NtfsBitmapState {
  BinaryFile BitmapStream;
  std::int64_t size = 0;
  std::vector<std::uint8_t> block;
  std::int64_t block_offset = -1;
};

struct FreeClusterMap {
  FileSystemKind kind = FileSystemKind::Other;  // Other: no map, never in use
  std::int64_t ClusterSectors = 1;  // sectors per cluster
  NtfsBitmapState ntfs;
  FatWindowState fat;
};

// Applies the update-sequence fix-ups to an MFT record in place. Returns false
// (record unchanged) when the record does not carry a consistent update sequence.
bool ApplyUpdateSequence(MutableByteSpan record);

// One data run of a run list.
struct DataRun {
  std::int64_t start_cluster = 0;
  std::int64_t clusters = 0;
  bool sparse = false;  // no offset field
};

// Decodes the run list of the data attribute of an MFT record. Returns false when
// the record has no data attribute or its attribute chain or run list leaves the
// record or is malformed (zero-length attribute, field wider than 8 bytes).
bool DecodeBitmapRuns(ByteSpan record, std::vector<DataRun>& runs);

// Copies $Bitmap of the NTFS volume into path and opens it read-only as the map's
// BitmapStream. volume_sectors bounds the copy (a run list asking for more than a
// bitmap of this volume can hold is damaged). False after the operator was told
// why (or, for a record whose run list is damaged, with nothing to tell).
bool BuildNtfsBitmapFile(SectorSource& source, Operator& op, FreeClusterMap& map, std::uint64_t mft_cluster,
                         std::int64_t volume_sectors, const std::string& path);

// Appends every sector of a run of clusters to out. False after the memo line
// "512bitmaperror<code>sec<first sector of the run>", or when out cannot take them.
bool AppendClusterRun(SectorSource& source, Operator& op, std::int64_t cluster_sectors, BinaryFile& out,
                      std::int64_t first_cluster, std::int64_t count);

// Sets up and loads the first FAT window. False after "读fat表错误<code>sec<sector>".
bool SetUpFatWindow(SectorSource& source, Operator& op, FatWindowState& fat, std::int64_t reserved_sectors,
                    std::int64_t sectors_per_fat);

// True when the cluster holding sector is in use. Sectors are asked in ascending
// order. Any kind other than NTFS and FAT32 answers false.
bool IsClusterInUse(SectorSource& source, Operator& op, FreeClusterMap& map, std::int64_t sector);

}  // namespace mdfs
