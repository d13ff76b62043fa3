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
#include "assemble/second_search.h"
#include "core/convert.h"
#include "core/page.h"
#include "export/database_export.h"
#include "rows/column_code_pages.h"
#include "rows/catalog_loader.h"
#include "rows/table_browse.h"
#include "scan/boot_sector.h"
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
  form_.c(memo == MemoId::ScanLog ? "Memo1" : "Memo3").lines.emplace_back(line);
  inner_->memo_line(memo, line);
}

void FormOperator::memo_clear(MemoId memo) {
  Control& m = form_.c(memo == MemoId::ScanLog ? "Memo1" : "Memo3");
  m.lines.clear();
  ++m.memo_epoch;
  inner_->memo_clear(memo);
}

void FormOperator::show_number(FieldId field, std::int64_t value) {
  const char* name = field == FieldId::SourceSectors ? "Edit1" : field == FieldId::ScanSector ? "edtsec" : "Edit2";
  form_.c(name).text = std::to_string(value);
  // The gauge follows the scan: sectors done of the source's sectors.
  if (field == FieldId::ScanSector) {
    const std::string& total_text = form_.c("Edit1").text;
    const std::int64_t total = total_text.empty() ? 0 : std::strtoll(total_text.c_str(), nullptr, 10);
    if (total > 0) gauge(static_cast<int>(std::clamp<std::int64_t>(value * 100 / total, 0, 100)));
  }
  inner_->show_number(field, value);
}

