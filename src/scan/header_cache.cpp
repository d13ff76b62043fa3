#include "scan/header_cache.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/page.h"

namespace mdfs {

namespace {
void EnsureBuffer(HeaderCache& cache, std::int64_t window) {
  const std::size_t bytes = static_cast<std::size_t>(window) * kSectorSize;
  if (cache.SectorCache.size() < bytes) cache.SectorCache.assign(bytes, 0);
}

int ReadOneHeader(SectorSource& source, MutableByteSpan destination, std::int64_t sector) {
  // Zeroed, so that a read that brings nothing (at the very end of the source)
  // cannot hand on the bytes of an earlier sector.
  std::array<std::uint8_t, kSectorSize> one{};
  if (source.ReadSectors(one.data(), sector, 1) != 0) return 1;
  std::memcpy(destination.data(), one.data(), kPageHeaderSize);
  return 0;
}
}  // namespace

int LoadFirstWindow(SectorSource& source, HeaderCache& cache, std::int64_t start, std::int64_t window) {
  EnsureBuffer(cache, window);
  cache.CacheStart = start;
  cache.CacheEnd = start + window;
  int rc = source.ReadSectors(cache.SectorCache.data(), start, window);
  cache.loaded = rc == 0;
  return rc;
}

int ReadHeaderCached(SectorSource& source, HeaderCache& cache, MutableByteSpan destination, bool advance,
                     std::int64_t total, std::int64_t window, std::int64_t sector) {
  if (destination.size() < kPageHeaderSize || window <= 0) return 1;
  if (cache.Holds(sector)) {
    std::memcpy(destination.data(), cache.SectorBytes(sector), kPageHeaderSize);
    return 0;
  }
  // Look-aheads, sectors behind the window and sectors of a window whose load
  // failed are read one by one; the window itself never moves back.
  if (!advance || sector < cache.CacheEnd) return ReadOneHeader(source, destination, sector);
  EnsureBuffer(cache, window);
  // Jump straight to the window that holds the sector (same result as stepping).
  const std::int64_t steps = (sector - cache.CacheEnd) / window;
  cache.CacheStart = cache.CacheEnd + steps * window;
  cache.CacheEnd = cache.CacheStart + window;
  std::int64_t count = window;
  if (total > 0 && total - cache.CacheStart < count) count = total - cache.CacheStart;
  if (source.ReadSectors(cache.SectorCache.data(), cache.CacheStart, count) != 0) {
    cache.loaded = false;
    return 1;
  }
  cache.loaded = true;
  std::memcpy(destination.data(), cache.SectorBytes(sector), kPageHeaderSize);
  return 0;
}

}  // namespace mdfs
