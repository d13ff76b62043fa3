/*
 * Restores the view of the source that a saved set was scanned from, given base (the whole-source
 * sector the set counts from) and an optional partition number. Base is first checked against the
 * whole source. Then the view is narrowed either to the named partition, or to the partition or
 * whole-disk scan window that starts at base. Any scan window is cut to at most kScanWindowSectors
 * sectors.
 */
#include "scan/set_source_view.h"

#include <algorithm>

#include "scan/partition_table.h"
#include "scan/scan_windows.h"

namespace mdfs {
namespace {

// The scan window of a part (first .. first + sectors - 1) that starts at base.
bool WindowOf(std::int64_t first, std::int64_t sectors, std::int64_t base) {
  // For a partition starting at 2048, base 2147485680 (2048 + 2147483632) is its second window.
  // Base 2049 lies inside the partition but starts no window.
  return base >= first && base - first < sectors && (base - first) % kScanWindowSectors == 0;
}

Status Narrow(SectorSource& source, std::int64_t base, std::int64_t end) {
  // The view runs from base either to end or one window on, whichever comes first. A partition of
  // 5000000000 sectors at 2048 with base 2147485680 gets 2147483632 sectors.
  if (source.SetView(base, std::min(end, base + kScanWindowSectors) - base)) return Status::Ok();
  return Error{source.path() + ": cannot read sectors from " + std::to_string(base)};
}

}  // namespace

Status SelectSetSourceView(SectorSource& source, std::int64_t base, int partition) {
  source.ClearView();
  const std::string name = source.path();
  const std::int64_t whole = source.WholeSizeInSectors();
  // Base 0 is accepted even for a source with no sectors, because of the max with 1.
  if (base < 0 || whole < 0 || base >= std::max<std::int64_t>(whole, 1)) {
    return Error{name + ": the set was scanned from sector " + std::to_string(base) + ", beyond the end of the source (" +
            std::to_string(whole) + " sectors)"};
  }
  if (partition > 0) {
    const PartitionTable table = ReadPartitionTable(source);
    if (Status selected = SelectPartition(source, table, partition); !selected) return selected;
    const std::int64_t start = source.ViewFirstSector(), sectors = source.SizeInSectors();
    if (base == 0) return Status::Ok();  // scanned from the partition on its own
    // Base is a whole-source sector here, tested against the partition's whole-source start and
    // size.
    if (!WindowOf(start, sectors, base)) {
      source.ClearView();
      return Error{name + ": the set was scanned from sector " + std::to_string(base) + ", not from partition " +
              std::to_string(partition) + " (sectors " + std::to_string(start) + " + " + std::to_string(sectors) + ")"};
    }
    return Narrow(source, base, start + sectors);
  }
  if (base == 0) {
    // A whole source that fits one window, or the first window of a larger one.
    return whole <= kScanWindowSectors ? Status::Ok() : Narrow(source, 0, whole);
  }
  const PartitionTable table = ReadPartitionTable(source);
  // Partitions are tried before whole-disk windows. Extended entries and entries that reach past
  // the source's end are skipped.
  for (const PartitionEntry& p : table.partitions) {
    if (!p.extended && !p.past_end && WindowOf(p.start, p.sectors, base)) return Narrow(source, base, p.start + p.sectors);
  }
  // A base on the whole source's window grid is a later window of a whole-disk scan.
  if (base % kScanWindowSectors == 0) return Narrow(source, base, whole);
  return Error{name + ": the set was scanned from sector " + std::to_string(base) +
               ", where no partition of this source starts; name the partition with --partition"};
}

}  // namespace mdfs
