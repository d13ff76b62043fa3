/*
 * Tests drive listing and file system naming against a fake device folder, where each device has
 * its own directory with a size file and, for a partition, a partition marker.
 */
#include "scan/volume_info.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"

namespace mdfs {
namespace {

void AddDevice(const test::TempDir& tmp, const std::string& name, long long size, bool partition) {
  auto dir = tmp.path() / name;
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "size") << size << "\n";
  if (partition) std::ofstream(dir / "partition") << "1\n";
}

TEST(VolumeInfo, DriveListAndSecondDisk) {
  test::TempDir tmp;
  AddDevice(tmp, "sdb", 1000, false);
  AddDevice(tmp, "sda1", 500, true);
  AddDevice(tmp, "sda", 2000, false);
  AddDevice(tmp, "loop0", 100, false);
  AddDevice(tmp, "loop1", 0, false);   // not attached
  AddDevice(tmp, "ram0", 100, false);
  AddDevice(tmp, "zram0", 100, false);
  AddDevice(tmp, "sdb1", 900, true);
  // The list is sorted and prefixed with /dev/; ram, zram and the zero-size loop1 are left out
  // while loop0 stays.
  EXPECT_EQ(ListDrives(tmp.path().string()),
            (std::vector<std::string>{"/dev/loop0", "/dev/sda", "/dev/sda1", "/dev/sdb", "/dev/sdb1"}));
  // Partitions and loop devices are not counted as whole disks, so sda is first and sdb second.
  EXPECT_EQ(SecondWholeDisk(tmp.path().string()), "/dev/sdb");

  test::TempDir one;
  AddDevice(one, "sda", 2000, false);
  AddDevice(one, "loop3", 100, false);
  EXPECT_EQ(SecondWholeDisk(one.path().string()), "");
  // A folder that does not exist yields no drives rather than an error.
  EXPECT_TRUE(ListDrives(one.file("none")).empty());
}

TEST(VolumeInfo, FileSystemNames) {
  struct Case {
    const char *type, *version, *shown;
  } cases[] = {{"ntfs", "", "NTFS"}, {"vfat", "FAT32", "FAT32"}, {"vfat", "FAT16", "VFAT"},
               {"exfat", "1.0", "EXFAT"}, {"ext4", "1.0", "EXT4"}, {"", "", ""}};
  // vfat shows as FAT32 only when its version says FAT32, otherwise as VFAT; an empty type gives
  // an empty name.
  for (const auto& c : cases) EXPECT_EQ(FileSystemDisplayName(c.type, c.version), c.shown) << c.type;
  test::TempDir tmp;
  std::ofstream(tmp.file("blank.img")) << std::string(64 * 1024, '\0');
  // An all-zero image and a missing file both give an empty name.
  EXPECT_EQ(VolumeFileSystemName(tmp.file("blank.img")), "");
  EXPECT_EQ(VolumeFileSystemName(tmp.file("missing")), "");
}

}  // namespace
}  // namespace mdfs
