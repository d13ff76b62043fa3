/*
 * Reads a whole disk's partition table through libblkid and narrows a sector source to one
 * partition. A source with a raw descriptor is probed directly; any other source is copied into a
 * sparse memfd of the disk's size, holding only the first and last MiB. That copy is probed once
 * to find MBR extended partitions, their boot-record chains are copied in, and the probe is
 * repeated on a fresh table. A GPT signature left without a probed scheme becomes an error, and
 * each usable entry is checked against the disk's end and typed by its boot sector.
 */
#include "scan/partition_table.h"

#include <blkid.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <set>

#include "core/page.h"
#include "scan/boot_sector.h"

namespace mdfs {
namespace {

constexpr std::int64_t kEdgeBytes = 1 << 20;  // the first and last MiB of a disk
constexpr int kMaxLogicalPartitions = 256;

// An in-memory file of the container's media size (sparse: only what is copied
// into it takes memory). Closed when it goes out of scope.
struct MemoryDisk {
  // Stays -1 until memfd_create succeeds, so the destructor closes only a descriptor that was
  // opened.
  int fd = -1;
  ~MemoryDisk() {
    if (fd >= 0) ::close(fd);
  }
  // Writes the bytes at the same offset they have on the disk, so the probe finds each sector in
  // its place; false when offset lies outside the disk, the read fails or the write is short.
  bool CopyFrom(SectorSource& source, std::int64_t offset, std::int64_t bytes, std::int64_t disk_bytes) {
    if (offset < 0 || offset >= disk_bytes) return false;
    // Clipped to the disk's end: with disk_bytes 3 MiB, offset 2.5 MiB and bytes 1 MiB, only 0.5
    // MiB is copied.
    if (bytes > disk_bytes - offset) bytes = disk_bytes - offset;
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(bytes));
    if (!source.ReadWholeBytes(offset, buf)) return false;
    return ::pwrite(fd, buf.data(), buf.size(), offset) == static_cast<ssize_t>(buf.size());
  }
};

// The extended boot records of an MBR extended partition starting at first
// (sectors): each names the next one relative to first in its second entry.
void CopyExtendedChain(SectorSource& source, MemoryDisk& disk, std::int64_t first, std::int64_t disk_bytes) {
  // seen ends a chain whose link points back to a record already read; the loop also stops after
  // kMaxLogicalPartitions records.
  std::set<std::int64_t> seen;
  std::int64_t at = first;
  for (int i = 0; i < kMaxLogicalPartitions && seen.insert(at).second; ++i) {
    std::array<std::uint8_t, kSectorSize> ebr{};
    if (at * static_cast<std::int64_t>(kSectorSize) >= disk_bytes) return;
    if (!source.ReadWholeBytes(at * kSectorSize, ebr)) return;
    // Copied so the second probe can follow the same chain through the memory disk.
    if (!disk.CopyFrom(source, at * kSectorSize, kSectorSize, disk_bytes)) return;
    if (ebr[510] != 0x55 || ebr[511] != 0xAA) return;
    // Start field (offset 8) of the second entry (446 + 16): the next record's sector, counted
    // from first rather than from at; with first 2048 and next 4096 the next record is read at
    // 6144.
    const std::uint32_t next = le32(ebr, 446 + 16 + 8);
    if (next == 0) return;
    at = first + next;
  }
}

// Formats the MBR type byte as two hex digits, e.g. 12 -> "0x0c", for entries that have no type
// string.
std::string Hex(int v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%02x", v & 0xff);
  return b;
}

// Probes the partition table on fd (size bytes) and fills table; false with
// table.error set when the probe fails.
bool ProbeTable(int fd, std::int64_t size, PartitionTable& table) {
  blkid_probe pr = blkid_new_probe();
  if (pr == nullptr) {
    table.error = "cannot start the partition probe";
    return false;
  }
  bool ok = false;
  if (blkid_probe_set_device(pr, fd, 0, size) == 0) {
    // Superblock probing is off, so only the partition table is examined.
    blkid_probe_enable_superblocks(pr, 0);
    blkid_probe_enable_partitions(pr, 1);
    blkid_probe_set_partitions_flags(pr, BLKID_PARTS_ENTRY_DETAILS);
    // blkid_do_safeprobe returns 0 when a table was found, 1 when nothing was found and a negative
    // value on error or ambiguity; only 0 fills entries, while 1 still counts as success with
    // scheme left empty.
    const int rc = blkid_do_safeprobe(pr);
    ok = rc >= 0;
    blkid_partlist list = rc == 0 ? blkid_probe_get_partitions(pr) : nullptr;
    blkid_parttable root = list ? blkid_partlist_get_table(list) : nullptr;
    if (root != nullptr) {
      const char* type = blkid_parttable_get_type(root);
      table.scheme = type ? type : "";
      const int n = blkid_partlist_numof_partitions(list);
      for (int i = 0; i < n; ++i) {
        blkid_partition p = blkid_partlist_get_partition(list, i);
        if (p == nullptr) continue;
        PartitionEntry e;
        e.number = blkid_partition_get_partno(p);
        e.start = blkid_partition_get_start(p);
        e.sectors = blkid_partition_get_size(p);
        const char* guid = blkid_partition_get_type_string(p);
        // A GPT entry gives its type GUID as a string; an MBR entry gives none, so its numeric
        // type is shown in hex.
        e.type = guid ? guid : Hex(blkid_partition_get_type(p));
        e.extended = blkid_partition_is_extended(p) != 0;
        table.partitions.push_back(e);
      }
    }
    if (!ok) table.error = "the partition table is ambiguous or unreadable";
  } else {
    table.error = "cannot read the disk for partition probing";
  }
  blkid_free_probe(pr);
  return ok;
}

}  // namespace

