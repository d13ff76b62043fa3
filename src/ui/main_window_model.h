// The main window without pixels: every control with its caption, bounds and state,
// the enabling rules between the four steps, and one method per event handler.
//
// The Qt view (src/ui/qt) draws the controls, forwards the operator's clicks, edits
// and selections to the methods below, and mirrors the control states back after
// each handler and whenever a long operation lets the window process its messages.
// Tests drive the same methods with a scripted operator.
//
// Long operations (scan, catalogue load, table browsing, second search) let the
// window process messages while they run, so a click can arrive in the middle of one.
// Handlers that would change the state such an operation works on are refused then
// with a short message (kBusyMessage) instead of running nested: every handler that
// opens, reads or writes the source, the set, the page source, the catalogue, the
// row grid or the chosen-fragment list; ChooseTable only while a catalogue
// loads or an export runs. The export button itself stays usable to cancel the
// export. The About box, the NDF box, the follow-on search (it only reads the
// fragment grid), PrepareToOpenSet and the list's click and double click stay usable.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/operator.h"
#include "ui/failure_detail.h"
#include "ui/form_control.h"
#include "rows/catalog_loader.h"
#include "ui/off_row_view.h"
#include "scan/partition_table.h"
#include "ui/workspace.h"

namespace mdfs {
struct ExportSummary;
struct ExportRequest;
}  // namespace mdfs

namespace mdfs::ui {

class MainWindowModel;

// The operator the operations see: memo lines, number fields and the gauge land in
// the form's controls, and everything is passed on to the real operator (the
// window's dialogs, or a test's script) as well.
class FormOperator : public Operator {
 public:
  FormOperator(MainWindowModel& form, Operator& inner) : form_(form), inner_(&inner) {}
  // A device chosen in the drive box counts as opened for the failure messages.
  void set_opened(std::string path) { chosen_.opened = std::move(path); }

  void tell(std::string_view text, std::string_view caption = {}) override;
  bool ask(std::string_view text, std::string_view caption) override;
  std::optional<std::string> choose_open_path(std::string_view title, std::string_view file_name) override;
  std::optional<std::string> choose_save_path(std::string_view title, std::string_view file_name) override;
  std::optional<SavePathChoice> choose_save_path_typed(std::string_view title, std::string_view file_name,
                                                       const std::vector<FileType>& types) override;
  std::string input_text(std::string_view caption, std::string_view prompt, std::string_view default_text) override;
  void memo_line(MemoId memo, std::string_view line) override;
  void memo_clear(MemoId memo) override;
  void show_number(FieldId field, std::int64_t value) override;
  void gauge(int percent) override;
  void pump() override;

 private:
  MainWindowModel& form_;
  Operator* inner_;
  ChosenPaths chosen_;
};

// The gauge's account of a long scan: "已用时 m:ss" and, after a second, the speed
// over the sectors done.
std::string ElapsedAndSpeed(std::chrono::steady_clock::duration elapsed, std::int64_t sectors);

// Thrown from the window's message processing when the operator asked to stop the
// running operation; the handler that started it ends there. Not a std::exception,
// so that no record-level error handling of an operation swallows it.
struct OperationStopped {};

// What files the dialog the window shows is about; the view offers their filter.
enum class DialogFiles { Any, DiskImage, DataFile, PageFile };

// What is running while the window processes messages.
enum class Activity { None, Scan, CatalogLoad, Browse, SecondSearch, Assembly, FragmentTool, Export };

class MainWindowModel {
 public:
  static constexpr std::string_view kCaption = "M(查找MDF文件)版本1.0-----------Lanvo";
  static constexpr Bounds kBounds{155, 29, 1148, 709};
  static constexpr std::string_view kImageItem = "img文件";
  // Under "img文件", for an image with a partition table: one item per partition
  // ("分区N FAT32 扇区S-E") and this one, the raw scan of the whole disk.
  static constexpr std::string_view kWholeDiskItem = "整个磁盘";
  static constexpr std::string_view kBusyMessage = "请等待当前操作完成";
  // The code page box's items: the first decodes each column by its collation.
  static const std::vector<std::string>& CodePageItems();

