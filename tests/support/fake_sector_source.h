// An in-memory sector source for tests: the bytes of a small "disk", the same
// clamping at TotalSectors as the real source, a log of every read, and reads
// that fail on demand (a given call, or any read touching a given sector).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "scan/sector_source.h"

namespace mdfs::test {

class FakeSectorSource : public SectorSource {
 public:
  std::vector<std::uint8_t> disk;                       // sector s at byte s * 512
  std::vector<std::pair<std::int64_t, std::int64_t>> reads;  // (start, count) asked, in order
  // Returns a non-zero code to make a read fail before anything is copied.
  std::function<int(std::int64_t start, std::int64_t count)> fail;
  bool open_ok = true;
  std::string opened;

  explicit FakeSectorSource(std::int64_t sectors = 0) : disk(static_cast<std::size_t>(sectors) * 512, 0) {}

  bool Open(const std::string& path) override;
  std::int64_t SizeInSectors() const override;
  int ReadSectors(std::uint8_t* buffer, std::int64_t start, std::int64_t count) override;

  // Copies bytes into the disk at sector (growing it when needed).
  void Put(std::int64_t sector, const std::vector<std::uint8_t>& bytes);
  std::uint8_t* At(std::int64_t sector) { return disk.data() + sector * 512; }
  // A read of count sectors in [min_count, max_count] that touches sector fails with code.
  void FailSector(std::int64_t sector, int code = 3, std::int64_t min_count = 0,
                  std::int64_t max_count = INT64_MAX);
};

}  // namespace mdfs::test
