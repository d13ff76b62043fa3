#include "ui/main_form.h"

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

namespace mdfs::ui {

// ---------------------------------------------------------------------------
// FormOperator

void FormOperator::tell(std::string_view text, std::string_view caption) {
  inner_->tell(WithFailureDetail(text, chosen_), caption);
}
bool FormOperator::ask(std::string_view text, std::string_view caption) { return inner_->ask(text, caption); }
std::optional<std::string> FormOperator::choose_open_path(std::string_view title, std::string_view file_name) {
  std::optional<std::string> path = inner_->choose_open_path(title, file_name);
  if (path) chosen_.opened = *path;
  return path;
}
std::optional<std::string> FormOperator::choose_save_path(std::string_view title, std::string_view file_name) {
  std::optional<std::string> path = inner_->choose_save_path(title, file_name);
  if (path) chosen_.saved = *path;
  return path;
}
std::optional<SavePathChoice> FormOperator::choose_save_path_typed(std::string_view title, std::string_view file_name,
                                                                 const std::vector<FileType>& types) {
  return inner_->choose_save_path_typed(title, file_name, types);
}
std::string FormOperator::input_text(std::string_view caption, std::string_view prompt, std::string_view default_text) {
  return inner_->input_text(caption, prompt, default_text);
}

void FormOperator::memo_line(MemoId memo, std::string_view line) {
  form_.c(memo == MemoId::ScanLog ? Control::ScanLog : Control::ToolsLog).lines.emplace_back(line);
  inner_->memo_line(memo, line);
}

void FormOperator::memo_clear(MemoId memo) {
  ControlState& m = form_.c(memo == MemoId::ScanLog ? Control::ScanLog : Control::ToolsLog);
  m.lines.clear();
  ++m.memo_epoch;
  inner_->memo_clear(memo);
}

void FormOperator::show_number(FieldId field, std::int64_t value) {
  const Control shown = field == FieldId::SourceSectors ? Control::SourceSectors
                        : field == FieldId::ScanSector  ? Control::ScanSector
                                                        : Control::RowsShown;
  form_.c(shown).text = std::to_string(value);
  // The gauge follows the scan: sectors done of the source's sectors.
  if (field == FieldId::ScanSector) {
    const std::string& total_text = form_.c(Control::SourceSectors).text;
    const std::int64_t total = total_text.empty() ? 0 : std::strtoll(total_text.c_str(), nullptr, 10);
    if (total > 0) gauge(static_cast<int>(std::clamp<std::int64_t>(value * 100 / total, 0, 100)));
  }
  inner_->show_number(field, value);
}

void FormOperator::gauge(int percent) {
  form_.c(Control::Progress).position = std::clamp(percent, 0, 100);
  inner_->gauge(percent);
}

void FormOperator::pump() {
  inner_->pump();
  if (form_.stop_requested_) {
    form_.stop_requested_ = false;
    throw OperationStopped{};
  }
}

// ---------------------------------------------------------------------------
// Controls

MainWindowModel::MainWindowModel(Operator& op) : op_(*this, op) { BuildControls(); }

ControlState& MainWindowModel::add(ControlState control) {
  controls_.push_back(std::move(control));
  return controls_.back();
}

ControlState& MainWindowModel::c(Control id) {
  for (ControlState& k : controls_) {
    if (k.id == id) return k;
  }
  throw std::out_of_range("no control " + std::to_string(static_cast<int>(id)));
}

const ControlState& MainWindowModel::c(Control id) const { return const_cast<MainWindowModel*>(this)->c(id); }

namespace {
// The row grid and the fragment grid: both count their own changes.
template <typename Grid>
GridSource OfGrid(const Grid& g) {
  return {[&g] { return g.RowCount(); }, [&g] { return g.ColCount(); },
          [&g](int col, int row) { return std::string(g.Cell(col, row)); }, [&g] { return g.revision(); }, {}, {}};
}
}  // namespace

GridSource MainWindowModel::Grid(Control grid) const {
  if (grid == Control::RowGrid) {
    GridSource g = OfGrid(ws_.rows);
    g.is_link = [this](int col, int row) { return ws_.rows.Lob(col, row) != nullptr; };
    g.is_null = [this](int col, int row) { return ws_.rows.IsNull(col, row); };
    return g;
  }
  if (grid == Control::FragmentGrid) return OfGrid(ws_.set.fragment_grid);
  if (grid == Control::ChosenFragmentList) {
    const ControlState& lv = c(Control::ChosenFragmentList);
    const ChosenList& list = ws_.set.tools.list;
    return {[&list] { return static_cast<int>(list.items.size()) + 1; },
            [&lv] { return static_cast<int>(lv.columns.size()); },
            [&lv, &list](int col, int row) {
              if (col < 0 || col >= static_cast<int>(lv.columns.size())) return std::string();
              if (row == 0) return lv.columns[static_cast<std::size_t>(col)];
              if (row > static_cast<int>(list.items.size()) || col >= 7) return std::string();
              return list.items[static_cast<std::size_t>(row - 1)].texts[static_cast<std::size_t>(col)];
            },
            [this] { return handled_; }, {}, {}};
  }
  return {};
}

std::string MainWindowModel::Cell(Control grid, int column, int row) const {
  GridSource g = Grid(grid);
  return g.cell ? g.cell(column, row) : std::string();
}

int MainWindowModel::RowCount(Control grid) const {
  GridSource g = Grid(grid);
  return g.row_count ? g.row_count() : 0;
}

const std::vector<Control>& MainWindowModel::HiddenTools() {
  static const std::vector<Control> tools = {Control::AllPagesButton, Control::CombineButton,  Control::FollowOnButton,  Control::FollowOnFrom,
                                                      Control::ContinuationCheck, Control::ManualChoice, Control::AnalyseButton, Control::SecondSearchButton,
                                                      Control::CheckPagesButton, Control::ChosenFragmentList, Control::ToolsLog};
  return tools;
}

void MainWindowModel::SetText(Control id, std::string text) {
  ControlState& k = c(id);
  k.text = std::move(text);
  if (k.kind == ControlKind::ComboBox) {
    auto it = std::find(k.items.begin(), k.items.end(), k.text);
    k.item_index = it == k.items.end() ? -1 : static_cast<int>(it - k.items.begin());
  }
}

void MainWindowModel::SetChecked(Control id, bool checked) {
  ControlState& k = c(id);
  k.checked = checked;
  if (k.kind == ControlKind::RadioButton && checked) {
    for (ControlState& other : controls_) {
      if (other.kind == ControlKind::RadioButton && other.parent == k.parent && other.id != k.id) {
        other.checked = false;
      }
    }
  }
}

void MainWindowModel::SelectItem(Control id, int index) {
  ControlState& k = c(id);
  if (index < 0 || index >= static_cast<int>(k.items.size())) {
    k.item_index = -1;
    return;
  }
  k.item_index = index;
  k.text = k.items[static_cast<std::size_t>(index)];
}

void MainWindowModel::SetExpertTools(bool shown) {
  expert_tools_ = shown;
  if (shown) ws_.set.tools.list.visible = true;
  for (Control tool : HiddenTools()) SetVisible(tool, shown);
}

std::optional<std::string> MainWindowModel::AskOpenPath(std::string_view title, std::string_view file_name,
                                                        DialogFiles files) {
  dialog_files_ = files;
  std::optional<std::string> path = op_.choose_open_path(title, file_name);
  dialog_files_ = DialogFiles::Any;
  return path;
}

std::optional<std::string> MainWindowModel::AskSavePath(std::string_view title, std::string_view file_name,
                                                        DialogFiles files) {
  dialog_files_ = files;
  std::optional<std::string> path = op_.choose_save_path(title, file_name);
  dialog_files_ = DialogFiles::Any;
  return path;
}

// ---------------------------------------------------------------------------
// Running handlers

// Marks an operation as running for as long as the scope lives; a nested part (the
// catalogue load that ends an assembly) marks itself and hands back the outer mark.
class ActivityScope {
 public:
  ActivityScope(MainWindowModel& form, Activity a) : form_(form), saved_(form.activity_) {
    if (saved_ == Activity::None) form_.stop_requested_ = false;  // a stop asked for earlier is void
    form_.activity_ = a;
  }
  ~ActivityScope() { form_.activity_ = saved_; }
  ActivityScope(const ActivityScope&) = delete;
  ActivityScope& operator=(const ActivityScope&) = delete;