  explicit MainWindowModel(Operator& op);
  MainWindowModel(const MainWindowModel&) = delete;
  MainWindowModel& operator=(const MainWindowModel&) = delete;

  // Controls, in creation order (later ones lie on top).
  const std::vector<ControlState>& controls() const { return controls_; }
  ControlState& c(Control id);
  const ControlState& c(Control id) const;
  // What an edit, combo box or label shows.
  const std::string& Text(Control id) const { return c(id).text; }

  // The operator every handler talks to (form controls + the real operator).
  FormOperator& op() { return op_; }

  // The row grid's cell (column, row) when its value is stored off-row: the whole
  // value read now, as the value viewer shows it; nullopt for any other cell.
  std::optional<OffRowView> ViewOffRowCell(int column, int row);

  Workspace& workspace() { return ws_; }
  const Workspace& workspace() const { return ws_; }
  // What the row grid, the fragment grid and the chosen-fragment list (chosen
  // fragments, header = column captions) show.
  GridSource Grid(Control grid) const;
  // Cell texts, for tests and automation: Cell(Control::RowGrid, column, row).
  std::string Cell(Control grid, int column, int row) const;
  int RowCount(Control grid) const;
  const TreeNode& TableTree() const { return ws_.tree; }
  std::uint64_t tree_revision() const { return ws_.tree_revision; }

  // The drive box items other than "img文件"; set before Start (the window
  // asks the system, tests give their own list).
  void set_drive_list(std::vector<std::string> drives) { drives_ = std::move(drives); }
  // The program's name and version, as --version prints them: the About box ends with it.
  void set_product(std::string product) { product_ = std::move(product); }

  // ----- event handlers -----
  void Start();
  void ChooseSource();
  void ToggleNdfFile();
  void ShowHelp();
  void ScanSource();
  void OpenSet();
  void PrepareToOpenSet();
  void SelectHeadFile();
  void AssembleDataFile();
  void LoadTables();
  // item: -1 the root "sysobjects", the index of a child of the root (a table or a
  // group), or TreeItemId(node, child) for a child of group node (a dropped table,
  // an inferred table, a view, ...). A live table is selected for the browse
  // button; a dropped or inferred table shows its rows, a view, procedure, function
  // or trigger its definition.
  void ChooseTable(int item);
  // The id ChooseTable takes for child `child` of the root's child `node` (child
  // -1: the node itself).
  int TreeItemId(int node, int child) const;
  // The deleted-rows check box: the shown table is read again with its deleted rows
  // (or without them).
  void ToggleDeletedRows();
  void ShowTableRows();
  void ShowNextRows();
  void FindFollowOn();
  void CombineChosenFragments();
  void WriteDataFileFromAllPages();
  void SearchMissingFragments();
  void CheckChosenFragments();
  // "导出数据库(export)": exports the loaded database (a save dialog whose file type
  // chooses the format); clicked again while the export runs, it cancels it.
  void ExportOrCancelExport();
  // The code page box: decodes every char/varchar/text column in the chosen code
  // page (or each in its collation's again) and reads the shown table anew.
  void ChooseCodePage();
  void PickChosenFragment(int item);
  void SortChosenFragments(int column);
  void HideChosenFragments();

  // ----- what the operator does to a control before its event -----
  // Text typed into an edit or an editable combo box.
  void SetText(Control id, std::string text);
  // A check box or radio button clicked; radio buttons uncheck their siblings.
  void SetChecked(Control id, bool checked);
  // An item of a combo box picked (the text follows the item); no handler runs.
  void SelectItem(Control id, int index);

