// mdfsalvage scan SOURCE --out DIR: finds the pages of a lost data file on a
// partition image, whole-disk image, disk container or block device and writes the
// fragment set into DIR (page file DIR/allmdf). --partition N scans one partition of
// a whole disk as a volume; a whole disk beyond 32-bit sector numbers is scanned in
// windows, one set per window (DIR, DIR.2, ...).
#include <sys/stat.h>

#include <filesystem>
#include <iostream>
#include <memory>

#include "cli/console_operator.h"
#include "assemble/fragment_set.h"
#include "cli/exit_status.h"
#include "cli/headless_head_text.h"
#include "cli/localized.h"
#include "cli/verbs.h"
#include "scan/boot_sector.h"
#include "scan/fragment_set_files.h"
#include "scan/page_scanner.h"
#include "scan/partition_table.h"
#include "scan/scan_windows.h"
#include "scan/volume_info.h"
#include "core/result.h"

namespace mdfs::cli {
namespace {

struct ScanArgs {
  std::string source;
  std::string out;
  bool format_mode = false;
  bool all_clusters = false;
  int file_id = 1;
  bool whole_disk = false;
  int partition = 0;  // 0: none chosen
  bool force = false;
};

// Why the set may not be written into out; empty when it may. The set is never
// written onto the device being scanned (its free clusters hold what is lost),
// and never over the files of an earlier set unless the operator says so.
std::string SetFolderRefused(const ScanArgs& a) {
  namespace fs = std::filesystem;
  struct stat source {}, folder {};
  std::error_code ec;
  const fs::path existing = fs::exists(a.out, ec) ? fs::path(a.out) : fs::absolute(a.out, ec).parent_path();
  if (::stat(a.source.c_str(), &source) == 0 && S_ISBLK(source.st_mode) && ::stat(existing.c_str(), &folder) == 0 &&
      folder.st_dev == source.st_rdev)
    return a.out + "在正在扫描的设备" + a.source + "上:写入会覆盖要找回的数据,请保存到其他磁盘";
  if (fs::exists(a.out, ec) && !fs::is_directory(a.out, ec)) return a.out + "已存在且不是文件夹";
  if (!a.force && fs::is_directory(a.out, ec)) {
    for (const fs::directory_entry& e : fs::directory_iterator(a.out, ec)) {
      const std::string name = e.path().filename().string();
      if (name == "allmdf" || name == "sysinfo" || name == "bitmap" || name.rfind("ctlinfo", 0) == 0 ||
          name.rfind("hmdf", 0) == 0)
        return a.out + "已有碎片集的文件(" + name + "),请换一个文件夹,或加--force替换它们";
    }
  }
  return {};
}

int RunScanVerb(const ScanArgs& a) {
  if (const std::string why = SetFolderRefused(a); !why.empty()) {
    std::cerr << mdfs::cli::Localized(ErrorText({"无法创建文件: " + why})) << '\n';
    return 1;
  }
  std::error_code ec;
  std::filesystem::create_directories(a.out, ec);
  if (!std::filesystem::is_directory(a.out)) {
    std::cerr << mdfs::cli::Localized(ErrorText({"无法创建文件: " + a.out + ": " + ec.message()})) << '\n';
    return 1;
  }
  ConsoleOperator op;

  ScannerState state;
  ScanOptions o;
  o.page_file_path = (std::filesystem::path(a.out) / std::string(kDefaultPageFileName)).string();
  o.file_id_text = std::to_string(a.file_id);
  o.ndf = false;
  o.format_mode = a.format_mode || a.whole_disk;
  o.free_clusters_only = !a.all_clusters && !a.whole_disk;

  if (a.source == "磁盘1") {
    o.source = ScanSource::SecondDisk;
  } else {
    if (!state.SourceHandle->Open(a.source)) {
      if (!state.SourceHandle->OpenError().empty()) std::cerr << ErrorText({state.SourceHandle->OpenError()}) << '\n';
      op.tell(ErrorText({"打开失败"}));
      return 1;
    }
    if (a.partition > 0) {
      // One partition of a whole disk, scanned as the volume it holds.
      if (const Status selected = SelectPartition(*state.SourceHandle, ReadPartitionTable(*state.SourceHandle), a.partition);
          !selected) {
        std::cerr << ErrorText(selected.error()) << '\n';
        return 1;
      }
      o.source = ScanSource::PartitionImage;
      const Result<FileSystemKind> kind = ProbePartitionImageKind(*state.SourceHandle, op);
      if (!kind) return kExitError;
      o.file_system = *kind;
    } else if (a.whole_disk) {
      // An image of a whole disk, or a whole disk itself: every sector.
      o.source = ScanSource::WholeDiskImage;
    } else if (state.SourceHandle->IsBlockDevice()) {
      // A volume: its file system as the system's probing library names it.
      o.source = ScanSource::Volume;
      o.device_path = a.source;
      o.file_system = FileSystemKindOfName(VolumeFileSystemName(a.source));
    } else {
      o.source = ScanSource::PartitionImage;
      const Result<FileSystemKind> kind = ProbePartitionImageKind(*state.SourceHandle, op);
      if (!kind) return kExitError;
      o.file_system = *kind;
    }
  }
  ScanOutcome r = RunScanInWindows(o, state, op);
  if (r.error) op.tell(ErrorText(*r.error));
  op.FinishProgress();
  if (r.status != ScanStatus::Completed) return kExitError;
  // Sectors that could not be read were not scanned: what lay there is missing.
  Shortfall shortfall;
  if (r.read_errors > 0) shortfall.Add(std::to_string(r.read_errors) + "次读取源失败,那里的页面没有扫描");
  // Pages of the file without its start: the set holds something, but no file can
  // be assembled from it.
  if (r.head_files.empty() && r.pages_found > 0) {
    // No head file: the set's headless head, if its pages make one, is what the
    // operator assembles (`assemble --head nohead<id>`).
    FragmentSet set;
    const std::string page_file = r.page_file_path.empty() ? o.page_file_path : r.page_file_path;
    if (OpenFragmentSet(set, page_file, o.file_id_text, op).opened && !set.headless.empty()) {
      for (const HeadlessHead& head : set.headless) {
        for (const std::string& line : HeadlessHeadLines(set, head)) std::cout << Localized(line) << '\n';
        const std::string head_name = std::filesystem::path(head.path).filename().string();
        shortfall.Add("没有文件头的数据库,组装时用--head " + head_name);
      }
    } else {
      shortfall.Add(NoStartLine(r.pages_found));
    }
  }
  return FinishedStatus(shortfall);
}

VerbRegistrar reg("scan", [](CLI::App& app, int& exit_code) {
  auto* sub = app.add_subcommand("scan", mdfs::cli::Localized("查找丢失数据文件的页面并写出碎片集"));
  auto a = std::make_shared<ScanArgs>();
  sub->add_option("SOURCE", a->source,
                  mdfs::cli::Localized("分区镜像、整盘镜像(--whole-disk)、磁盘容器(E01、VHD/VHDX、VMDK、QCOW2)、块设备或磁盘1"))
      ->required();
  sub->add_option("--out", a->out, mdfs::cli::Localized("碎片集的文件夹(碎片文件为DIR/allmdf)"))->required();
  sub->add_flag("--force", a->force, mdfs::cli::Localized("替换文件夹中已有的碎片集"));
  sub->add_flag("--format-mode", a->format_mode, mdfs::cli::Localized("探测每个扇区(文件因格式化或重新分区丢失)"));
  sub->add_flag("--all-clusters", a->all_clusters, mdfs::cli::Localized("也探测已用的簇(默认只探测空闲簇)"));
  sub->add_option("--file-id", a->file_id, mdfs::cli::Localized("所要数据文件的文件ID,1至32767(1为主文件;NDF大于1)"))
      ->check(CLI::Range(1, 32767));
  auto* whole = sub->add_flag("--whole-disk", a->whole_disk,
                              mdfs::cli::Localized("SOURCE为整个磁盘的镜像(探测每个扇区)"));
  sub->add_option("--partition", a->partition, mdfs::cli::Localized("把整盘SOURCE的第N个分区当作逻辑盘扫描(见probe)"))
      ->check(CLI::Range(1, 65535))
      ->excludes(whole);
  sub->callback([a, &exit_code] { exit_code = RunScanVerb(*a); });
});

}  // namespace
}  // namespace mdfs::cli