 private:
  MainWindowModel& form_;
  Activity saved_;
};

namespace {
// Runs a control update when a handler body ends, also when an error ends it early.
template <typename F>
class AtExit {
 public:
  explicit AtExit(F f) : f_(std::move(f)) {}
  ~AtExit() { f_(); }
  AtExit(const AtExit&) = delete;
  AtExit& operator=(const AtExit&) = delete;

 private:
  F f_;
};
}  // namespace

template <typename Body>
void MainWindowModel::Handle(bool refuse_when_busy, Body&& body) {
  if (refuse_when_busy && activity_ != Activity::None) {
    op_.tell(kBusyMessage);
    return;
  }
  try {
    body();
  } catch (const OperationStopped&) {
    op_.memo_line(MemoId::ScanLog, kStoppedMessage);
  } catch (const ConvertError& e) {
    op_.tell(e.what());
  } catch (const std::exception& e) {
    // Anything else that goes wrong (memory, the file system) ends the action with
    // its message instead of taking the window down with it.
    op_.tell(std::string("error,") + e.what());
  }
  ++handled_;  // lists and grids the handler may have changed are drawn again
}

// ---------------------------------------------------------------------------
// Program start, source choice, NDF box, About box

void MainWindowModel::Start() {
  for (Control tool : HiddenTools()) SetVisible(tool, false);
  expert_tools_ = false;
  SetChecked(Control::ContinuationCheck, true);

  ControlState& drives = c(Control::SourceBox);
  drives.items = drives_;
  drives.items.emplace_back(kImageItem);
  SelectItem(Control::SourceBox, 0);  // shown selected; choosing it is still to be done

  SetCaption(Control::FileSystemKind, "");
  SetEnabled(Control::NextRowsButton, false);
  ws_.tree = TreeNode{"sysobjects", {}};
  ++ws_.tree_revision;
  SetEnabled(Control::ShowRowsButton, false);
  SetEnabled(Control::ExportButton, false);
  SetChecked(Control::FreeClustersOnly, true);
  // Pages that no fragment supplies are written as zero pages by default: stopping
  // at the first one hands over a database whose later tables read as empty.
  SetChecked(Control::FillGaps, true);
  SetCaption(Control::VersionFound, "");
  c(Control::CodePageBox).items = CodePageItems();
  code_page_item_ = 0;
  SelectItem(Control::CodePageBox, 0);
}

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

void MainWindowModel::ShowHelp() {
  Handle(false, [&] {
    op_.tell(
        "提示\n"
        "1\\该程序从硬盘上扫描所有MDF文件碎片并保存成文件\n"
        "2\\即使MDF文件被部分覆盖,未覆盖部分的表数据依然可以恢复\n"
        "3\\扫描得到的碎片文件可以随时重新打开,组合成MDF文件或直接浏览表数据\n"
        "4\\Ctrl+Shift+H 显示或隐藏高级碎片工具",
        "提示");
  });
}

void MainWindowModel::ChooseSource() {
  Handle(true, [&] {
    const std::string chosen = c(Control::SourceBox).text;
    if (ChooseImagePart(chosen)) return;
    if (chosen != kImageItem) {
      op_.set_opened(Trim(chosen));
      SetCaption(Control::SourceKind, "DRIVER");
      SetCaption(Control::FileSystemKind, mdfs::VolumeFileSystemName(Trim(chosen)));
      SetEnabled(Control::ScanButton, true);
      return;
    }
    // A cancelled dialog leaves everything as it was.
    const std::optional<std::string> picked = AskOpenPath("请选择img文件", c(Control::DataFileName).text, DialogFiles::DiskImage);
    if (!picked) return;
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
      op_.tell(why.empty() ? "error,打开失败" : "error,打开失败\n" + why);
      return;
    }
    // A disk image with a partition table: its partitions are chosen in the drive box.
    if (ListImagePartitions()) return;
    if (op_.ask("此IMG文件是逻辑分区镜像请选是，是整个磁盘镜像请选否", "数据文件类型选择")) {
      ws_.WholeDiskImage = false;
      if (!ProbeImageBootSector()) return;
      SetEnabled(Control::ScanButton, true);
    } else {
      ScanWholeDiskImage();
    }
  });
}

