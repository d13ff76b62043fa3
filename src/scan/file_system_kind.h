// Which file system a volume carries, as the scan and the deep repair tell them
// apart, and the name the operator reads for it.
#pragma once

#include <string_view>

namespace mdfs {

// The file system a volume carries, as far as the scan cares: NTFS and FAT32 have a
// free-cluster map it can read; any other is scanned cluster by cluster, all of it.
enum class FileSystemKind { Other, Ntfs, Fat32 };

// The name the operator reads for a kind: "NTFS", "FAT32", "" for any other.
std::string_view FileSystemName(FileSystemKind kind);
// The kind a file-system name stands for ("NTFS", "FAT32"; any other name: Other).
FileSystemKind FileSystemKindOfName(std::string_view name);

}  // namespace mdfs
