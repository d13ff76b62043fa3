#include "scan/header_cache.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/page.h"

namespace mdfs {

namespace {
void EnsureBuffer(HeaderCache& cache) {
  const std::size_t bytes = static_cast<std::size_t>(kCachePieceSectors) * kSectorSize;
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

// Reads the piece of the window that holds sector. total > 0 cuts it at the end
// of the source.
int LoadPiece(SectorSource& source, HeaderCache& cache, std::int64_t total, std::int64_t sector) {
  EnsureBuffer(cache);
  const std::int64_t start = cache.CacheStart + (sector - cache.CacheStart) / kCachePieceSectors * kCachePieceSectors;
  std::int64_t count = std::min(kCachePieceSectors, cache.CacheEnd - start);
  if (total > 0 && total - start < count) count = total - start;
  cache.PieceStart = cache.PieceEnd = start;
  int rc = source.ReadSectors(cache.SectorCache.data(), start, count);
  if (rc != 0) {
    cache.loaded = false;
    return rc;
  }
  cache.PieceEnd = start + std::max<std::int64_t>(count, 0);
  return 0;
}
}  // namespace

int LoadFirstWindow(SectorSource& source, HeaderCache& cache, std::int64_t start, std::int64_t window) {
  cache.CacheStart = start;
  cache.CacheEnd = start + window;
  cache.loaded = true;
  const std::int64_t total = source.TotalSectors;
  // The whole first window must be readable; the scan keeps its first piece.
  for (std::int64_t s = start; s < cache.CacheEnd && (total <= 0 || s < total); s += kCachePieceSectors) {
    if (int rc = LoadPiece(source, cache, total, s); rc != 0) return rc;
  }
  if (cache.PieceStart != start) return LoadPiece(source, cache, total, start);
  return 0;
}

bool ReadHeaderCached(SectorSource& source, HeaderCache& cache, MutableByteSpan destination, bool advance,
                      std::int64_t total, std::int64_t window, std::int64_t sector) {
  if (destination.size() < kPageHeaderSize || window <= 0) return false;
  if (cache.Holds(sector)) {
    std::memcpy(destination.data(), cache.SectorBytes(sector), kPageHeaderSize);
    return true;
  }
  if (!advance || sector < cache.CacheStart) return ReadOneHeader(source, destination, sector) == 0;
  if (sector >= cache.CacheEnd) {
    // Move forward in whole windows, straight to the one that holds the sector.
    const std::int64_t steps = (sector - cache.CacheEnd) / window;
    cache.CacheStart = cache.CacheEnd + steps * window;
    cache.CacheEnd = cache.CacheStart + window;
    cache.PieceStart = cache.PieceEnd = cache.CacheStart;
    cache.loaded = true;
  } else if (!cache.loaded) {
    // A sector of a window whose load failed: read on its own.
    return ReadOneHeader(source, destination, sector) == 0;
  }
  if (LoadPiece(source, cache, total, sector) != 0) return false;
  if (!cache.Holds(sector)) return ReadOneHeader(source, destination, sector) == 0;  // past the end of the source
  std::memcpy(destination.data(), cache.SectorBytes(sector), kPageHeaderSize);
  return true;
}

}  // namespace mdfs