void MainWindowModel::ScanWholeDiskImage() {
  ws_.scanner.SourceHandle->ClearView();
  ws_.WholeDiskImage = true;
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
    std::string item = "分区" + std::to_string(e.number) + " " + (e.file_system.empty() ? "?" : e.file_system) +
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
    SetCaption(Control::SourceKind, "IMG");
    SetEnabled(Control::ScanButton, false);
    std::string error;
    if (!SelectPartition(*ws_.scanner.SourceHandle, image_table_, number, error)) {
      op_.tell("error," + error);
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
  o.version_tag = c(Control::Version2008).checked ? "SQL2008" : c(Control::Version2005).checked ? "SQL2005" : "SQL2000";
  o.file_id_text = c(Control::FileId).text;
  o.ndf = c(Control::NdfFile).checked;
  o.format_mode = c(Control::LossFormatted).checked;
  o.free_clusters_only = c(Control::FreeClustersOnly).checked;
  o.continuation = c(Control::ContinuationCheck).checked;
  o.source_kind = c(Control::SourceKind).text;
  o.fs_kind = c(Control::FileSystemKind).text;
  o.drive_text = c(Control::SourceBox).text;
  o.whole_disk_image = ws_.WholeDiskImage;
  o.disable_options = [this] {
    SetEnabled(Control::LossDeleted, false);
    SetEnabled(Control::LossFormatted, false);
    SetEnabled(Control::FreeClustersOnly, false);
  };
  o.page_file_chosen = [this](const std::string& path) { SetCaption(Control::PageFilePath, path); };
  bool started = false;
  o.disable_scan_start = [this, &started] {
    started = true;
    SetEnabled(Control::ScanButton, false);
  };
  // A scan that ends before it starts (save dialog cancelled, device not opened)
  // hands the options back, so the operator can change them and try again.
  const bool whole_disk = ws_.WholeDiskImage;
  AtExit give_back_options([this, &started, whole_disk] {
    if (started) return;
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
  const ScanOutcome outcome = mdfs::RunScanInWindows(o, ws_.scanner, op_);
  if (outcome.open_set) {
    // The set just written opens without a dialog.
    SetCaption(Control::PageFilePath, outcome.page_file_path);
    ws_.set.auto_open_after_scan = true;
    // The file id the scan searched for: the operator may have changed the file id box
    // while the scan let the window work.
    RunOpenFragmentSet(o.file_id_text);
  }
}

void MainWindowModel::PrepareToOpenSet() { mdfs::AlwaysAskForPageFile(ws_.set); }

void MainWindowModel::OpenSet() {
  Handle(true, [&] { RunOpenFragmentSet(c(Control::FileId).text); });
}

void MainWindowModel::RunOpenFragmentSet(const std::string& file_id_text) {
  std::string page_file_text = c(Control::PageFilePath).text;
  // A file id that is not a number ends the open after the page file and the head
  // files were taken: the window shows them all the same.
  AtExit show_set([&] {
    SetCaption(Control::PageFilePath, page_file_text);
    // The list holds this set's head files only; a head chosen from the set opened
    // before is no longer offered.
    ControlState& heads = c(Control::HeadFileList);
    heads.items = ws_.set.head_file_items;
    // Each head file's tooltip names the database file it holds and its size.
    heads.item_tips.clear();
    for (const std::string& head : heads.items) {
      const HeadFileFacts facts = DescribeHeadFile(head);
      heads.item_tips.push_back(facts.data_file_name.empty() ? std::string()
                                                             : facts.data_file_name + ", " +
                                                                   std::to_string(std::int64_t{facts.recorded_pages} * 8) + "KB");
    }
    if (heads.item_index >= static_cast<int>(heads.items.size()) ||
        (heads.item_index >= 0 && heads.items[static_cast<std::size_t>(heads.item_index)] != heads.text))
      heads.item_index = -1;
    if (std::find(heads.items.begin(), heads.items.end(), heads.text) == heads.items.end() && ws_.set.head_file_path.empty())
      heads.text.clear();
  });
  // Only the set a scan just wrote opens without asking for its page file.
  if (!ws_.set.auto_open_after_scan) {
    const std::optional<std::string> chosen = AskOpenPath("", "", DialogFiles::Any);
    if (!chosen) return;
    page_file_text = *chosen;
  }
  const OpenSetOutcome outcome = OpenFragmentSet(ws_.set, page_file_text, file_id_text, op_);
  if (outcome.show_grid) SetVisible(Control::FragmentGrid, true);
}

void MainWindowModel::SelectHeadFile() {
  Handle(true, [&] {
    // The head file replaces the page source whether or not it proves valid.
    ForgetBrowsedTables();
    std::string data_file_name = c(Control::DataFileName).text;
    const SelectOutcome outcome = mdfs::ChooseHeadFile(ws_.set, ws_.page_source, c(Control::HeadFileList).text, data_file_name,
                                                        ws_.browse.catalog.loading, op_);
    SetCaption(Control::DataFileName, data_file_name);
    if (outcome.enable_assembly_and_browse) {
      SetEnabled(Control::AssembleButton, true);
      SetEnabled(Control::BrowseButton, true);
    }
    if (outcome.focus_assembly) focus_request_ = Control::AssembleButton;
    if (outcome.completed) ApplyListButtons();  // the refilled list waits for a sort by first page
  });
}

void MainWindowModel::AssembleDataFile() {
  Handle(true, [&] {
    ActivityScope busy(*this, Activity::Assembly);
    AssemblyOptions options;
    options.manual = c(Control::ManualChoice).checked;
    options.fill_gaps = c(Control::FillGaps).checked;
    // A head file that cannot be used is refused before the operator is asked where to write.
    if (const Result<BinaryFile> head = OpenAssemblyHead(ws_.set, ws_.page_source, options); !head) {
      op_.tell(head.error().message);
      return;
    }
    const std::optional<std::string> path = AskSavePath("保存MDF文件", ProposedFileName(c(Control::DataFileName).text), DialogFiles::DataFile);
    if (!path) return;
    options.output_path = *path;
    options.choose_next_row = [this] { return op_.input_text("下一个行号", "Prompt", kEndOfChoice); };
    const AssemblyOutcome outcome =
        mdfs::AssembleDataFile(ws_.set, ws_.page_source, options, ws_.browse.catalog.loading, op_);
    Shortfall shortfall = outcome.shortfall;
    bool repaired = false;
    if (outcome.report_written) {
      op_.memo_line(MemoId::ScanLog, "页面证据: " + SummarizePageCounts(outcome.page_counts));
      if (c(Control::DeepRepair).checked) repaired = RunDeepRepair(outcome.output_path, shortfall, MemoId::ScanLog);
    }
    if (outcome.load_catalog) {
      ForgetBrowsedTables();
      shortfall.Merge(RunLoadCatalog(false));
      SetVisible(Control::FragmentGrid, false);
    }
    // One account of the whole step, at its end: what the file lacks, from the
    // pages to the catalogue, in one box; the memo keeps the detail.
    if (shortfall.empty()) return;
    op_.memo_line(MemoId::ScanLog, shortfall.Summary());
    const bool pages_wrong = std::any_of(shortfall.items.begin(), shortfall.items.end(), IsPageShortfall);
    if (pages_wrong && !repaired && ws_.scanner.SourceHandle->is_open())
      op_.tell(shortfall.Summary() + "\n" + "可勾选\"深度修复\"后重新组合,从扫描过的磁盘补全这些页。");
    else
      op_.tell(shortfall.Summary());
  });
}

void MainWindowModel::ForgetBrowsedTables() {
  ws_.rows.PrepareRowGrid(TableSchema{});
  ws_.browse.page_list = TablePageList{};
  ws_.tree = TreeNode{kTreeRootCaption, {}};
  ++ws_.tree_revision;
  SetCaption(Control::TableName, "");
  SetCaption(Control::VersionFound, "");
  SetEnabled(Control::ShowRowsButton, false);
  SetEnabled(Control::NextRowsButton, false);
}

bool MainWindowModel::RunDeepRepair(const std::string& data_path, Shortfall& shortfall, MemoId memo) {
  DeepRepairInput in;
  in.data_path = data_path;
  in.source_path = ws_.scanner.SourceHandle->is_open() ? ws_.scanner.SourceHandle->path() : std::string();
  if (in.source_path.empty()) {
    auto picked = AskOpenPath("请选择扫描过的磁盘镜像", "", DialogFiles::Any);
    if (!picked) return false;
    in.source_path = *picked;
  }
  in.set_directory = ws_.set.set_directory;
  in.cluster_sectors = ws_.set.cluster_sectors;
  in.file_id = ws_.set.wanted_file_id;
  const DeepRepairResult r = DeepRepairDataFile(in, memo, op_);
  if (!r.ran) {
    op_.tell("深度修复失败: " + r.error);
    return false;
  }
  r.UpdateShortfall(shortfall);
  // Pages written but the report not rewritten (or a page not written): said at once.
  if (!r.error.empty()) op_.tell("深度修复失败: " + r.error);
  return true;
}

Shortfall MainWindowModel::RunLoadCatalog(bool report) {
  ActivityScope busy(*this, Activity::CatalogLoad);
  const LoadCatalogResult result = LoadCatalog(ws_.browse, ws_.page_source, op_);
  ApplyCatalog(result, report);
  return result.shortfall;
}

void MainWindowModel::ApplyCatalog(const LoadCatalogResult& result, bool report) {
  if (!result.ran) return;
  SetCaption(Control::VersionFound, result.version_text);
  if (report) ReportShortfall(result.shortfall, op_);
  SetChecked(result.version == VersionTag::SQL2008   ? Control::Version2008
             : result.version == VersionTag::SQL2005 ? Control::Version2005
                                                     : Control::Version2000,
             true);
  SetEnabled(Control::ExportButton, result.loaded);
  ws_.tree = TreeNode{kTreeRootCaption, {}};
  for (const std::string& table : ws_.browse.tree) ws_.tree.children.push_back(TreeNode{table, {}});
  ++ws_.tree_revision;
}

void MainWindowModel::LoadTables() {
  Handle(true, [&] {
    ActivityScope busy(*this, Activity::CatalogLoad);
    // The load disables the head file list while it reads the set; an error that ends it
    // early must not leave the box disabled.
    AtExit enable_combo2([this] { SetEnabled(Control::HeadFileList, true); });
    LoadCatalogResult load;
    if (op_.ask("直接从碎片文件查看请选是，从组合好的MDF文件或其他来源的MDF查看请选否", "数据文件类型选择")) {
      load = mdfs::BrowseFragmentSet(ws_.browse, ws_.page_source, op_, ws_.set,
                                     [this](bool enabled) { SetEnabled(Control::HeadFileList, enabled); });
    } else if (const std::optional<std::string> path = AskOpenPath("请选择MDF文件", "", DialogFiles::DataFile)) {
      load = mdfs::BrowseDataFile(ws_.browse, ws_.page_source, op_, *path);
    }
    if (load.ran || !ws_.page_source.main_file.is_open()) ForgetBrowsedTables();
    ApplyCatalog(load);
    if (load.ran) SetVisible(Control::FragmentGrid, false);
  });
}

void MainWindowModel::ChooseTable(int node) {
  if (activity_ == Activity::CatalogLoad || activity_ == Activity::Export) {
    op_.tell(kBusyMessage);
    return;
  }
  Handle(false, [&] {
    const TreeNode& root = ws_.tree;
    std::string caption;
    if (node < 0) {
      caption = root.caption;
    } else if (node < static_cast<int>(root.children.size())) {
      caption = root.children[static_cast<std::size_t>(node)].caption;
    } else {
      return;
    }
    mdfs::SelectTable(ws_.browse, caption);
    SetCaption(Control::TableName, ws_.browse.selection.SelectedTableName);
    SetEnabled(Control::ShowRowsButton, true);
  });
}

void MainWindowModel::ShowTableRows() {
  Handle(true, [&] { RunBrowseTable(); });
}

void MainWindowModel::RunBrowseTable() {
  ActivityScope busy(*this, Activity::Browse);
  // The partition box is refilled for the new table before a rowset is taken, so
  // its first entry is always the one read.
  ResetTableAccount(ws_.browse);
  const BrowseResult result = mdfs::BrowseTable(ws_.browse, ws_.page_source, ws_.rows, op_);
  ReportTableShortfall();
  if (result.partitions_listed) {
    ControlState& box = c(Control::PartitionBox);
    box.items = result.partition_items;
    SelectItem(Control::PartitionBox, result.partition_selected);
    box.enabled = result.partition_enabled;
  }
  if (result.more_pages) SetEnabled(Control::NextRowsButton, *result.more_pages);
}

namespace {
// The code page box: caption and the code page it names (empty: by collation).
struct CodePageChoice {
  const char* caption;
  const char* code_page;
};
constexpr CodePageChoice kCodePageChoices[] = {
    {"按列排序规则(auto)", ""},   {"936 GBK", "CP936"},          {"950 Big5", "CP950"},
    {"932 Shift-JIS", "CP932"},   {"949 Korean", "CP949"},        {"1250 Central Europe", "CP1250"},
    {"1251 Cyrillic", "CP1251"},  {"1252 Western", "CP1252"},     {"1253 Greek", "CP1253"},
    {"1254 Turkish", "CP1254"},   {"1255 Hebrew", "CP1255"},      {"1256 Arabic", "CP1256"},
    {"1257 Baltic", "CP1257"},    {"1258 Vietnamese", "CP1258"},  {"874 Thai", "CP874"},
    {"850 DOS Latin 1", "CP850"}, {"437 DOS US", "CP437"},        {"UTF-8", "UTF-8"},
};
}  // namespace

const std::vector<std::string>& MainWindowModel::CodePageItems() {
  static const std::vector<std::string> items = [] {
    std::vector<std::string> v;
    for (const CodePageChoice& c : kCodePageChoices) v.emplace_back(c.caption);
    return v;
  }();
  return items;
}

void MainWindowModel::ChooseCodePage() {
  // The box shows the code page in effect: a choice that is refused (busy, or a
  // code page the system lacks) puts the box back.
  const int index = c(Control::CodePageBox).item_index;
  SelectItem(Control::CodePageBox, code_page_item_);
  Handle(true, [&] {
    if (index < 0 || index >= static_cast<int>(std::size(kCodePageChoices))) return;
    const std::string code_page = kCodePageChoices[index].code_page;
    if (code_page.empty()) {
      ClearCodePageOverride(ws_.browse);
    } else if (!OverrideCodePage(ws_.browse, code_page)) {
      // The system's iconv lacks it: every column keeps the code page it had.
      op_.tell("系统不支持此代码页: " + code_page);
      return;
    }
    code_page_item_ = index;
    SelectItem(Control::CodePageBox, index);
    // The rows on screen were decoded in the old code page: the table is read again.
    if (c(Control::ShowRowsButton).enabled && !ws_.browse.selection.SelectedTableName.empty() && ws_.rows.ColCount() > 1)
      RunBrowseTable();
  });
}

// The rows just shown lack something: the memo and a message say what.
void MainWindowModel::ReportTableShortfall() {
  Shortfall shortfall;
  AddTableShortfall(ws_.browse, ws_.browse.selection.SelectedTableName, shortfall);
  ReportShortfall(shortfall, op_);
}

void MainWindowModel::ShowNextRows() {
  Handle(true, [&] {
    ActivityScope busy(*this, Activity::Browse);
    ResetTableAccount(ws_.browse);
    const BatchResult result = mdfs::NextRowBatch(ws_.browse, ws_.page_source, ws_.rows, op_);
    ReportTableShortfall();
    if (result.more_pages) SetEnabled(Control::NextRowsButton, *result.more_pages);
  });
}

// Reads the fragment grid only, so it may run while another operation waits.
void MainWindowModel::FindFollowOn() {
  Handle(false, [&] {
    const FollowOnSearch search = op_.ask("直接取最小请选是，从行范围看请选否", "数据文件类型选择")
                                      ? FollowOnSearch::SmallestFirstPage
                                      : FollowOnSearch::NearRow;
    const FollowOnOutcome outcome = mdfs::FindFollowOnFragment(ws_.set, c(Control::FollowOnFrom).text, search, op_);
    if (outcome.show_grid) SetVisible(Control::FragmentGrid, true);
  });
}

void MainWindowModel::CombineChosenFragments() {
  Handle(true, [&] {
    ActivityScope busy(*this, Activity::FragmentTool);
    op_.memo_clear(MemoId::ToolsLog);
    if (!ChosenListStartsAtHead(ws_.set.tools.list)) return;
    const std::optional<std::string> path = AskSavePath("保存MDF文件,请注意别保存到原数据所在盘，防止覆盖",
                                                             ProposedFileName(c(Control::DataFileName).text), DialogFiles::DataFile);
    if (!path) return;
    Shortfall shortfall;
    if (mdfs::CombineChosenFragments(ws_.set, ws_.page_source, *path, op_, &shortfall) != WriteStatus::Completed) return;
    // "深度修复" holds for the combined file as for the assembled one.
    if (c(Control::DeepRepair).checked) RunDeepRepair(*path, shortfall, MemoId::ToolsLog);
    ReportShortfall(shortfall, op_, MemoId::ToolsLog);
  });
}

void MainWindowModel::WriteDataFileFromAllPages() {
  Handle(true, [&] {
    ActivityScope busy(*this, Activity::FragmentTool);
    const std::optional<std::string> path = AskSavePath("保存MDF文件", ProposedFileName(c(Control::DataFileName).text), DialogFiles::DataFile);
    if (!path) return;
    Shortfall shortfall;
    if (mdfs::WriteDataFileFromAllPages(ws_.set, ws_.page_source, *path, op_, &shortfall) == WriteStatus::Completed)
      ReportShortfall(shortfall, op_, MemoId::ToolsLog);
  });
}

void MainWindowModel::SearchMissingFragments() {
  Handle(true, [&] {
    ActivityScope busy(*this, Activity::SecondSearch);
    // The search disables the three list tools before its first pump and leaves
    // them so until the refilled list is sorted again.
    ws_.set.tools.list.tools_enabled = false;
    ApplyListButtons();
    mdfs::SearchMissingFragments(ws_.set, ws_.page_source, op_);
    ApplyListButtons();
  });
}

void MainWindowModel::CheckChosenFragments() {
  Handle(true, [&] {
    ActivityScope busy(*this, Activity::FragmentTool);
    mdfs::CheckChosenFragments(ws_.set, ws_.page_source, op_);
  });
}

namespace {
struct ExportChoice {
  ExportFormat format;
  const char* extension;  // given to a chosen name that has none
};
constexpr ExportChoice kExportChoices[] = {
    {ExportFormat::Sqlite, ".sqlite"}, {ExportFormat::Sql, ".sql"}, {ExportFormat::Csv, ""}, {ExportFormat::Jsonl, ".jsonl"}};
}  // namespace

void MainWindowModel::ExportOrCancelExport() {
  if (activity_ == Activity::Export) {
    export_cancel_ = true;
    return;
  }
  Handle(true, [&] {
    ActivityScope busy(*this, Activity::Export);
    static const std::vector<FileType> types = {{"SQLite (*.sqlite *.db)", "*.sqlite *.db"},
                                                {"T-SQL script (*.sql)", "*.sql"},
                                                {"CSV folder", "*"},
                                                {"JSON Lines (*.jsonl)", "*.jsonl"}};
    const std::optional<SavePathChoice> choice =
        op_.choose_save_path_typed("导出数据库(export),请保存到其他磁盘", "export.sqlite", types);
    if (!choice || Trim(choice->path).empty()) return;
    ExportRequest request;
    request.path = choice->path;
    if (choice->type >= 0 && choice->type < static_cast<int>(std::size(kExportChoices))) {
      const ExportChoice& c = kExportChoices[choice->type];
      request.format = c.format;
      if (*c.extension && std::filesystem::path(request.path).extension().empty()) request.path += c.extension;
    } else {
      request.format = ExportFormatOfPath(request.path);
    }
    request.force = true;  // the save dialog already asked before replacing a file
    export_cancel_ = false;
    request.cancelled = [this] { return export_cancel_; };
    // The export reads tables through the browsing state: the grid's table, its page
    // cursor and schema come back afterwards, so "next 5000 rows" goes on where it was.
    BrowseState& b = ws_.browse;
    const TableSelection selection = b.selection;
    const TablePageList page_list = b.page_list;
    const std::string object_part = b.alloc_object_part, index_part = b.alloc_index_part;
    const TableSchema schema = b.catalog.TableSchema;
    const std::vector<std::int64_t> partitions = b.catalog.PartitionList;
    const std::string caption = c(Control::ExportButton).text;
    AtExit restore([&] {
      b.selection = selection;
      b.page_list = page_list;
      b.alloc_object_part = object_part;
      b.alloc_index_part = index_part;
      b.catalog.TableSchema = schema;
      b.catalog.PartitionList = partitions;
      SetCaption(Control::ExportButton, caption);
    });
    SetCaption(Control::ExportButton, "取消导出(cancel)");
    const ExportSummary summary = ExportDatabase(b, ws_.page_source, op_, request);
    op_.gauge(100);
    op_.tell(ExportSummaryText(summary, request), "导出数据库(export)");
  });
}

void MainWindowModel::ApplyListButtons() {
  const bool on = ws_.set.tools.list.tools_enabled;
  SetEnabled(Control::CombineButton, on);
  SetEnabled(Control::SecondSearchButton, on);
  SetEnabled(Control::CheckPagesButton, on);
}

void MainWindowModel::PickChosenFragment(int item) {
  ChosenList& list = ws_.set.tools.list;
  if (item >= 0 && item < static_cast<int>(list.items.size())) list.current = item;
}

void MainWindowModel::SortChosenFragments(int column) {
  Handle(true, [&] {
    // The buttons follow the clicked column even when a text stops the sort.
    AtExit apply([this] { ApplyListButtons(); });
    mdfs::SortChosenList(ws_.set.tools.list, column);
  });
}

void MainWindowModel::HideChosenFragments() {
  mdfs::HideChosenList(ws_.set.tools.list);
  SetVisible(Control::ChosenFragmentList, false);
}

// ---------------------------------------------------------------------------
// The sector source

bool MainWindowModel::ProbeImageBootSector() {
  std::string kind = c(Control::FileSystemKind).text;
  if (ProbePartitionImageKind(*ws_.scanner.SourceHandle, op_, kind) != 0) return false;
  SetCaption(Control::FileSystemKind, kind);
  return true;
}

std::string MainWindowModel::OpenFileDescription() const {
  const PageSource& source = ws_.page_source;
  if (!source.main_file.is_open()) return {};
  if (source.record_size == static_cast<int>(kPageSize)) return "数据文件(data file): " + source.main_file.path();
  std::string line = "头文件(head file): " + source.main_file.path();
  if (!source.extra_files.empty() && ws_.set.page_file.is_open()) line += "  +  碎片文件(page file): " + ws_.set.page_file.path();
  return line;
}

std::optional<OffRowView> MainWindowModel::ViewOffRowCell(int column, int row) {
  const LobRef* ref = ws_.rows.Lob(column, row);
  if (!ref) return std::nullopt;
  LobReader reader(ws_.page_source, ws_.browse.summary, ws_.browse.lob_index);
  // Grid column c shows schema column c - 1: its text in that column's code page.
  return BuildOffRowView(*ref, reader.ReadWholeValue(*ref), ColumnDecoder(ws_.browse, static_cast<std::size_t>(column - 1)));
}

}  // namespace mdfs::ui