  // The expert switch: shows or hides the fragment tools that Start hides.
  void SetExpertTools(bool shown);
  bool expert_tools() const { return expert_tools_; }
  static const std::vector<Control>& HiddenTools();

  Activity activity() const { return activity_; }
  // The files of the open or save dialog being asked (Any outside a question).
  DialogFiles dialog_files() const { return dialog_files_; }

  // The Stop button: the running scan, assembly, catalogue load or table read ends
  // at its next message processing. What it wrote so far stays (a scan's set opens;
  // an assembly's pages are kept as "<name>.incomplete").
  void RequestStop() {
    if (activity_ != Activity::None) stop_requested_ = true;
  }
  bool stop_requested() const { return stop_requested_; }
  static constexpr std::string_view kStoppedMessage = "已停止(stopped)";

  // One line naming the file the window reads from: the data file being browsed
  // (an assembled file under its real path), or the head file and page file of
  // the open set (for a set without its file header, the head list's name of its
  // rebuilt head); empty before anything is open.
  std::string OpenFileDescription() const;

  // The control a handler wants the keyboard focus on (none: none); the view moves
  // the focus there and clears the request.
  std::optional<Control> TakeFocusRequest() { return std::exchange(focus_request_, std::nullopt); }

 private:
  friend class FormOperator;
  friend class ActivityScope;

  ControlState& add(ControlState control);
  void BuildControls();
  // The operator's open and save dialogs, about files of the given kind.
  std::optional<std::string> AskOpenPath(std::string_view title, std::string_view file_name, DialogFiles files);
  std::optional<std::string> AskSavePath(std::string_view title, std::string_view file_name, DialogFiles files);
  void SetEnabled(Control id, bool enabled) { c(id).enabled = enabled; }
  void SetVisible(Control id, bool visible) { c(id).visible = visible; }
  void SetCaption(Control id, std::string text) { c(id).text = std::move(text); }

  // Runs a handler body: refuses it while an operation that it would disturb is
  // running, and ends it with the conversion message when a text is not a number.
  template <typename Body>
  void Handle(bool refuse_when_busy, Body&& body);

  // The bodies shared between handlers (the scan runs the open action, the source
  // choice of a whole-disk image runs the scan).
  void RunScan();
  // file_id_text: the file id whose fragment table is loaded (the file id box's text).
  void RunOpenFragmentSet(const std::string& file_id_text);
  // A fragment set is open: its page file and folder (steps 3 and 4 need one).
  bool SetIsOpen() const;
  // The files a fragment set's folder must hold that the folder of page_file_path
  // lacks (the page file, "sysinfo", the wanted file id's fragment table).
  static std::vector<std::string> MissingSetFiles(const std::string& page_file_path, const std::string& file_id_text);

