/*
 * Checks how a partition image's boot sector is recognised and parsed. Boot fakes a zeroed
 * 512-byte sector with the NTFS signature at byte 3 and the FAT32 one at byte 82. The tests run
 * ProbePartitionImageKind and ReadBootGeometry over a FakeSectorSource, read the fields
 * ParseBootSector fills for each kind, and round-trip file-system names.
 */
#include "scan/boot_sector.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "support/fake_sector_source.h"
#include "support/scripted_operator.h"

namespace mdfs {
namespace {

std::vector<std::uint8_t> Boot(bool ntfs, bool fat32) {
  std::vector<std::uint8_t> s(512, 0);
  if (ntfs) std::memcpy(&s[3], "NTFS", 4);
  if (fat32) std::memcpy(&s[82], "FAT32", 5);
  return s;
}

// Both signatures together count as NTFS; a sector with neither is refused with one message to the
// operator.
TEST(BootSector, PartitionImageKindBySignature) {
  struct Case {
    bool ntfs, fat32;
    std::optional<FileSystemKind> kind;  // none: refused
  } cases[] = {{true, false, FileSystemKind::Ntfs},
               {false, true, FileSystemKind::Fat32},
               {true, true, FileSystemKind::Ntfs},
               {false, false, std::nullopt}};
  for (const auto& c : cases) {
    test::FakeSectorSource src;
    src.Put(0, Boot(c.ntfs, c.fat32));
    test::ScriptedOperator op;
    const Result<FileSystemKind> kind = ProbePartitionImageKind(src, op);
    ASSERT_EQ(kind.has_value(), c.kind.has_value());
    if (c.kind) {
      EXPECT_EQ(*kind, *c.kind);
    } else {
      EXPECT_EQ(op.told, std::vector<std::string>{"error,不可识别的分区格式 "});
    }
  }
}

// The window and the command line hand the scan a file-system name (a caption, what
// the system's probing library says); only NTFS and FAT32 have a map the scan reads.
TEST(BootSector, FileSystemNamesAndKinds) {
  for (FileSystemKind k : {FileSystemKind::Ntfs, FileSystemKind::Fat32, FileSystemKind::Other})
    EXPECT_EQ(FileSystemKindOfName(FileSystemName(k)), k);
  // Names must match exactly: case, length and trailing spaces all count.
  for (const char* other : {"", "ext4", "ntfs", "FAT", "FAT32 "}) EXPECT_EQ(FileSystemKindOfName(other), FileSystemKind::Other) << other;
}

TEST(BootSector, UnreadableSectorZeroIsAMemoLine) {
  test::FakeSectorSource src;  // empty: sector 0 reads short
  test::ScriptedOperator op;
  EXPECT_FALSE(ProbePartitionImageKind(src, op));
  // A read failing with code 2 appears in the memo as error2, after error3 for the short read;
  // neither failure is told to the operator.
  src.fail = [](std::int64_t, std::int64_t) { return 2; };
  EXPECT_FALSE(ReadBootGeometry(src, op, FileSystemKind::Ntfs));
  EXPECT_EQ(op.memo1, (std::vector<std::string>{"512error3sec0", "512error2sec0"}));
  EXPECT_TRUE(op.told.empty());
}

TEST(BootSector, GeometryOfEachKind) {
  std::vector<std::uint8_t> s(512, 0);
  // Byte 13 holds sectors per cluster.
  s[13] = 8;
  s[14] = 32;                                         // reserved sectors
  s[32] = 0x00; s[33] = 0x60; s[34] = 0x09;           // 614400 total sectors
  s[36] = 0xE8; s[37] = 0x03;                         // 1000 sectors per FAT
  s[48] = 0x00; s[49] = 0x00; s[50] = 0x0C;           // MFT cluster 786432
  s[55] = 0x01;                                       // ... plus 2^56: all 8 bytes count
  BootGeometry fat = ParseBootSector(s, FileSystemKind::Fat32);
  EXPECT_EQ(fat.ClusterSectors, 8);
  EXPECT_EQ(fat.FatStartSector, 32);
  // 32 reserved sectors plus two FATs of 1000 sectors each gives 2032.
  EXPECT_EQ(fat.DataStartSector, 2032);
  EXPECT_EQ(fat.FatTotalSectors, 614400u);
  EXPECT_EQ(fat.MftCluster, 0u);
  BootGeometry ntfs = ParseBootSector(s, FileSystemKind::Ntfs);
  // NTFS reads all eight bytes from offset 48 and sets no data start, while FAT32 leaves the MFT
  // cluster at 0.
  EXPECT_EQ(ntfs.MftCluster, 786432u + (1ull << 56));
  EXPECT_EQ(ntfs.DataStartSector, 0);
  BootGeometry other = ParseBootSector(s, FileSystemKind::Other);
  EXPECT_EQ(other.ClusterSectors, 8);
  EXPECT_EQ(other.DataStartSector, 0);
  // A 20-byte sector ends before the FAT size at byte 36, which then reads as 0.
  EXPECT_EQ(ParseBootSector(std::span<const std::uint8_t>(s.data(), 20), FileSystemKind::Fat32).SectorsPerFat, 0u);
}

}  // namespace
}  // namespace mdfs
