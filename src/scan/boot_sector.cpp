#include "scan/boot_sector.h"

#include <array>
#include <cstring>

#include "core/page.h"
#include "core/result.h"

namespace mdfs {

namespace {
bool HasText(ByteSpan s, std::size_t off, std::string_view text) {
  if (!InBounds(s, off, text.size())) return false;
  return std::memcmp(s.data() + off, text.data(), text.size()) == 0;
}

int ReadSector0(SectorSource& source, Operator& op, std::array<std::uint8_t, kSectorSize>& buf) {
  buf.fill(0);
  int rc = source.ReadSectors(buf.data(), 0, 1);
  if (rc != 0) {
    op.memo_line(MemoId::ScanLog, "512error" + std::to_string(rc) + "sec0");
    return 1;
  }
  return 0;
}
}  // namespace

FileSystemKind BootSignatureKind(ByteSpan s) {
  if (HasText(s, 3, "NTFS")) return FileSystemKind::Ntfs;
  if (HasText(s, 82, "FAT32")) return FileSystemKind::Fat32;
  return FileSystemKind::Other;
}

int ProbePartitionImageKind(SectorSource& source, Operator& op, FileSystemKind& kind) {
  std::array<std::uint8_t, kSectorSize> buf;
  if (ReadSector0(source, op, buf) != 0) return 1;
  const FileSystemKind k = BootSignatureKind(buf);
  if (k == FileSystemKind::Other) {
    op.tell(ErrorText({"不可识别的分区格式 ", 0}));
    return 1;
  }
  kind = k;
  return 0;
}

BootGeometry ParseBootSector(ByteSpan s, FileSystemKind kind) {
  BootGeometry g;
  g.ClusterSectors = le8(s, 13);
  if (kind == FileSystemKind::Ntfs) g.MftCluster = le64(s, 48);
  if (kind == FileSystemKind::Fat32) {
    g.ReservedSectors = le16(s, 14);
    g.FatTotalSectors = le32(s, 32);
    g.SectorsPerFat = le32(s, 36);
    g.FatStartSector = g.ReservedSectors;
    g.DataStartSector = static_cast<std::int64_t>(g.ReservedSectors) + 2 * static_cast<std::int64_t>(g.SectorsPerFat);
  }
  return g;
}

int ReadBootGeometry(SectorSource& source, Operator& op, FileSystemKind kind, BootGeometry& geometry) {
  std::array<std::uint8_t, kSectorSize> buf;
  if (ReadSector0(source, op, buf) != 0) return 1;
  geometry = ParseBootSector(buf, kind);
  return 0;
}

}  // namespace mdfs