  // Loads the catalogue of the page source and shows its version and tables; what
  // it could not read is returned, and shown too when report is true.
  Shortfall RunLoadCatalog(bool report = true);
  // Deep repair of a data file just written, from the source of step 1 (asked for
  // when none is open); its lines go to memo. False when it did not run.
  bool RunDeepRepair(const std::string& data_path, Shortfall& shortfall, MemoId memo);
  // Combining, the second search and the page check follow the chosen-fragment list's sort state.
  void ApplyListButtons();
  void ReportTableShortfall();
  // The export's account: each table in the memo, one summary box.
  void ReportExport(const ExportSummary& summary, const ExportRequest& request);
  // Shows the rows of the table chosen in the tree (the browse button's work).
  void RunBrowseTable();
  // The page source changed or is gone: rows, tree and table choice of the old one
  // leave the window, so nothing stale is shown or browsed.
  void ForgetBrowsedTables();
  void ApplyCatalog(const LoadCatalogResult& result, bool report = true);
  // After a catalogue loaded: its dropped tables and schema objects found once and
  // put in the tree as groups after the tables.
  void AddDeletedAndSchemaGroups();
  // The rows of the chosen dropped table (or truncated-away pages), with origin columns.
  void RunBrowseDeletedTable();
  // After a catalogue loaded: the tables it does not name, found once, in a group of
  // the tree after the dropped tables.
  void AddInferredTablesGroup();
  // The rows of the chosen inferred table, its columns captioned with their
  // inferred types, and the note over the grid of what the layout rests on.
  void RunBrowseLostTable();
  // The note over the row grid: shown with the text, hidden when it is empty. While
  // a set without its file header is read straight from its fragments, a line saying
  // so comes first, whatever table is shown.
  void ShowInferredNote(std::string note);
  // That line: the header page rebuilt from the pages found, the result incomplete;
  // empty when the window reads anything else.
  std::string HeadlessBrowseNote() const;
  // A dropped or an inferred table is chosen (its rows are read by the group's own
  // read, not the live table's).
  bool GroupTableChosen() const { return chosen_deleted_ >= 0 || chosen_lost_ >= 0; }
  // Reads the chosen dropped or inferred table again.
  void RunBrowseGroupTable();
  // The head file the head list's choice names: the set's path for one of its items
  // (an item may be a caption), else the text as typed.
  std::string ChosenHeadPath() const;
  // The row grid or, for a chosen schema object, the definition view in its place.
  void ShowDefinitionInsteadOfGrid(bool definition);
  // Where the rows of a live table go: the grid, with origin columns when deleted
  // rows are asked for.
  RowSink& LiveRowSink();

  // Probes the boot sector of the partition image chosen in the drive box.
  bool ProbeImageBootSector();
  // After an image with a partition table was opened: its partitions and
  // "整个磁盘" listed under "img文件" in the drive box. False (nothing listed) when
  // the image has no partition holding a volume.
  bool ListImagePartitions();
  // The choice of an item ListImagePartitions added; false when chosen is none of them.
  bool ChooseImagePart(const std::string& chosen);
  // The whole-disk scan of the open image (the answer "no" to the image-kind question).
  void ScanWholeDiskImage();
  // The cause and free-cluster options usable again (a new source, a partition):
  // what a whole-disk scan forced goes back to the operator's choice.
  void ReleaseScanOptions();

  std::vector<ControlState> controls_;
  Workspace ws_;
  FormOperator op_;
  std::optional<Control> focus_request_;
  std::uint64_t handled_ = 0;
  std::vector<std::string> drives_;
  std::string product_;
  // The partition table of the open image and the drive-box item of each partition
  // listed (number, item text).
  PartitionTable image_table_;
  std::vector<std::pair<int, std::string>> image_part_items_;
  bool expert_tools_ = false;
  // The scan options as the operator had them before a whole-disk scan forced its own.
  struct ScanChoice {
    bool deleted = true;
    bool free_clusters_only = true;
  };
  std::optional<ScanChoice> options_before_whole_disk_;
  bool export_cancel_ = false;
  int code_page_item_ = 0;  // the code page box's item in effect
  Activity activity_ = Activity::None;
  DialogFiles dialog_files_ = DialogFiles::Any;
  bool stop_requested_ = false;
  // When the running operation started, and the first sector the scan showed (-1
  // before it showed one): the gauge's time and speed.
  std::chrono::steady_clock::time_point activity_started_{};
  std::int64_t first_sector_shown_ = -1;
  // Rows of the shown table in the batches before the one in the grid.
  std::int64_t rows_before_batch_ = 0;
  // The last open of a fragment set ran to its end (a set whose open failed
  // halfway is no set to assemble from).
  bool set_open_ = false;
  // The row grid's leading columns are _state, _page, _slot and _offset.
  bool grid_has_origin_ = false;
  // The chosen dropped table (index into the workspace's deleted_tables), -1 none.
  int chosen_deleted_ = -1;
  // The chosen inferred table (index into the workspace's lost_tables), -1 none.
  int chosen_lost_ = -1;
};

}  // namespace mdfs::ui