void FormOperator::gauge(int percent) {
  form_.c("Gauge").position = std::clamp(percent, 0, 100);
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

Tfrmfindmdffile::Tfrmfindmdffile(Operator& op) : op_(*this, op) { BuildControls(); }

Control& Tfrmfindmdffile::add(Control control) {
  controls_.push_back(std::move(control));
  return controls_.back();
}

Control& Tfrmfindmdffile::c(std::string_view name) {
  for (Control& k : controls_) {
    if (k.name == name) return k;
  }
  throw std::out_of_range("no control " + std::string(name));
}

const Control& Tfrmfindmdffile::c(std::string_view name) const {
  return const_cast<Tfrmfindmdffile*>(this)->c(name);
}

namespace {
// The row grid counts its own changes.
template <typename Grid>
GridSource OfGrid(const Grid& g) {
  return {[&g] { return g.RowCount(); }, [&g] { return g.ColCount(); },
          [&g](int col, int row) { return std::string(g.Cell(col, row)); }, [&g] { return g.revision(); }, {}, {}};
}

// A cell of the fragment grid: the captions once a table was read, then one row per
// fragment record; a record that was not whole shows empty.
std::string FragmentCellText(const FragmentTable& table, int col, int row) {
  if (col < 0 || col >= 5) return {};
  if (row == 0) return table.loaded() ? kFragmentTableCaptions[col] : "";
  if (!table.Holds(row)) return {};
  return std::to_string(table.ColumnNumber(row, col));
}

// A cell of the chosen-fragment list below its captions.
std::string ChosenItemCellText(const ChosenItem& item, int col) {
  return col == list_col::kNote ? item.note : std::to_string(item.Number(col));
}
}  // namespace

GridSource Tfrmfindmdffile::Grid(std::string_view name) const {
  if (name == "StringGrid1") {
    GridSource g = OfGrid(ws_.rows);
    g.is_link = [this](int col, int row) { return ws_.rows.Lob(col, row) != nullptr; };
    g.is_null = [this](int col, int row) { return ws_.rows.IsNull(col, row); };
    return g;
  }
  if (name == "StringGrid2") {
    const FragmentTable& table = ws_.set.fragments;
    return {[&table] { return table.LastRow() + 1; }, [] { return 5; },
            [&table](int col, int row) { return FragmentCellText(table, col, row); }, [&table] { return table.revision(); },
            {}, {}};
  }
  if (name == "ListView4") {
    const Control& lv = c("ListView4");
    const ChosenList& list = ws_.set.tools.list;
    return {[&list] { return static_cast<int>(list.items.size()) + 1; },
            [&lv] { return static_cast<int>(lv.columns.size()); },
            [&lv, &list](int col, int row) {
              if (col < 0 || col >= static_cast<int>(lv.columns.size())) return std::string();
              if (row == 0) return lv.columns[static_cast<std::size_t>(col)];
              if (row > static_cast<int>(list.items.size()) || col >= 7) return std::string();
              return ChosenItemCellText(list.items[static_cast<std::size_t>(row - 1)], col);
            },
            [this] { return handled_; }, {}, {}};
  }
  return {};
}

std::string Tfrmfindmdffile::Cell(std::string_view grid, int column, int row) const {
  GridSource g = Grid(grid);
  return g.cell ? g.cell(column, row) : std::string();
}

int Tfrmfindmdffile::RowCount(std::string_view grid) const {
  GridSource g = Grid(grid);
  return g.row_count ? g.row_count() : 0;
}

const std::vector<std::string_view>& Tfrmfindmdffile::HiddenTools() {
  static const std::vector<std::string_view> tools = {"Button10", "Button8",  "Button9",  "edtbegin",
                                                      "CheckBox3", "CheckBox4", "Button11", "Button12",
                                                      "Button13", "ListView4", "Memo3"};
  return tools;
}

void Tfrmfindmdffile::SetText(std::string_view name, std::string text) {
  Control& k = c(name);
  k.text = std::move(text);
  if (k.kind == ControlKind::ComboBox) {
    auto it = std::find(k.items.begin(), k.items.end(), k.text);
    k.item_index = it == k.items.end() ? -1 : static_cast<int>(it - k.items.begin());
  }
}

void Tfrmfindmdffile::SetChecked(std::string_view name, bool checked) {
  Control& k = c(name);
  k.checked = checked;
  if (k.kind == ControlKind::RadioButton && checked) {
    for (Control& other : controls_) {
      if (other.kind == ControlKind::RadioButton && other.parent == k.parent && other.name != k.name) {
        other.checked = false;
      }
    }
  }
}

void Tfrmfindmdffile::SelectItem(std::string_view name, int index) {
  Control& k = c(name);
  if (index < 0 || index >= static_cast<int>(k.items.size())) {
    k.item_index = -1;
    return;
  }
  k.item_index = index;
  k.text = k.items[static_cast<std::size_t>(index)];
}

void Tfrmfindmdffile::SetExpertTools(bool shown) {
  expert_tools_ = shown;
  if (shown) ws_.set.tools.list.visible = true;
  for (std::string_view name : HiddenTools()) SetVisible(name, shown);
}

// ---------------------------------------------------------------------------
// Running handlers

// Marks an operation as running for as long as the scope lives; a nested part (the
// catalogue load that ends an assembly) marks itself and hands back the outer mark.
class ActivityScope {
 public:
  ActivityScope(Tfrmfindmdffile& form, Activity a) : form_(form), saved_(form.activity_) {
    if (saved_ == Activity::None) form_.stop_requested_ = false;  // a stop asked for earlier is void
    form_.activity_ = a;
  }
  ~ActivityScope() { form_.activity_ = saved_; }
  ActivityScope(const ActivityScope&) = delete;
  ActivityScope& operator=(const ActivityScope&) = delete;

 private:
  Tfrmfindmdffile& form_;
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
void Tfrmfindmdffile::Handle(bool refuse_when_busy, Body&& body) {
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

void Tfrmfindmdffile::FormCreate() {
  for (std::string_view name : HiddenTools()) SetVisible(name, false);
  expert_tools_ = false;
  SetChecked("CheckBox3", true);

  Control& drives = c("ComboBox1");
  drives.items = drives_;
  drives.items.emplace_back(kImageItem);
  SelectItem("ComboBox1", 0);  // shown selected; choosing it is still to be done

  SetCaption("Label5", "");
  SetEnabled("Button4", false);
  ws_.tree = TreeNode{"sysobjects", {}};
  ++ws_.tree_revision;
  SetEnabled("Button7", false);
  SetEnabled("Button14", false);
  SetChecked("CheckBox2", true);
  // Pages that no fragment supplies are written as zero pages by default: stopping
  // at the first one hands over a database whose later tables read as empty.
  SetChecked("CheckBox5", true);
  SetCaption("Label17", "");
  c("ComboBox4").items = CodePageItems();
  code_page_item_ = 0;
  SelectItem("ComboBox4", 0);
}

void Tfrmfindmdffile::CheckBox1Click() {
  Handle(false, [&] {
    Control& id = c("edtid");
    if (c("CheckBox1").checked) {
      id.text = "3";
      id.read_only = false;
    } else {
      id.text = "1";
      id.read_only = true;
    }
  });
}

void Tfrmfindmdffile::Button1Click() {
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

void Tfrmfindmdffile::ComboBox1Select() {
  Handle(true, [&] {
    const std::string chosen = c("ComboBox1").text;
    if (ChooseImagePart(chosen)) return;
    if (chosen != kImageItem) {
      op_.set_opened(Trim(chosen));
      SetCaption("Label16", "DRIVER");
      SetCaption("Label5", mdfs::VolumeFileSystemName(Trim(chosen)));
      SetEnabled("Button2", true);
      return;
    }
    // A cancelled dialog leaves everything as it was.
    const std::optional<std::string> picked = op_.choose_open_path("请选择img文件", c("edtfilename").text);
    if (!picked) return;
    SetCaption("Label16", "IMG");
    // The partitions of an image chosen before leave the drive box with it.
    image_part_items_.clear();
    c("ComboBox1").items = drives_;
    c("ComboBox1").items.emplace_back(kImageItem);
    SetCaption("edtfilename", *picked);
    const std::string path = Trim(c("edtfilename").text);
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
      SetEnabled("Button2", true);
    } else {
      ScanWholeDiskImage();
    }
  });
}

void Tfrmfindmdffile::ScanWholeDiskImage() {
  ws_.scanner.SourceHandle->ClearView();
  ws_.WholeDiskImage = true;
  SetChecked("RadioButton2", true);
  SetChecked("CheckBox2", false);
  SetEnabled("CheckBox2", false);
  RunScan();
  SetEnabled("Button2", true);
}

bool Tfrmfindmdffile::ListImagePartitions() {
  image_table_ = ReadPartitionTable(*ws_.scanner.SourceHandle);
  image_part_items_.clear();
  Control& box = c("ComboBox1");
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
  SetCaption("Label5", "");
  SetEnabled("Button2", false);
  return true;
}

bool Tfrmfindmdffile::ChooseImagePart(const std::string& chosen) {
  if (image_part_items_.empty()) return false;
  if (chosen == kWholeDiskItem) {
    SetCaption("Label16", "IMG");
    ScanWholeDiskImage();
    return true;
  }
  for (const auto& [number, item] : image_part_items_) {
    if (item != chosen) continue;
    SetCaption("Label16", "IMG");
    SetEnabled("Button2", false);
    std::string error;
    if (!SelectPartition(*ws_.scanner.SourceHandle, image_table_, number, error)) {
      op_.tell("error," + error);
      return true;
    }
    ws_.WholeDiskImage = false;
    if (ProbeImageBootSector()) SetEnabled("Button2", true);
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Steps 1 to 4, browsing and the fragment tools

void Tfrmfindmdffile::Button2Click() {
  Handle(true, [&] { RunScan(); });
}

void Tfrmfindmdffile::RunScan() {
  ActivityScope busy(*this, Activity::Scan);
  ScanOptions o;
  o.file_id_text = c("edtid").text;
  o.ndf = c("CheckBox1").checked;
  o.format_mode = c("RadioButton2").checked;
  o.free_clusters_only = c("CheckBox2").checked;
  o.continuation = c("CheckBox3").checked;
  // The source as the window shows it: the drive box and the caption over it
  // ("DRIVER" for a device, anything else for the open image).
  const std::string drive = Trim(c("ComboBox1").text);
  if (drive.empty()) o.source = ScanSource::Unchosen;
  else if (c("Label16").text == "DRIVER") o.source = drive == "磁盘1" ? ScanSource::SecondDisk : ScanSource::Volume;
  else o.source = ws_.WholeDiskImage ? ScanSource::WholeDiskImage : ScanSource::PartitionImage;
  o.device_path = drive;
  o.file_system = FileSystemKindOfName(c("Label5").text);
  o.disable_options = [this] {
    SetEnabled("RadioButton1", false);
    SetEnabled("RadioButton2", false);
    SetEnabled("CheckBox2", false);
  };
  o.page_file_chosen = [this](const std::string& path) { SetCaption("edtspfile", path); };
  bool started = false;
  o.disable_scan_start = [this, &started] {
    started = true;
    SetEnabled("Button2", false);
  };
  // A scan that ends before it starts (save dialog cancelled, device not opened)
  // hands the options back, so the operator can change them and try again.
  const bool whole_disk = ws_.WholeDiskImage;
  AtExit give_back_options([this, &started, whole_disk] {
    if (started) return;
    SetEnabled("RadioButton1", true);
    SetEnabled("RadioButton2", true);
    if (!whole_disk) SetEnabled("CheckBox2", true);
  });
  const ScanOutcome outcome = mdfs::RunScanInWindows(o, ws_.scanner, op_);
  if (outcome.error) op_.tell(ErrorText(*outcome.error));
  if (outcome.open_set) {
    // The set just written opens without a dialog.
    SetCaption("edtspfile", outcome.page_file_path);
    ws_.set.auto_open_after_scan = true;
    // The file id the scan searched for: the operator may have changed edtid
    // while the scan let the window work.
    RunOpenFragmentSet(o.file_id_text);
  }
}

void Tfrmfindmdffile::Button6Enter() { mdfs::AlwaysAskForPageFile(ws_.set); }

void Tfrmfindmdffile::Button6Click() {
  Handle(true, [&] { RunOpenFragmentSet(c("edtid").text); });
}

void Tfrmfindmdffile::RunOpenFragmentSet(const std::string& file_id_text) {
  std::string edtspfile = c("edtspfile").text;
  // A file id that is not a number ends the open after the page file and the head
  // files were taken: the window shows them all the same.
  AtExit show_set([&] {
    SetCaption("edtspfile", edtspfile);
    // The list holds this set's head files only; a head chosen from the set opened
    // before is no longer offered.
    Control& heads = c("ComboBox2");
    heads.items = ws_.set.head_file_items;
    if (heads.item_index >= static_cast<int>(heads.items.size()) ||
        (heads.item_index >= 0 && heads.items[static_cast<std::size_t>(heads.item_index)] != heads.text))
      heads.item_index = -1;
    if (std::find(heads.items.begin(), heads.items.end(), heads.text) == heads.items.end() && ws_.set.head_file_path.empty())
      heads.text.clear();
  });
  const OpenSetOutcome outcome = OpenFragmentSet(ws_.set, edtspfile, file_id_text, op_);
  if (outcome.show_grid) SetVisible("StringGrid2", true);
}

void Tfrmfindmdffile::ComboBox2Select() {
  Handle(true, [&] {
    // The head file replaces the page source whether or not it proves valid.
    ForgetBrowsedTables();
    std::string edtfilename = c("edtfilename").text;
    const SelectOutcome outcome = mdfs::ChooseHeadFile(ws_.set, ws_.page_source, c("ComboBox2").text, edtfilename,
                                                        ws_.browse.catalog.loading, op_);
    SetCaption("edtfilename", edtfilename);
    if (outcome.enable_assembly_and_browse) {
      SetEnabled("Button3", true);
      SetEnabled("Button5", true);
    }
    if (outcome.focus_assembly) focus_request_ = "Button3";
    if (outcome.completed) ApplyListButtons();  // the refilled list waits for a sort by first page
  });
}

void Tfrmfindmdffile::Button3Click() {
  Handle(true, [&] {
    ActivityScope busy(*this, Activity::Assembly);
    AssemblyOptions options;
    options.manual = c("CheckBox4").checked;
    options.fill_gaps = c("CheckBox5").checked;
    const AssemblyOutcome outcome = mdfs::AssembleDataFile(ws_.set, ws_.page_source, c("edtfilename").text, options,
                                                       ws_.browse.catalog.loading, op_);
    Shortfall shortfall = outcome.shortfall;
    bool repaired = false;
    if (outcome.report_written) {
      op_.memo_line(MemoId::ScanLog, "页面证据: " + SummarizePageCounts(outcome.page_counts));
      if (c("CheckBox6").checked) repaired = RunDeepRepair(outcome.output_path, shortfall, MemoId::ScanLog);
    }
    if (outcome.load_catalog) {
      ForgetBrowsedTables();
      shortfall.Merge(RunLoadCatalog(false));
      SetVisible("StringGrid2", false);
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

void Tfrmfindmdffile::ForgetBrowsedTables() {
  ws_.rows.PrepareRowGrid(TableSchema{});
  ws_.browse.page_list = TablePageList{};
  ws_.tree = TreeNode{kTreeRootCaption, {}};
  ++ws_.tree_revision;
  SetCaption("Label12", "");
  SetCaption("Label17", "");
  SetEnabled("Button7", false);
  SetEnabled("Button4", false);
}

bool Tfrmfindmdffile::RunDeepRepair(const std::string& data_path, Shortfall& shortfall, MemoId memo) {
  DeepRepairInput in;
  in.data_path = data_path;
  in.source_path = ws_.scanner.SourceHandle->is_open() ? ws_.scanner.SourceHandle->path() : std::string();
  if (in.source_path.empty()) {
    auto picked = op_.choose_open_path("请选择扫描过的磁盘镜像", "");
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

Shortfall Tfrmfindmdffile::RunLoadCatalog(bool report) {
  ActivityScope busy(*this, Activity::CatalogLoad);
  const LoadCatalogResult result = LoadCatalog(ws_.browse, ws_.page_source, op_);
  ApplyCatalog(result, report);
  return result.shortfall;
}

void Tfrmfindmdffile::ApplyCatalog(const LoadCatalogResult& result, bool report) {
  if (!result.ran) return;
  SetCaption("Label17", result.version_text);
  if (report) ReportShortfall(result.shortfall, op_);
  SetChecked(result.version == VersionTag::SQL2008   ? "rd2008"
             : result.version == VersionTag::SQL2005 ? "rd2005"
                                                     : "rd2000",
             true);
  SetEnabled("Button14", result.loaded);
  ws_.tree = TreeNode{kTreeRootCaption, {}};
  for (const std::string& table : ws_.browse.tree) ws_.tree.children.push_back(TreeNode{table, {}});
  ++ws_.tree_revision;
}

void Tfrmfindmdffile::Button5Click() {
  Handle(true, [&] {
    ActivityScope busy(*this, Activity::CatalogLoad);
    // The load disables ComboBox2 while it reads the set; an error that ends it
    // early must not leave the box disabled.
    AtExit enable_combo2([this] { SetEnabled("ComboBox2", true); });
    const LoadTablesOutcome result = mdfs::LoadTablesToBrowse(ws_.browse, ws_.page_source, op_, ws_.set,
                                                              [this](bool enabled) { SetEnabled("ComboBox2", enabled); });
    if (result.ran || !ws_.page_source.main_file.is_open()) ForgetBrowsedTables();
    ApplyCatalog(result.load);
    if (result.ran) SetVisible("StringGrid2", false);
  });
}

void Tfrmfindmdffile::TreeView1Change(int node) {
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
    SetCaption("Label12", ws_.browse.selection.SelectedTableName);
    SetEnabled("Button7", true);
  });
}

void Tfrmfindmdffile::Button7Click() {
  Handle(true, [&] { RunBrowseTable(); });
}

void Tfrmfindmdffile::RunBrowseTable() {
  ActivityScope busy(*this, Activity::Browse);
  // The partition box is refilled for the new table before a rowset is taken, so
  // its first entry is always the one read.
  ResetTableAccount(ws_.browse);
  const BrowseResult result = mdfs::BrowseTable(ws_.browse, ws_.page_source, ws_.rows, op_);
  ReportTableShortfall();
  if (result.partitions_listed) {
    Control& box = c("ComboBox3");
    box.items = result.partition_items;
    SelectItem("ComboBox3", result.partition_selected);
    box.enabled = result.partition_enabled;
  }
  if (result.more_pages) SetEnabled("Button4", *result.more_pages);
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

const std::vector<std::string>& Tfrmfindmdffile::CodePageItems() {
  static const std::vector<std::string> items = [] {
    std::vector<std::string> v;
    for (const CodePageChoice& c : kCodePageChoices) v.emplace_back(c.caption);
    return v;
  }();
  return items;
}

void Tfrmfindmdffile::ComboBox4Select() {
  // The box shows the code page in effect: a choice that is refused (busy, or a
  // code page the system lacks) puts the box back.
  const int index = c("ComboBox4").item_index;
  SelectItem("ComboBox4", code_page_item_);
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
    SelectItem("ComboBox4", index);
    // The rows on screen were decoded in the old code page: the table is read again.
    if (c("Button7").enabled && !ws_.browse.selection.SelectedTableName.empty() && ws_.rows.ColCount() > 1)
      RunBrowseTable();
  });
}

// The rows just shown lack something: the memo and a message say what.
void Tfrmfindmdffile::ReportTableShortfall() {
  Shortfall shortfall;
  AddTableShortfall(ws_.browse, ws_.browse.selection.SelectedTableName, shortfall);
  ReportShortfall(shortfall, op_);
}

void Tfrmfindmdffile::Button4Click() {
  Handle(true, [&] {
    ActivityScope busy(*this, Activity::Browse);
    ResetTableAccount(ws_.browse);
    const BatchResult result = mdfs::NextRowBatch(ws_.browse, ws_.page_source, ws_.rows, op_);
    ReportTableShortfall();
    if (result.more_pages) SetEnabled("Button4", *result.more_pages);
  });
}

// Reads the fragment grid only, so it may run while another operation waits.
void Tfrmfindmdffile::Button9Click() {
  Handle(false, [&] {
    const FollowOnOutcome outcome = mdfs::FindFollowOnFragment(ws_.set, c("edtbegin").text, op_);
    if (outcome.show_grid) SetVisible("StringGrid2", true);
  });
}

void Tfrmfindmdffile::Button8Click() {
  Handle(true, [&] {
    ActivityScope busy(*this, Activity::FragmentTool);
    Shortfall shortfall;
    if (mdfs::CombineChosenFragments(ws_.set, ws_.page_source, c("edtfilename").text, op_, &shortfall) !=
        WriteStatus::Completed)
      return;
    // "深度修复" holds for the combined file as for the assembled one.
    if (c("CheckBox6").checked) RunDeepRepair(op_.saved_path(), shortfall, MemoId::ToolsLog);
    ReportShortfall(shortfall, op_, MemoId::ToolsLog);
  });
}

void Tfrmfindmdffile::Button10Click() {
  Handle(true, [&] {
    ActivityScope busy(*this, Activity::FragmentTool);
    Shortfall shortfall;
    if (mdfs::WriteDataFileFromAllPages(ws_.set, ws_.page_source, c("edtfilename").text, op_, &shortfall) ==
        WriteStatus::Completed)
      ReportShortfall(shortfall, op_, MemoId::ToolsLog);
  });
}

// "分析该文件" has no action.
// "分析该文件" has no action.
void Tfrmfindmdffile::Button11Click() {}

void Tfrmfindmdffile::Button12Click() {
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

void Tfrmfindmdffile::Button13Click() {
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

void Tfrmfindmdffile::Button14Click() {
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
    const std::string caption = c("Button14").text;
    AtExit restore([&] {
      b.selection = selection;
      b.page_list = page_list;
      b.alloc_object_part = object_part;
      b.alloc_index_part = index_part;
      b.catalog.TableSchema = schema;
      b.catalog.PartitionList = partitions;
      SetCaption("Button14", caption);
    });
    SetCaption("Button14", "取消导出(cancel)");
    const ExportSummary summary = ExportDatabase(b, ws_.page_source, op_, request);
    op_.gauge(100);
    op_.tell(ExportSummaryText(summary, request), "导出数据库(export)");
  });
}

void Tfrmfindmdffile::ApplyListButtons() {
  const bool on = ws_.set.tools.list.tools_enabled;
  SetEnabled("Button8", on);
  SetEnabled("Button12", on);
  SetEnabled("Button13", on);
}

void Tfrmfindmdffile::ListView4Click(int item) {
  ChosenList& list = ws_.set.tools.list;
  if (item >= 0 && item < static_cast<int>(list.items.size())) list.current = item;
}

void Tfrmfindmdffile::ListView4ColumnClick(int column) {
  Handle(true, [&] {
    // The buttons follow the clicked column even when a text stops the sort.
    AtExit apply([this] { ApplyListButtons(); });
    mdfs::SortChosenList(ws_.set.tools.list, column);
  });
}

void Tfrmfindmdffile::ListView4DblClick() {
  mdfs::HideChosenList(ws_.set.tools.list);
  SetVisible("ListView4", false);
}

// ---------------------------------------------------------------------------
// The sector source

bool Tfrmfindmdffile::ProbeImageBootSector() {
  FileSystemKind kind = FileSystemKindOfName(c("Label5").text);
  if (ProbePartitionImageKind(*ws_.scanner.SourceHandle, op_, kind) != 0) return false;
  SetCaption("Label5", std::string(FileSystemName(kind)));
  return true;
}

std::string Tfrmfindmdffile::OpenFileDescription() const {
  const PageSource& source = ws_.page_source;
  if (!source.main_file.is_open()) return {};
  if (source.record_size == static_cast<int>(kPageSize)) return "数据文件(data file): " + source.main_file.path();
  std::string line = "头文件(head file): " + source.main_file.path();
  if (!source.extra_files.empty() && ws_.set.page_file.is_open()) line += "  +  碎片文件(page file): " + ws_.set.page_file.path();
  return line;
}

std::optional<OffRowView> Tfrmfindmdffile::ViewOffRowCell(int column, int row) {
  const LobRef* ref = ws_.rows.Lob(column, row);
  if (!ref) return std::nullopt;
  LobReader reader(ws_.page_source, ws_.browse.summary, ws_.browse.lob_index);
  // Grid column c shows schema column c - 1: its text in that column's code page.
  return BuildOffRowView(*ref, reader.ReadWholeValue(*ref), ColumnDecoder(ws_.browse, static_cast<std::size_t>(column - 1)));
}

}  // namespace mdfs::ui
