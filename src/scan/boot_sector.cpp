#include "scan/boot_sector.h"

#include <array>
#include <cstring>

#include "core/page.h"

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

std::string BootSignatureKind(ByteSpan s) {
  if (HasText(s, 3, "NTFS")) return std::string(kFsNtfs);
  if (HasText(s, 82, "FAT32")) return std::string(kFsFat32);
  return {};
}

int ProbePartitionImageKind(SectorSource& source, Operator& op, std::string& kind) {
  std::array<std::uint8_t, kSectorSize> buf;
  if (ReadSector0(source, op, buf) != 0) return 1;
  std::string k = BootSignatureKind(buf);
  if (k.empty()) {
    op.tell("error,不可识别的分区格式 ");
    return 1;
  }
  kind = k;
  return 0;
}

BootGeometry ParseBootSector(ByteSpan s, std::string_view kind) {
  BootGeometry g;
  g.ClusterSectors = le8(s, 13);
  if (kind == kFsNtfs) g.MftCluster = le64(s, 48);
  if (kind == kFsFat32) {
    g.ReservedSectors = le16(s, 14);
    g.FatTotalSectors = le32(s, 32);
    g.SectorsPerFat = le32(s, 36);
    g.FatStartSector = g.ReservedSectors;
    g.DataStartSector = static_cast<std::int64_t>(g.ReservedSectors) + 2 * static_cast<std::int64_t>(g.SectorsPerFat);
  }
  return g;
}

int ReadBootGeometry(SectorSource& source, Operator& op, std::string_view kind, BootGeometry& geometry) {
  std::array<std::uint8_t, kSectorSize> buf;
  if (ReadSector0(source, op, buf) != 0) return 1;
  geometry = ParseBootSector(buf, kind);
  return 0;
}

}  // namespace mdfs
