// The scanner's header cache: a window of 12288 sectors (6 MB) that moves forward
// with the scan, so that probing the header of every grid sector costs one large
// read per window instead of one small read per sector.
//
// Windows start at the scan start plus a multiple of the window size; the last
// window of a source ends at its last sector. A window whose load failed holds no
// sector until a later load succeeds.
#pragma once

#include <cstdint>
#include <vector>

#include "core/bytes.h"
#include "scan/sector_source.h"

namespace mdfs {

inline constexpr std::int64_t kCacheWindowSectors = 12288;

struct HeaderCache {
  std::vector<std::uint8_t> SectorCache;  // window * 512 bytes once loaded
  std::int64_t CacheStart = 0;
  std::int64_t CacheEnd = 0;
  bool loaded = false;  // false: the window holds no sector

  bool Holds(std::int64_t sector) const { return loaded && sector >= CacheStart && sector < CacheEnd; }
  // The cached bytes of a sector the window holds (512 bytes).
  const std::uint8_t* SectorBytes(std::int64_t sector) const {
    return SectorCache.data() + static_cast<std::size_t>(sector - CacheStart) * 512;
  }
};

// Sets the window to start .. start + window and loads it (clamped by the source's
// TotalSectors). Returns ReadSectors' code; the window is empty on failure.
int LoadFirstWindow(SectorSource& source, HeaderCache& cache, std::int64_t start, std::int64_t window);

// Copies the first 96 bytes of sector into destination (at least 96 bytes). With
// advance the window may move forward to hold the sector (the load is cut at
// total); without it, or for a sector in front of the window, the one sector is
// read directly. Returns 0, or 1 when the sector cannot be read.
int ReadHeaderCached(SectorSource& source, HeaderCache& cache, MutableByteSpan destination, bool advance,
                     std::int64_t total, std::int64_t window, std::int64_t sector);

}  // namespace mdfs
