// The partition table of a whole disk (raw image, container or block device): MBR
// with its extended partitions, or GPT, read through libblkid's partition probing.
//
// A raw image or device is probed on its own descriptor. A container is probed on a
// sparse in-memory copy of the disk that holds only the sectors a partition table
// lives in: the first and last MiB (MBR, GPT and its backup) and the chain of
// extended boot records of every extended partition.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"
#include "scan/file_system_kind.h"
#include "scan/sector_source.h"

namespace mdfs {

struct PartitionEntry {
  int number = 0;            // as the table numbers it: MBR 1-4 primary, 5... logical; GPT 1...
  std::int64_t start = 0;    // first sector on the disk
  std::int64_t sectors = 0;  // size in sectors
  std::string type;          // MBR: "0x0c"; GPT: the partition type GUID
  bool extended = false;     // an MBR extended partition (a container of logical ones)
  FileSystemKind file_system = FileSystemKind::Other;  // from its boot sector (see BootSignatureKind)
  bool past_end = false;     // start + sectors reaches beyond the end of the disk
};

struct PartitionTable {
  std::string scheme;  // "dos" (MBR), "gpt", or "" when the disk has no partition table
  std::vector<PartitionEntry> partitions;
  std::string error;   // set when the probe itself failed (the table is then empty)
};

// The partition table of the whole source (the source's view is ignored).
PartitionTable ReadPartitionTable(SectorSource& source);

// The entry numbered number, or null.
const PartitionEntry* FindPartition(const PartitionTable& table, int number);

// Narrows source to the partition numbered number. Fails, naming the source and
// the reason, when there is no partition table, no such partition,
// the partition is an extended one, or it runs past the end of the disk.
Status SelectPartition(SectorSource& source, const PartitionTable& table, int number);

}  // namespace mdfs
