#include "scan/free_cluster_map.h"

#include <algorithm>
#include <cstring>

#include "core/page.h"
#include "core/result.h"

namespace mdfs {

namespace {
constexpr std::size_t kRecordSize = 1024;
constexpr std::int64_t kBitmapBlock = 64 * 1024;
}  // namespace

bool ApplyUpdateSequence(MutableByteSpan rec) {
  if (rec.size() < kRecordSize) return false;
  const std::size_t usa = le16(rec, 4);
  const std::size_t count = le16(rec, 6);
  // One entry for the sequence number, then one per 512-byte sector.
  if (count < 2 || count - 1 > kRecordSize / 512) return false;
  if (!InBounds(kRecordSize, usa, 2 * count)) return false;
  const std::uint16_t usn = le16(rec, usa);
  for (std::size_t i = 1; i < count; ++i) {
    if (le16(rec, i * 512 - 2) != usn) return false;  // torn record: leave it as read
  }
  for (std::size_t i = 1; i < count; ++i) {
    rec[i * 512 - 2] = rec[usa + 2 * i];
    rec[i * 512 - 1] = rec[usa + 2 * i + 1];
  }
  return true;
}

bool DecodeBitmapRuns(ByteSpan rec, std::vector<DataRun>& runs) {
  runs.clear();
  if (rec.size() < kRecordSize) return false;
  rec = rec.first(kRecordSize);
  std::size_t a = le16(rec, 20);
  while (true) {
    if (!InBounds(rec, a, 8)) return false;
    if (le32(rec, a) == 0x80) break;
    const std::size_t len = le16(rec, a + 4);
    if (len == 0) return false;  // a zero length would never leave this attribute
    a += len;
  }
  std::size_t r = a + le16(rec, a + 32);
  std::int64_t prev = 0;
  bool first = true;
  while (r < rec.size() && rec[r] != 0) {
    const std::size_t L = rec[r] & 0x0F;
    const std::size_t O = rec[r] >> 4;
    if (L == 0 || L > 8 || O > 8 || !InBounds(rec, r + 1, L + O)) return false;
    std::uint64_t length = 0;
    for (std::size_t i = 0; i < L; ++i) length |= static_cast<std::uint64_t>(rec[r + 1 + i]) << (8 * i);
    DataRun run;
    run.clusters = static_cast<std::int64_t>(length & 0x7FFFFFFFFFFFFFFFull);
    if (O == 0) {
      run.sparse = true;
    } else {
      std::uint64_t off = 0;
      for (std::size_t i = 0; i < O; ++i) off |= static_cast<std::uint64_t>(rec[r + 1 + L + i]) << (8 * i);
      if (first) {
        run.start_cluster = static_cast<std::int64_t>(off & 0x7FFFFFFFFFFFFFFFull);
      } else {
        // Sign-extend the O-byte distance from the previous run's start. The sum
        // wraps rather than overflows; a start no disk can hold is refused later.
        if (O < 8 && (off >> (8 * O - 1)) & 1) off |= ~0ull << (8 * O);
        run.start_cluster = static_cast<std::int64_t>(static_cast<std::uint64_t>(prev) + off);
      }
      prev = run.start_cluster;
      first = false;
    }
    runs.push_back(run);
    r += 1 + L + O;
  }
  if (r >= rec.size()) return false;  // the list ran off the record without its end mark
  return true;
}

bool AppendClusterRun(SectorSource& source, Operator& op, std::int64_t cluster_sectors, BinaryFile& out,
                      std::int64_t first_cluster, std::int64_t count) {
  const std::int64_t first = cluster_sectors * first_cluster;
  const std::int64_t n = cluster_sectors * count;
  std::array<std::uint8_t, kSectorSize> sector{};
  for (std::int64_t k = 0; k < n; ++k) {
    int rc = source.ReadSectors(sector.data(), first + k, 1);
    if (rc != 0) {
      op.memo_line(MemoId::ScanLog, "512bitmaperror" + std::to_string(rc) + "sec" + std::to_string(first));
      return false;
    }
    if (!out.Append(sector)) return false;
  }
  return true;
}

bool BuildNtfsBitmapFile(SectorSource& source, Operator& op, FreeClusterMap& map, std::uint64_t mft_cluster,
                         std::int64_t volume_sectors, const std::string& path) {
  const std::int64_t cs = map.ClusterSectors;
  // The MFT cluster comes from a boot sector that may be damaged: a record sector
  // that does not fit in 64 bits cannot be read.
  if (mft_cluster > static_cast<std::uint64_t>((INT64_MAX - 12) / std::max<std::int64_t>(cs, 1))) return false;
  const std::int64_t record_sector = cs * static_cast<std::int64_t>(mft_cluster) + 12;
  std::array<std::uint8_t, kRecordSize> rec{};
  int rc = source.ReadSectors(rec.data(), record_sector, 2);
  if (rc != 0) {
    op.memo_line(MemoId::ScanLog, "读bitmap错误" + std::to_string(rc) + "sec" + std::to_string(record_sector));
    return false;
  }
  ApplyUpdateSequence(rec);
  std::vector<DataRun> runs;
  if (!DecodeBitmapRuns(rec, runs)) return false;

  map.ntfs.BitmapStream.Close();
  map.ntfs.block_offset = -1;
  BinaryFile out = BinaryFile::Create(path);
  if (!out.is_open()) {
    op.tell(ErrorText({"无法创建bitmap文件"}));
    return false;
  }
  // A bitmap of this volume needs one bit per cluster; a run list asking for more
  // (plus one cluster of slack) is damaged and would copy most of the disk.
  const std::int64_t cluster_bytes = cs * 512;
  const std::int64_t volume_clusters = volume_sectors > 0 ? volume_sectors / cs + 1 : INT64_MAX / 16;
  const std::int64_t max_clusters = (volume_clusters / 8 + cluster_bytes - 1) / cluster_bytes + 1;
  // Start clusters whose first sector has no 64-bit byte offset lie on no disk.
  const std::int64_t max_start = INT64_MAX / 512 / cs;
  std::int64_t copied = 0;
  for (const auto& run : runs) {
    if (run.clusters > max_clusters - copied || run.start_cluster > max_start || run.start_cluster < -max_start) {
      op.tell(ErrorText({"向bitmap文件写内容失败"}));
      return false;
    }
    copied += run.clusters;
    bool appended = true;
    if (run.sparse) {
      // A run without clusters on disk reads as zeros.
      std::vector<std::uint8_t> zeros(static_cast<std::size_t>(cluster_bytes), 0);
      for (std::int64_t c = 0; c < run.clusters && appended; ++c) appended = out.Append(zeros);
    } else {
      appended = AppendClusterRun(source, op, cs, out, run.start_cluster, run.clusters);
    }
    if (!appended) {
      op.tell(ErrorText({"向bitmap文件写内容失败"}));
      return false;
    }
  }
  out.Close();
  map.ntfs.BitmapStream = BinaryFile::OpenRead(path);
  if (!map.ntfs.BitmapStream.is_open()) {
    op.tell(ErrorText({"无法打开bitmap文件"}));
    return false;
  }
  map.ntfs.size = map.ntfs.BitmapStream.Size();
  return true;
}

bool SetUpFatWindow(SectorSource& source, Operator& op, FatWindowState& fat, std::int64_t reserved_sectors,
                    std::int64_t sectors_per_fat) {
  fat.FatStartSector = reserved_sectors;
  fat.DataStartSector = reserved_sectors + 2 * sectors_per_fat;
  fat.FatWindowSector = fat.FatStartSector;
  fat.FatWindowOffset = 0;
  fat.FatWindowEnd = kFatWindowBytes;
  fat.FatWindow.fill(0);
  int rc = source.ReadSectors(fat.FatWindow.data(), fat.FatWindowSector, kFatWindowSectors);
  fat.loaded = rc == 0;
  if (rc != 0) {
    op.memo_line(MemoId::ScanLog, "读fat表错误" + std::to_string(rc) + "sec" + std::to_string(fat.FatWindowSector));
    return false;
  }
  return true;
}

namespace {

bool NtfsInUse(NtfsBitmapState& bm, std::int64_t cluster_sectors, std::int64_t sector) {
  if (!bm.BitmapStream.is_open() || sector < 0) return false;
  const std::int64_t c = sector / cluster_sectors;
  const std::int64_t b = c / 8;
  // Two bytes must be readable at b, as a positioned 2-byte read would need.
  if (b + 2 > bm.size) return false;
  if (bm.block_offset < 0 || b < bm.block_offset || b >= bm.block_offset + static_cast<std::int64_t>(bm.block.size())) {
    bm.block.resize(kBitmapBlock);
    bm.block_offset = b - b % kBitmapBlock;
    bm.block.resize(bm.BitmapStream.ReadAt(bm.block_offset, bm.block));
    if (b >= bm.block_offset + static_cast<std::int64_t>(bm.block.size())) {
      bm.block_offset = -1;
      return false;
    }
  }
  return (bm.block[static_cast<std::size_t>(b - bm.block_offset)] >> (c % 8)) & 1;
}

bool FatInUse(SectorSource& source, Operator& op, FatWindowState& fat, std::int64_t cluster_sectors,
              std::int64_t sector) {
  if (sector < fat.DataStartSector) return false;
  const std::int64_t c = (sector - fat.DataStartSector) / cluster_sectors + 2;
  const std::int64_t e = 4 * c;
  if (e >= fat.FatWindowEnd) {
    // The scan asks in ascending order, one cluster at a time: one move is enough.
    // Larger jumps move as far as needed and load only the window that is used.
    const std::int64_t moves = (e - fat.FatWindowEnd) / kFatWindowBytes + 1;
    fat.FatWindowSector += kFatWindowSectors * moves;
    fat.FatWindowOffset = (fat.FatWindowSector - fat.FatStartSector) * 512;
    fat.FatWindowEnd = fat.FatWindowOffset + kFatWindowBytes;
    int rc = source.ReadSectors(fat.FatWindow.data(), fat.FatWindowSector, kFatWindowSectors);
    fat.loaded = rc == 0;
    if (rc != 0) {
      op.memo_line(MemoId::ScanLog, "读fat表错误" + std::to_string(rc) + "sec" + std::to_string(fat.FatWindowSector));
      return false;
    }
  }
  if (!fat.loaded || e < fat.FatWindowOffset) return false;
  return le32(fat.FatWindow, static_cast<std::size_t>(e - fat.FatWindowOffset)) != 0;
}

}  // namespace

bool IsClusterInUse(SectorSource& source, Operator& op, FreeClusterMap& map, std::int64_t sector) {
  const std::int64_t cs = std::max<std::int64_t>(map.ClusterSectors, 1);
  if (map.kind == FileSystemKind::Ntfs) return NtfsInUse(map.ntfs, cs, sector);
  if (map.kind == FileSystemKind::Fat32) return FatInUse(source, op, map.fat, cs, sector);
  return false;
}

}  // namespace mdfs