PartitionTable ReadPartitionTable(SectorSource& source) {
  PartitionTable table;
  // The whole size, not the view, so the table is read however the source is narrowed.
  const std::int64_t disk_sectors = source.WholeSizeInSectors();
  if (disk_sectors <= 0) {
    table.error = "the disk has no size";
    return table;
  }
  const std::int64_t disk_bytes = disk_sectors * static_cast<std::int64_t>(kSectorSize);
  if (source.RawFd() >= 0) {
    ProbeTable(source.RawFd(), disk_bytes, table);
  } else {
    MemoryDisk disk;
    disk.fd = ::memfd_create("partition-probe", MFD_CLOEXEC);
    // ftruncate gives the memfd the disk's size without filling it, so the probe sees real offsets
    // while only the copied sectors take memory.
    if (disk.fd < 0 || ::ftruncate(disk.fd, disk_bytes) != 0 ||
        !disk.CopyFrom(source, 0, kEdgeBytes, disk_bytes) ||
        !disk.CopyFrom(source, std::max<std::int64_t>(disk_bytes - kEdgeBytes, 0), kEdgeBytes, disk_bytes)) {
      table.error = "cannot copy the partition table sectors of the container";
      return table;
    }
    // First pass: the primary table names the extended partitions; their boot
    // record chains are copied, then the table is probed again with them.
    ProbeTable(disk.fd, disk_bytes, table);
    bool copied = false;
    for (const PartitionEntry& e : table.partitions) {
      if (e.extended) {
        CopyExtendedChain(source, disk, e.start, disk_bytes);
        copied = true;
      }
    }
    if (copied) {
      // ProbeTable appends entries, so the table is reset before the second probe; without it
      // every first-pass entry would appear twice.
      table = PartitionTable();
      ProbeTable(disk.fd, disk_bytes, table);
    }
  }
  if (table.scheme.empty() && table.error.empty()) {
    // A GPT whose headers both fail their checks is no table to the probing
    // library; say so instead of "no partition table", naming both places tried.
    static constexpr char kGptSignature[] = "EFI PART";
    // sector > 0 keeps a one-sector disk from testing sector 0 as a backup header.
    auto gpt_at = [&](std::int64_t sector) {
      std::array<std::uint8_t, kSectorSize> b{};
      return sector > 0 && source.ReadWholeBytes(sector * static_cast<std::int64_t>(kSectorSize), b) &&
             std::equal(b.begin(), b.begin() + 8, kGptSignature);
    };
    const bool primary = gpt_at(1), backup = gpt_at(disk_sectors - 1);
    // With both signatures present on a disk of N sectors, the message names sector 1 and its
    // backup at N - 1; with only the backup, it names N - 1 and calls the other copy missing.
    if (primary || backup)
      table.error = std::string("the GPT header at sector ") + (primary ? "1" : std::to_string(disk_sectors - 1)) +
                    " fails its checks, and " +
                    (primary && backup ? "so does its backup at sector " + std::to_string(disk_sectors - 1)
                                       : std::string("the other copy is missing")) +
                    "; the partitions cannot be trusted";
  }
  for (PartitionEntry& e : table.partitions) {
    // Compares sectors with disk_sectors - start instead of adding, so huge values cannot
    // overflow; disk 1000, start 900, sectors 200 gives 200 > 100, past the end.
    e.past_end = e.start < 0 || e.sectors < 0 || e.start > disk_sectors || e.sectors > disk_sectors - e.start;
    // Extended, past-end and empty entries get no boot-sector read, and a failed read below also
    // leaves file_system at Other.
    if (e.extended || e.past_end || e.sectors == 0) continue;
    std::array<std::uint8_t, kSectorSize> boot{};
    if (source.ReadWholeBytes(e.start * static_cast<std::int64_t>(kSectorSize), boot)) {
      e.file_system = BootSignatureKind(boot);
    }
  }
  return table;
}

const PartitionEntry* FindPartition(const PartitionTable& table, int number) {
  for (const PartitionEntry& e : table.partitions)
    if (e.number == number) return &e;
  return nullptr;
}

// Checks run in order: probe error, no scheme, no such entry, extended entry, then past end or a
// view the source refuses, each with its own message.
Status SelectPartition(SectorSource& source, const PartitionTable& table, int number) {
  const std::string name = source.path();
  if (!table.error.empty())
    return Error{name + ": cannot read the partition table: " + table.error};
  if (table.scheme.empty())
    return Error{name + ": the disk has no partition table"};
  const PartitionEntry* e = FindPartition(table, number);
  if (e == nullptr)
    return Error{name + ": the " + table.scheme + " partition table has no partition " + std::to_string(number)};
  if (e->extended)
    return Error{name + ": partition " + std::to_string(number) + " is an extended partition (it holds logical ones)"};
  if (e->past_end || !source.SetView(e->start, e->sectors)) {
    return Error{name + ": partition " + std::to_string(number) + " (sectors " + std::to_string(e->start) + " + " +
            std::to_string(e->sectors) + ") runs past the end of the disk (" +
            std::to_string(source.WholeSizeInSectors()) + " sectors); it is not scanned"};
  }
  return Status::Ok();
}

}  // namespace mdfs
