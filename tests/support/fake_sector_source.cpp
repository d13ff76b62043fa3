/*
 * Implements the in-memory sector source. Each read is logged, passed through the fail hook,
 * clamped at TotalSectors, and then copied from disk.
 */
#include "support/fake_sector_source.h"

#include <algorithm>
#include <cstring>

#include "core/rounding.h"

namespace mdfs::test {

bool FakeSectorSource::Open(const std::string& path) {
  opened = path;
  return open_ok;
}

std::int64_t FakeSectorSource::SizeInSectors() const { return RoundedQuotient(disk.size(), 512); }

int FakeSectorSource::ReadSectors(std::uint8_t* buffer, std::int64_t start, std::int64_t count) {
  // Logged before any check, so failed and out-of-range reads still appear in reads.
  reads.emplace_back(start, count);
  if (fail) {
    if (int rc = fail(start, count); rc != 0) return rc;
  }
  if (start < 0) return 2;
  // With TotalSectors 100, a read of 5 at sector 98 shrinks to 2. A start past 100 makes count
  // negative, which returns 3.
  if (TotalSectors > 0 && count > TotalSectors - start) count = TotalSectors - start;
  if (count < 0) return 3;
  const std::size_t want = static_cast<std::size_t>(count) * 512;
  const std::size_t from = static_cast<std::size_t>(start) * 512;
  // Sectors past the end of disk are not zero-filled: only the part held is copied, and the read
  // returns 3.
  const std::size_t have = from >= disk.size() ? 0 : std::min(want, disk.size() - from);
  if (have) std::memcpy(buffer, disk.data() + from, have);
  return have == want ? 0 : 3;
}

void FakeSectorSource::Put(std::int64_t sector, const std::vector<std::uint8_t>& bytes) {
  const std::size_t from = static_cast<std::size_t>(sector) * 512;
  // The disk grows to a whole number of sectors, zero-filled.
  if (disk.size() < from + bytes.size()) disk.resize((from + bytes.size() + 511) / 512 * 512, 0);
  std::memcpy(disk.data() + from, bytes.data(), bytes.size());
}

void FakeSectorSource::FailSector(std::int64_t sector, int code, std::int64_t min_count, std::int64_t max_count) {
  // Chains onto any earlier hook, which is asked first and wins with its own code.
  auto prev = fail;
  fail = [prev, sector, code, min_count, max_count](std::int64_t start, std::int64_t count) {
    if (prev) {
      if (int rc = prev(start, count); rc != 0) return rc;
    }
    if (count < min_count || count > max_count) return 0;
    // A zero-count read still fails when it starts at the given sector.
    return (sector >= start && sector < start + std::max<std::int64_t>(count, 1)) ? code : 0;
  };
}

}  // namespace mdfs::test
