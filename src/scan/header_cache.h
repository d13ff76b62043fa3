// The scanner's header cache: a window of 12288 sectors (6 MB) that moves forward
// with the scan, so that probing the header of every grid sector costs one large
// sequential read instead of one small read per sector.
//
// Windows start at the scan start plus a multiple of the window size; the last
// window of a source ends at its last sector. A window is read in pieces of 512
// sectors as the scan reaches them, into one 256 KB buffer that stays in the
// processor's cache while its headers are tested (a 6 MB buffer would not, and
// the scan would run at half the speed of the disk). A piece that cannot be read
// marks its window failed: the window then serves nothing more, and its sectors
// are read one by one, so each unreadable sector is named.
#pragma once

#include <cstdint>
#include <vector>

#include "core/bytes.h"
#include "scan/sector_source.h"

namespace mdfs {

inline constexpr std::int64_t kCacheWindowSectors = 12288;
inline constexpr std::int64_t kCachePieceSectors = 512;

struct HeaderCache {
  std::vector<std::uint8_t> SectorCache;  // the current piece, kCachePieceSectors * 512 bytes
  std::int64_t CacheStart = 0;            // the window: CacheStart <= s < CacheEnd
  std::int64_t CacheEnd = 0;
  std::int64_t PieceStart = 0;            // sectors in SectorCache: PieceStart <= s < PieceEnd
  std::int64_t PieceEnd = 0;
  bool loaded = false;                    // false: the window serves no sector

  bool Holds(std::int64_t sector) const { return loaded && sector >= PieceStart && sector < PieceEnd; }
  // The cached bytes of a sector Holds() (512 bytes).
  const std::uint8_t* SectorBytes(std::int64_t sector) const {
    return SectorCache.data() + static_cast<std::size_t>(sector - PieceStart) * 512;
  }
};

// Sets the window to start .. start + window and reads all of it (cut at the
// source's TotalSectors), keeping its first piece. Returns ReadSectors' code of the
// first piece that failed (the window is then empty), or 0.
int LoadFirstWindow(SectorSource& source, HeaderCache& cache, std::int64_t start, std::int64_t window);

// Copies the first 96 bytes of sector into destination (at least 96 bytes). With
// advance the window may move forward to hold the sector (reads are cut at
// total); without it, or for a sector in front of the window, the one sector is
// read directly. False when the sector cannot be read.
bool ReadHeaderCached(SectorSource& source, HeaderCache& cache, MutableByteSpan destination, bool advance,
                      std::int64_t total, std::int64_t window, std::int64_t sector);

}  // namespace mdfs
