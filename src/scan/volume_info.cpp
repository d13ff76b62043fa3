/*
 * Lists the block devices under a sysfs-style directory that report a nonzero size, picks the
 * second whole disk among them, and names a volume's file system by probing its superblock with
 * libblkid. ListDrives and SecondWholeDisk both build on DataDevices, so they see the same
 * filtering and name order.
 */
#include "scan/volume_info.h"

#include <blkid.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

namespace mdfs {

namespace {

namespace fs = std::filesystem;

// Size in 512-byte units as the kernel lists it under <sys>/<name>/size.
long long SysSize(const fs::path& dir) {
  // A missing or unreadable size file, or one that does not start with a number, counts as size 0,
  // which DataDevices treats as holding no data.
  std::ifstream in(dir / "size");
  long long v = 0;
  if (!(in >> v)) return 0;
  return v;
}

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

bool IsRamDevice(const std::string& name) { return StartsWith(name, "ram") || StartsWith(name, "zram"); }

struct BlockEntry {
  std::string name;
  bool partition = false;
};

// Names are sorted as plain strings, so sda comes before sda1 and sdb; a directory that cannot be
// read sets ec and yields an empty list.
std::vector<BlockEntry> DataDevices(const std::string& sys_block_dir) {
  std::vector<BlockEntry> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(sys_block_dir, ec)) {
    std::string name = e.path().filename().string();
    if (IsRamDevice(name)) continue;
    if (SysSize(e.path()) <= 0) continue;
    out.push_back({name, fs::exists(e.path() / "partition", ec)});
  }
  std::sort(out.begin(), out.end(), [](const BlockEntry& a, const BlockEntry& b) { return a.name < b.name; });
  return out;
}

}  // namespace

std::vector<std::string> ListDrives(const std::string& sys_block_dir) {
  std::vector<std::string> out;
  for (const auto& d : DataDevices(sys_block_dir)) out.push_back("/dev/" + d.name);
  return out;
}

std::string SecondWholeDisk(const std::string& sys_block_dir) {
  int seen = 0;
  for (const auto& d : DataDevices(sys_block_dir)) {
    if (d.partition || StartsWith(d.name, "loop")) continue;
    // seen counts the whole disks passed so far: with sda, sda1 and sdb, sda is passed at seen 0
    // and sdb is returned at seen 1.
    if (seen++ == 1) return "/dev/" + d.name;
  }
  return {};
}

std::string FileSystemDisplayName(const std::string& type, const std::string& version) {
  if (type == "ntfs") return "NTFS";
  // Only vfat reported as FAT32 gets that name; vfat with version FAT16 falls through and becomes
  // VFAT.
  if (type == "vfat" && version == "FAT32") return "FAT32";
  std::string up = type;
  for (char& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return up;
}

std::string VolumeFileSystemName(const std::string& device_path) {
  blkid_probe pr = blkid_new_probe_from_filename(device_path.c_str());
  if (!pr) return {};
  blkid_probe_enable_superblocks(pr, 1);
  blkid_probe_set_superblocks_flags(pr, BLKID_SUBLKS_TYPE | BLKID_SUBLKS_VERSION);
  std::string type, version;
  // A nonzero result (nothing found, ambiguous, or error) leaves type empty, so the caller gets an
  // empty name.
  if (blkid_do_safeprobe(pr) == 0) {
    const char* v = nullptr;
    if (blkid_probe_lookup_value(pr, "TYPE", &v, nullptr) == 0 && v) type = v;
    if (blkid_probe_lookup_value(pr, "VERSION", &v, nullptr) == 0 && v) version = v;
  }
  blkid_free_probe(pr);
  if (type.empty()) return {};
  return FileSystemDisplayName(type, version);
}

}  // namespace mdfs
