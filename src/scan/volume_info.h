// What the system knows about its block devices: the drive list of the window, the
// file-system name of a volume, and the second whole disk ("磁盘1").
#pragma once

#include <string>
#include <vector>

namespace mdfs {

// Block devices that hold data (partitions, whole disks, attached loop devices; a
// device of size 0 holds none), as /dev/... paths in sorted order. RAM disks and
// zram are left out. sys_block_dir is /sys/class/block except in tests.
std::vector<std::string> ListDrives(const std::string& sys_block_dir = "/sys/class/block");

// The file-system name shown for a volume: "NTFS", "FAT32" for vfat with a FAT32
// layout, any other type in upper case, "" when the type cannot be found (no
// access, no known file system).
std::string VolumeFileSystemName(const std::string& device_path);

// The second whole disk in sorted order (loop, ram and zram devices are not
// disks), as a /dev/... path; "" when there is no second disk.
std::string SecondWholeDisk(const std::string& sys_block_dir = "/sys/class/block");

// blkid type and version to the name shown: ("ntfs", _) -> "NTFS",
// ("vfat", "FAT32") -> "FAT32", (other, _) -> upper case, ("", _) -> "".
std::string FileSystemDisplayName(const std::string& type, const std::string& version);

}  // namespace mdfs
