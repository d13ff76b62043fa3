// mdfsalvage probe SOURCE: the file system of a partition image or volume and the
// geometry a scan would use; the container a disk is held in, and the partitions of
// a whole disk.
#include <array>
#include <iostream>
#include <memory>

#include "cli/console_operator.h"
#include "cli/exit_status.h"
#include "cli/localized.h"
#include "cli/verbs.h"
#include "scan/boot_sector.h"
#include "scan/partition_table.h"
#include "scan/sector_source.h"
#include "scan/volume_info.h"
#include "core/result.h"

namespace mdfs::cli {
namespace {

// The partition table of a whole disk, one line per partition.
void PrintPartitions(SectorSource& source) {
  const PartitionTable table = ReadPartitionTable(source);
  if (!table.error.empty()) std::cout << "partition_table_error=" << table.error << '\n';
  if (table.scheme.empty()) return;
  std::cout << "partition_table=" << table.scheme << '\n';
  for (const PartitionEntry& e : table.partitions) {
    std::cout << "partition=" << e.number << " start=" << e.start << " sectors=" << e.sectors << " type=" << e.type
              << " fs="
              << (e.extended ? "extended" : e.file_system == FileSystemKind::Other ? "other" : FileSystemName(e.file_system))
              << (e.past_end ? " past_end=yes" : "") << '\n';
  }
}

int RunProbe(const std::string& path) {
  ConsoleOperator op;
  SectorSource source;
  if (!source.Open(path)) {
    if (!source.OpenError().empty()) std::cerr << ErrorText({source.OpenError()}) << '\n';
    std::cerr << mdfs::cli::Localized(ErrorText({"打开失败 " + path})) << '\n';
    return kExitError;
  }
  // An image names its kind by the boot-sector signatures; a volume by what the
  // system's probing library reports.
  std::string name;
  if (source.IsBlockDevice()) {
    name = VolumeFileSystemName(path);
  } else {
    std::array<std::uint8_t, 512> sector0{};
    int rc = source.ReadSectors(sector0.data(), 0, 1);
    if (rc != 0) {
      op.memo_line(MemoId::ScanLog, "512error" + std::to_string(rc) + "sec0");
      return kExitError;
    }
    name = FileSystemName(BootSignatureKind(sector0));
  }
  const FileSystemKind kind = FileSystemKindOfName(name);
  const Result<BootGeometry> geometry = ReadBootGeometry(source, op, kind);
  if (!geometry) return kExitError;
  const BootGeometry& g = *geometry;
  std::cout << "source=" << path << '\n'
            << "kind=" << (name.empty() ? "other" : name) << '\n'
            << "sectors_per_cluster=" << int(g.ClusterSectors) << '\n'
            << "total_sectors=" << source.SizeInSectors() << '\n';
  if (source.Container() != ContainerKind::Raw) std::cout << "container=" << ContainerKindName(source.Container()) << '\n';
  PrintPartitions(source);
  if (kind == FileSystemKind::Ntfs) std::cout << "mft_cluster=" << g.MftCluster << '\n';
  if (kind == FileSystemKind::Fat32) {
    std::cout << "fat_total_sectors=" << g.FatTotalSectors << '\n'
              << "reserved_sectors=" << g.ReservedSectors << '\n'
              << "sectors_per_fat=" << g.SectorsPerFat << '\n'
              << "fat_start_sector=" << g.FatStartSector << '\n'
              << "data_start_sector=" << g.DataStartSector << '\n';
  }
  return 0;
}

VerbRegistrar reg("probe", [](CLI::App& app, int& exit_code) {
  auto* sub = app.add_subcommand("probe", mdfs::cli::Localized("逻辑盘或分区镜像的文件系统、几何参数和大小"));
  auto path = std::make_shared<std::string>();
  sub->add_option("SOURCE", *path, mdfs::cli::Localized("块设备或镜像文件"))->required();
  sub->callback([path, &exit_code] { exit_code = RunProbe(*path); });
});

}  // namespace
}  // namespace mdfs::cli
