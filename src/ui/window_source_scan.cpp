// Step 1: the source to scan (a drive, an image, a partition of an image, a whole
// disk) and the scan that writes a fragment set.
#include "ui/main_window_model.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <stdexcept>

#include "assemble/assembly.h"
#include "assemble/combine.h"
#include "assemble/deep_repair.h"
#include "assemble/follow_on_search.h"
#include "assemble/page_output.h"
#include "assemble/second_search.h"
#include "core/convert.h"
#include "core/page.h"
#include "export/database_export.h"
#include "rows/column_code_pages.h"
#include "rows/catalog_loader.h"
#include "rows/table_browse.h"
#include "scan/boot_sector.h"
#include "scan/fragment_set_files.h"
#include "scan/scan_windows.h"
#include "scan/volume_info.h"

#include "ui/window_handling.h"
#include "core/result.h"

namespace mdfs::ui {

void MainWindowModel::ToggleNdfFile() {
  Handle(false, [&] {
    ControlState& id = c(Control::FileId);
    if (c(Control::NdfFile).checked) {
      id.text = "3";
      id.read_only = false;
    } else {
      id.text = "1";
      id.read_only = true;
    }
  });
}


void MainWindowModel::ChooseSource() {
  Handle(true, [&] {
    const std::string chosen = c(Control::SourceBox).text;
    if (ChooseImagePart(chosen)) return;
    if (chosen != kImageItem) {
      ReleaseScanOptions();
      op_.set_opened(Trim(chosen));
      SetCaption(Control::SourceKind, "DRIVER");
      SetCaption(Control::FileSystemKind, mdfs::VolumeFileSystemName(Trim(chosen)));
      SetEnabled(Control::ScanButton, true);
      return;
    }
    // A cancelled dialog leaves everything as it was.
    const std::optional<std::string> picked = AskOpenPath("请选择img文件", "", DialogFiles::DiskImage);
    if (!picked) return;
    // A new image: the options a scan of the one before locked or forced are free again.
    ReleaseScanOptions();
    SetCaption(Control::SourceKind, "IMG");
    // The partitions of an image chosen before leave the drive box with it.
    image_part_items_.clear();
    c(Control::SourceBox).items = drives_;
    c(Control::SourceBox).items.emplace_back(kImageItem);
    SetCaption(Control::DataFileName, *picked);
    const std::string path = Trim(c(Control::DataFileName).text);
    if (!ws_.scanner.SourceHandle->Open(path)) {
      // A container says why it cannot be read (missing segment or parent, corrupt header).
      const std::string& why = ws_.scanner.SourceHandle->OpenError();
      op_.tell(ErrorText({why.empty() ? std::string("打开失败") : "打开失败\n" + why}));
      return;
    }
    // A disk image with a partition table: its partitions are chosen in the drive box.
    if (ListImagePartitions()) return;
    if (op_.ask("此IMG文件是逻辑分区镜像请选是，是整个磁盘镜像请选否", "镜像类型选择")) {
      ws_.WholeDiskImage = false;
      if (!ProbeImageBootSector()) return;
      SetEnabled(Control::ScanButton, true);
    } else {
      ScanWholeDiskImage();
    }
  });
}

void MainWindowModel::ReleaseScanOptions() {
  SetEnabled(Control::LossDeleted, true);
  SetEnabled(Control::LossFormatted, true);
  SetEnabled(Control::FreeClustersOnly, true);
  // The operator's own choice comes back after a whole-disk scan forced "formatted".
  if (options_before_whole_disk_) {
    SetChecked(options_before_whole_disk_->deleted ? Control::LossDeleted : Control::LossFormatted, true);
    SetChecked(Control::FreeClustersOnly, options_before_whole_disk_->free_clusters_only);
    options_before_whole_disk_.reset();
  }
}

void MainWindowModel::ScanWholeDiskImage() {
  ws_.scanner.SourceHandle->ClearView();
  ws_.WholeDiskImage = true;
  // A whole disk has no file system to ask for its free clusters: the scan reads
  // every sector as after a format. The operator's choice is kept for a later
  // partition or image.
  if (!options_before_whole_disk_)
    options_before_whole_disk_ = ScanChoice{c(Control::LossDeleted).checked, c(Control::FreeClustersOnly).checked};
  SetChecked(Control::LossFormatted, true);
  SetChecked(Control::FreeClustersOnly, false);
  SetEnabled(Control::FreeClustersOnly, false);
  RunScan();
  SetEnabled(Control::ScanButton, true);
}

bool MainWindowModel::ListImagePartitions() {
  image_table_ = ReadPartitionTable(*ws_.scanner.SourceHandle);
  image_part_items_.clear();
  ControlState& box = c(Control::SourceBox);
  box.items = drives_;
  box.items.emplace_back(kImageItem);
  for (const PartitionEntry& e : image_table_.partitions) {
    if (e.extended || e.sectors == 0) continue;
    const std::string fs = e.file_system == FileSystemKind::Other ? "?" : std::string(FileSystemName(e.file_system));
    std::string item = "分区" + std::to_string(e.number) + " " + fs +
                       " 扇区" + std::to_string(e.start) + "-" + std::to_string(e.start + e.sectors - 1);
    if (e.past_end) item += " (超出磁盘末尾)";
    image_part_items_.emplace_back(e.number, item);
    box.items.push_back(item);
  }
  if (image_part_items_.empty()) return false;
  box.items.emplace_back(kWholeDiskItem);
  SetCaption(Control::FileSystemKind, "");
  SetEnabled(Control::ScanButton, false);
  return true;
}

bool MainWindowModel::ChooseImagePart(const std::string& chosen) {
  if (image_part_items_.empty()) return false;
  if (chosen == kWholeDiskItem) {
    SetCaption(Control::SourceKind, "IMG");
    ScanWholeDiskImage();
    return true;
  }
  for (const auto& [number, item] : image_part_items_) {
    if (item != chosen) continue;
    ReleaseScanOptions();
    SetCaption(Control::SourceKind, "IMG");
    SetEnabled(Control::ScanButton, false);
    if (const Status selected = SelectPartition(*ws_.scanner.SourceHandle, image_table_, number); !selected) {
      op_.tell(ErrorText(selected.error()));
      return true;
    }
    ws_.WholeDiskImage = false;
    if (ProbeImageBootSector()) SetEnabled(Control::ScanButton, true);
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Steps 1 to 4, browsing and the fragment tools

void MainWindowModel::ScanSource() {
  Handle(true, [&] { RunScan(); });
}

void MainWindowModel::RunScan() {
  ActivityScope busy(*this, Activity::Scan);
  ScanOptions o;
  o.file_id_text = c(Control::FileId).text;
  o.ndf = c(Control::NdfFile).checked;
  o.format_mode = c(Control::LossFormatted).checked;
  o.free_clusters_only = c(Control::FreeClustersOnly).checked;
  o.continuation = c(Control::ContinuationCheck).checked;
  // The source as the window shows it: the drive box and the caption over it
  // ("DRIVER" for a device, anything else for the open image).
  const std::string drive = Trim(c(Control::SourceBox).text);
  if (drive.empty()) o.source = ScanSource::Unchosen;
  else if (c(Control::SourceKind).text == "DRIVER") o.source = drive == "磁盘1" ? ScanSource::SecondDisk : ScanSource::Volume;
  else o.source = ws_.WholeDiskImage ? ScanSource::WholeDiskImage : ScanSource::PartitionImage;
  o.device_path = drive;
  o.file_system = FileSystemKindOfName(c(Control::FileSystemKind).text);
  o.disable_options = [this] {
    SetEnabled(Control::LossDeleted, false);
    SetEnabled(Control::LossFormatted, false);
    SetEnabled(Control::FreeClustersOnly, false);
  };
  o.page_file_chosen = [this](const std::string& path) { SetCaption(Control::PageFilePath, path); };
  o.disable_scan_start = [this] {
    SetEnabled(Control::ScanButton, false);
  };
  // A scan that ends, or ends before it starts (save dialog cancelled, device not
  // opened, stopped), hands the options back, so the operator can change them for
  // the next scan.
  const bool whole_disk = ws_.WholeDiskImage;
  AtExit give_back_options([this, whole_disk] {
    SetEnabled(Control::LossDeleted, true);
    SetEnabled(Control::LossFormatted, true);
    if (!whole_disk) SetEnabled(Control::FreeClustersOnly, true);
  });
  // The file id is checked before the operator is asked where the set goes.
  if (const Result<std::uint16_t> wanted = WantedFileIdOf(o); !wanted) {
    op_.tell(wanted.error().message);
    return;
  }
  const std::optional<std::string> page_file = AskSavePath("保存MDF碎片信息,请确保空间足够", kDefaultPageFileName, DialogFiles::PageFile);
  if (!page_file) return;
  o.page_file_path = *page_file;
  ScanOutcome outcome;
  try {
    outcome = mdfs::RunScanInWindows(o, ws_.scanner, op_);
  } catch (const OperationStopped&) {
    // What the scan wrote until the stop is a set of its own: it opens, so the
    // grid, the head file list and the path box all show the same set.
    op_.memo_line(MemoId::ScanLog, kStoppedMessage);
    op_.memo_line(MemoId::ScanLog, "扫描停止于扇区 " + c(Control::ScanSector).text + ", 已扫描部分的碎片集: " + *page_file);
    if (MissingSetFiles(*page_file, o.file_id_text).empty()) {
      SetCaption(Control::PageFilePath, *page_file);
      ws_.set.auto_open_after_scan = true;
      RunOpenFragmentSet(o.file_id_text);
    }
    return;
  }
  if (outcome.error) op_.tell(ErrorText(*outcome.error));
  if (outcome.open_set) {
    // The set just written opens without a dialog.
    SetCaption(Control::PageFilePath, outcome.page_file_path);
    ws_.set.auto_open_after_scan = true;
    // The file id the scan searched for: the operator may have changed the file id box
    // while the scan let the window work.
    RunOpenFragmentSet(o.file_id_text);
  }
}


// ---------------------------------------------------------------------------
// The sector source

bool MainWindowModel::ProbeImageBootSector() {
  const Result<FileSystemKind> kind = ProbePartitionImageKind(*ws_.scanner.SourceHandle, op_);
  if (!kind) return false;
  SetCaption(Control::FileSystemKind, std::string(FileSystemName(*kind)));
  return true;
}

}  // namespace mdfs::ui
