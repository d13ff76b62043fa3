/*
 * Converts between each file-system kind and its operator-facing name; names match exactly, so
 * "ntfs" maps to Other.
 */
#include "scan/file_system_kind.h"

namespace mdfs {

std::string_view FileSystemName(FileSystemKind kind) {
  switch (kind) {
    case FileSystemKind::Ntfs: return "NTFS";
    case FileSystemKind::Fat32: return "FAT32";
    case FileSystemKind::Other: break;
  }
  // Other, and any value outside the enum, reaches here and gets the empty name.
  return "";
}

FileSystemKind FileSystemKindOfName(std::string_view name) {
  if (name == "NTFS") return FileSystemKind::Ntfs;
  if (name == "FAT32") return FileSystemKind::Fat32;
  return FileSystemKind::Other;
}

}  // namespace mdfs
