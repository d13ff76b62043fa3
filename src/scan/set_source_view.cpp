#include "scan/set_source_view.h"

#include <algorithm>

#include "scan/partition_table.h"
#include "scan/scan_windows.h"

namespace mdfs {
namespace {

// The scan window of a part (first .. first + sectors - 1) that starts at base.
bool WindowOf(std::int64_t first, std::int64_t sectors, std::int64_t base) {
  return base >= first && base - first < sectors && (base - first) % kScanWindowSectors == 0;
}

bool Narrow(SectorSource& source, std::int64_t base, std::int64_t end, std::string& error) {
  if (source.SetView(base, std::min(end, base + kScanWindowSectors) - base)) return true;
  error = source.path() + ": cannot read sectors from " + std::to_string(base);
  return false;
}

}  // namespace

bool SelectSetSourceView(SectorSource& source, std::int64_t base, int partition, std::string& error) {
  source.ClearView();
  const std::string name = source.path();
  const std::int64_t whole = source.WholeSizeInSectors();
  if (base < 0 || whole < 0 || base >= std::max<std::int64_t>(whole, 1)) {
    error = name + ": the set was scanned from sector " + std::to_string(base) + ", beyond the end of the source (" +
            std::to_string(whole) + " sectors)";
    return false;
  }
  if (partition > 0) {
    const PartitionTable table = ReadPartitionTable(source);
    if (!SelectPartition(source, table, partition, error)) return false;
    const std::int64_t start = source.ViewFirstSector(), sectors = source.SizeInSectors();
    if (base == 0) return true;  // scanned from the partition on its own
    if (!WindowOf(start, sectors, base)) {
      error = name + ": the set was scanned from sector " + std::to_string(base) + ", not from partition " +
              std::to_string(partition) + " (sectors " + std::to_string(start) + " + " + std::to_string(sectors) + ")";
      source.ClearView();
      return false;
    }
    return Narrow(source, base, start + sectors, error);
  }
  if (base == 0) {
    // A whole source that fits one window, or the first window of a larger one.
    return whole <= kScanWindowSectors ? true : Narrow(source, 0, whole, error);
  }
  const PartitionTable table = ReadPartitionTable(source);
  for (const PartitionEntry& p : table.partitions) {
    if (!p.extended && !p.past_end && WindowOf(p.start, p.sectors, base)) return Narrow(source, base, p.start + p.sectors, error);
  }
  if (base % kScanWindowSectors == 0) return Narrow(source, base, whole, error);
  error = name + ": the set was scanned from sector " + std::to_string(base) +
          ", where no partition of this source starts; name the partition with --partition";
  return false;
}

}  // namespace mdfs
