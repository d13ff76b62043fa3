/*
 * Reads sector 0 of a partition image into a zeroed 512-byte buffer, recognises NTFS or FAT32 from
 * signature text at fixed offsets, and reads the geometry fields of that kind. A read failure is
 * logged to the scan memo before the error is returned, and an unrecognised kind is reported to
 * the operator, so callers need not report either again.
 */
#include "scan/boot_sector.h"

#include <array>
#include <cstring>

#include "core/page.h"
#include "core/result.h"

namespace mdfs {

namespace {
bool HasText(ByteSpan s, std::size_t off, std::string_view text) {
  // A span too short to hold the text counts as no match.
  if (!InBounds(s, off, text.size())) return false;
  return std::memcmp(s.data() + off, text.data(), text.size()) == 0;
}

Status ReadSector0(SectorSource& source, Operator& op, std::array<std::uint8_t, kSectorSize>& buf) {
  buf.fill(0);
  if (const int rc = source.ReadSectors(buf.data(), 0, 1); rc != 0) {
    // The line is logged to the scan memo and also returned as the error.
    const std::string line = "512error" + std::to_string(rc) + "sec0";
    op.memo_line(MemoId::ScanLog, line);
    return Error{line, 0};
  }
  return Status::Ok();
}
}  // namespace

FileSystemKind BootSignatureKind(ByteSpan s) {
  if (HasText(s, 3, "NTFS")) return FileSystemKind::Ntfs;
  if (HasText(s, 82, "FAT32")) return FileSystemKind::Fat32;
  return FileSystemKind::Other;
}

Result<FileSystemKind> ProbePartitionImageKind(SectorSource& source, Operator& op) {
  std::array<std::uint8_t, kSectorSize> buf;
  if (const Status read = ReadSector0(source, op, buf); !read) return read.error();
  const FileSystemKind k = BootSignatureKind(buf);
  if (k == FileSystemKind::Other) {
    const Error unknown{"不可识别的分区格式 ", 0};
    op.tell(ErrorText(unknown));
    return unknown;
  }
  return k;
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
    // The data area follows the reserved sectors and two FATs. With 32 reserved sectors and 1000
    // sectors per FAT it starts at sector 2032. The widening to 64 bits comes before the doubling,
    // so that the doubling cannot overflow 32 bits.
    g.DataStartSector = static_cast<std::int64_t>(g.ReservedSectors) + 2 * static_cast<std::int64_t>(g.SectorsPerFat);
  }
  return g;
}

Result<BootGeometry> ReadBootGeometry(SectorSource& source, Operator& op, FileSystemKind kind) {
  std::array<std::uint8_t, kSectorSize> buf;
  if (const Status read = ReadSector0(source, op, buf); !read) return read.error();
  return ParseBootSector(buf, kind);
}

}  // namespace mdfs
