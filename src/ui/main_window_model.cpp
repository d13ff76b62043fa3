// The window model itself: the operator it hands to the operations, the controls
// and what the operator does to them, the start of the program and the help box.
#include "ui/main_window_model.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <stdexcept>

#include "assemble/assembly.h"
#include "assemble/combine.h"
#include "assemble/deep_repair.h"
#include "assemble/follow_on_search.h"
#include "assemble/headless_head.h"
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

namespace mdfs::ui {

// ---------------------------------------------------------------------------
// FormOperator

std::string ElapsedAndSpeed(std::chrono::steady_clock::duration elapsed, std::int64_t sectors) {
  // Builds the progress caption: minutes and seconds of elapsed time, and, once at least a second
  // has passed and sectors were read, a speed that takes each sector as 512 bytes. For example,
  // 125 s and 204800 sectors give "已用时 2:05, 0.8 MB/s", since 204800 × 512 bytes is 100 MiB and
  // 100 / 125 = 0.8.
  const std::int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
  char clock[32];
  std::snprintf(clock, sizeof clock, "%lld:%02lld", static_cast<long long>(seconds / 60), static_cast<long long>(seconds % 60));
  std::string text = std::string("已用时 ") + clock;
  const double ms = static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  // Under one second the millisecond count is too small for a steady rate, so only the clock is
  // shown.
  if (ms >= 1000 && sectors > 0) {
    char speed[32];
    std::snprintf(speed, sizeof speed, "%.1f", static_cast<double>(sectors) * 512.0 / (1024.0 * 1024.0) / (ms / 1000.0));
    text += std::string(", ") + speed + " MB/s";
  }
  return text;
}

void FormOperator::tell(std::string_view text, std::string_view caption) {
  // Only tell passes its text through WithFailureDetail together with the paths chosen so far; ask
  // and the other prompts forward their text unchanged.
  inner_->tell(WithFailureDetail(text, chosen_), caption);
}
bool FormOperator::ask(std::string_view text, std::string_view caption) { return inner_->ask(text, caption); }
std::optional<std::string> FormOperator::choose_open_path(std::string_view title, std::string_view file_name) {
  std::optional<std::string> path = inner_->choose_open_path(title, file_name);
  // The opened path is kept in chosen_ only when the operator picked one, so a cancelled dialog
  // leaves the earlier path for later messages.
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
  // The line is stored in the model's own memo control before it is forwarded, so the model's
  // state matches what the operator was shown. Any memo other than ScanLog lands in ToolsLog.
  form_.c(memo == MemoId::ScanLog ? Control::ScanLog : Control::ToolsLog).lines.emplace_back(line);
  inner_->memo_line(memo, line);
}

void FormOperator::memo_clear(MemoId memo) {
  ControlState& m = form_.c(memo == MemoId::ScanLog ? Control::ScanLog : Control::ToolsLog);
  m.lines.clear();
  // Each clear raises memo_epoch by one, so the control records how many times it was emptied as
  // well as its current lines.
  ++m.memo_epoch;
  inner_->memo_clear(memo);
}

void FormOperator::show_number(FieldId field, std::int64_t value) {
  // Any field other than SourceSectors and ScanSector is shown in the RowsShown box.
  const Control shown = field == FieldId::SourceSectors ? Control::SourceSectors
                        : field == FieldId::ScanSector  ? Control::ScanSector
                                                        : Control::RowsShown;
  // The rows box counts the rows of the table read so far, over every batch.
  if (field == FieldId::RowsShown) value += form_.rows_before_batch_;
  form_.c(shown).text = std::to_string(value);
  // The gauge follows the scan: sectors done of the source's sectors, with the
  // time it has taken and its speed.
  if (field == FieldId::ScanSector) {
    const std::string& total_text = form_.c(Control::SourceSectors).text;
    // An empty or unparsable sector count gives 0, and then the gauge is left alone. For example,
    // 500 of 2000 sectors sets it to 25%.
    const std::int64_t total = total_text.empty() ? 0 : std::strtoll(total_text.c_str(), nullptr, 10);
    if (total > 0) gauge(static_cast<int>(std::clamp<std::int64_t>(value * 100 / total, 0, 100)));
    // The speed counts only sectors past the first one shown in this activity, measured against
    // activity_started_.
    form_.c(Control::Progress).text = ElapsedAndSpeed(std::chrono::steady_clock::now() - form_.activity_started_,
                                                      value - form_.first_sector_shown_);
    // The first sector shown is recorded only after the caption was built, and only while
    // first_sector_shown_ is still negative.
    if (form_.first_sector_shown_ < 0) form_.first_sector_shown_ = value;
  }
  inner_->show_number(field, value);
}

void FormOperator::gauge(int percent) {
  // The stored position is clamped to 0–100, while the inner operator receives the percent as
  // given.
  form_.c(Control::Progress).position = std::clamp(percent, 0, 100);
  inner_->gauge(percent);
}

void FormOperator::pump() {
  inner_->pump();
  // A stop request is seen only here, after the inner operator has pumped its events. The flag is
  // reset before the throw, so the next operation does not stop at once.
  if (form_.stop_requested_) {
    form_.stop_requested_ = false;
    throw OperationStopped{};
  }
}

// ---------------------------------------------------------------------------
// Controls

MainWindowModel::MainWindowModel(Operator& op) : op_(*this, op) { BuildControls(); }

ControlState& MainWindowModel::add(ControlState control) {
  // The control is appended in order, and a reference to the stored copy is returned so the caller
  // can keep filling it in.
  controls_.push_back(std::move(control));
  return controls_.back();
}

ControlState& MainWindowModel::c(Control id) {
  // Controls are found by a linear search over controls_. An id that was never added throws
  // out_of_range with its number.
  for (ControlState& k : controls_) {
    if (k.id == id) return k;
  }
  throw std::out_of_range("no control " + std::to_string(static_cast<int>(id)));
}

// The const lookup reuses the non-const search, so both follow the same rule for missing ids.
const ControlState& MainWindowModel::c(Control id) const { return const_cast<MainWindowModel*>(this)->c(id); }

namespace {
// The row grid counts its own changes.
template <typename Grid>
GridSource OfGrid(const Grid& g) {
  // The lambdas hold the grid by reference, so the grid must outlive the returned GridSource. The
  // link, null and tint members stay empty.
  return {[&g] { return g.RowCount(); }, [&g] { return g.ColCount(); },
          [&g](int col, int row) { return std::string(g.Cell(col, row)); }, [&g] { return g.revision(); }, {}, {}, {}};
}

// The fragment grid's captions: what each number of a fragment record means for
// the operator, with the record's field name.
constexpr const char* kFragmentGridCaptions[5] = {"碎片", "页记录末(filepos)", "页数(length)", "起始页(pageid)",
                                                  "起始扇区(at)"};

// A cell of the fragment grid: the captions once a table was read, then one row per
// fragment record; a record that was not whole shows empty.
std::string FragmentCellText(const FragmentTable& table, int col, int row) {
  // Only five columns exist. Row 0 carries the captions only once a table has been loaded.
  if (col < 0 || col >= 5) return {};
  // Before a table is loaded, the caption row shows empty cells.
  if (row == 0) return table.loaded() ? kFragmentGridCaptions[col] : "";
  if (!table.Holds(row)) return {};
  return std::to_string(table.ColumnNumber(row, col));
}

// A cell of the chosen-fragment list below its captions.
std::string ChosenItemCellText(const ChosenItem& item, int col) {
  // The note column shows its text, and every other column shows the item's number for that
  // column.
  return col == list_col::kNote ? item.note : std::to_string(item.Number(col));
}
}  // namespace

GridSource MainWindowModel::Grid(Control grid) const {
  if (grid == Control::RowGrid) {
    GridSource g = OfGrid(ws_.rows);
    // Row numbers count from the table's first row, also in a later batch.
    g.cell = [this](int col, int row) {
      // Column 0 numbers data rows after the rows of earlier batches. With rows_before_batch_ at
      // 500, row 3 reads "503".
      if (col == 0 && row >= 1 && row <= ws_.rows.DataRows()) return std::to_string(row + rows_before_batch_);
      return ws_.rows.Cell(col, row);
    };
    g.is_link = [this](int col, int row) { return ws_.rows.Lob(col, row) != nullptr; };
    g.is_null = [this](int col, int row) { return ws_.rows.IsNull(col, row); };
    // The _state cell of a deleted row, tinted by its state; live rows stay plain.
    g.tint = [this](int col, int row) {
      // Only column 1 is tinted, and only while grid_has_origin_ is set and the row is a data row.
      if (!grid_has_origin_ || col != 1 || row < 1 || row > ws_.rows.DataRows()) return CellTint::None;
      const std::string state = ws_.rows.Cell(col, row);
      // Ghost, free-space and old-image rows all share the Deleted tint.
      for (RowState s : {RowState::Ghost, RowState::FreeSpace, RowState::OldImage})
        if (state == RowStateName(s)) return CellTint::Deleted;
      if (state == RowStateName(RowState::Partial)) return CellTint::Partial;
      if (state == RowStateName(RowState::Deallocated)) return CellTint::Deallocated;
      return CellTint::None;
    };
    return g;
  }
  if (grid == Control::FragmentGrid) {
    const FragmentTable& table = ws_.set.fragments;
    // The row count is one more than LastRow(), so that row 0 can hold the captions.
    return {[&table] { return table.LastRow() + 1; }, [] { return 5; },
            [&table](int col, int row) { return FragmentCellText(table, col, row); }, [&table] { return table.revision(); },
            {}, {}, {}};
  }
  if (grid == Control::ChosenFragmentList) {
    const ControlState& lv = c(Control::ChosenFragmentList);
    const ChosenList& list = ws_.set.tools.list;
    // The list has one row per item plus its caption row. Its revision is handled_, so it only
    // counts as changed when that counter moves.
    return {[&list] { return static_cast<int>(list.items.size()) + 1; },
            [&lv] { return static_cast<int>(lv.columns.size()); },
            [&lv, &list](int col, int row) {
              if (col < 0 || col >= static_cast<int>(lv.columns.size())) return std::string();
              if (row == 0) return lv.columns[static_cast<std::size_t>(col)];
              // Rows past the items and columns from 7 on are empty, even when the control has
              // more column captions.
              if (row > static_cast<int>(list.items.size()) || col >= 7) return std::string();
              return ChosenItemCellText(list.items[static_cast<std::size_t>(row - 1)], col);
            },
            [this] { return handled_; }, {}, {}, {}};
  }
  // Any other control gets an empty GridSource, whose missing functions Cell and RowCount treat as
  // empty.
  return {};
}

std::string MainWindowModel::Cell(Control grid, int column, int row) const {
  // A fresh GridSource is built on each call, so the cell is read from the current state.
  GridSource g = Grid(grid);
  return g.cell ? g.cell(column, row) : std::string();
}

int MainWindowModel::RowCount(Control grid) const {
  GridSource g = Grid(grid);
  return g.row_count ? g.row_count() : 0;
}

const std::vector<Control>& MainWindowModel::HiddenTools() {
  // These expert tools are hidden together by Start and are shown or hidden together by
  // SetExpertTools.
  static const std::vector<Control> tools = {Control::AllPagesButton, Control::CombineButton,  Control::FollowOnButton,  Control::FollowOnFrom,
                                                      Control::ContinuationCheck, Control::ManualChoice, Control::AnalyseButton, Control::SecondSearchButton,
                                                      Control::CheckPagesButton, Control::ChosenFragmentList, Control::ToolsLog};
  return tools;
}

void MainWindowModel::SetText(Control id, std::string text) {
  ControlState& k = c(id);
  k.text = std::move(text);
  if (k.kind == ControlKind::ComboBox) {
    // In a combo box the selection follows the text. Text that is not among its items sets
    // item_index to -1, and the text itself is kept.
    auto it = std::find(k.items.begin(), k.items.end(), k.text);
    k.item_index = it == k.items.end() ? -1 : static_cast<int>(it - k.items.begin());
  }
}

void MainWindowModel::SetChecked(Control id, bool checked) {
  ControlState& k = c(id);
  k.checked = checked;
  // Checking a radio button clears the others under the same parent. Unchecking one leaves its
  // siblings unchanged.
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
  // An out-of-range index only clears the selection, and the text stays as it was.
  if (index < 0 || index >= static_cast<int>(k.items.size())) {
    k.item_index = -1;
    return;
  }
  k.item_index = index;
  k.text = k.items[static_cast<std::size_t>(index)];
}

void MainWindowModel::SetExpertTools(bool shown) {
  expert_tools_ = shown;
  // Showing the tools also makes the chosen list visible, but hiding them leaves the list's
  // visible flag as it is.
  if (shown) ws_.set.tools.list.visible = true;
  for (Control tool : HiddenTools()) SetVisible(tool, shown);
}

std::optional<std::string> MainWindowModel::AskOpenPath(std::string_view title, std::string_view file_name,
                                                        DialogFiles files) {
  // The file filter is set for just this one dialog and is put back to Any afterwards.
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
// Program start, source choice, NDF box, About box

void MainWindowModel::Start() {
  // The expert tools start hidden, matching expert_tools_ being false.
  for (Control tool : HiddenTools()) SetVisible(tool, false);
  expert_tools_ = false;
  SetChecked(Control::ContinuationCheck, true);

  ControlState& drives = c(Control::SourceBox);
  // The drives come first and the image item last, so item 0 is the first drive, or the image item
  // when there are no drives.
  drives.items = drives_;
  drives.items.emplace_back(kImageItem);
  SelectItem(Control::SourceBox, 0);  // shown selected; choosing it is still to be done

  SetCaption(Control::FileSystemKind, "");
  SetEnabled(Control::NextRowsButton, false);
  // Steps 3 and 4 wait for a fragment set.
  SetEnabled(Control::HeadFileList, false);
  SetEnabled(Control::AssembleButton, false);
  // The tree starts again at a lone sysobjects root, and its revision is raised so that viewers
  // see the change.
  ws_.tree = TreeNode{"sysobjects", {}};
  ++ws_.tree_revision;
  SetEnabled(Control::ShowRowsButton, false);
  SetEnabled(Control::ExportButton, false);
  SetChecked(Control::FreeClustersOnly, true);
  // Pages that no fragment supplies are written as zero pages by default: stopping
  // at the first one hands over a database whose later tables read as empty.
  SetChecked(Control::FillGaps, true);
  SetCaption(Control::VersionFound, "");
  // The code page box is filled first and then item 0 is selected, keeping code_page_item_ and the
  // box's selection the same.
  c(Control::CodePageBox).items = CodePageItems();
  code_page_item_ = 0;
  SelectItem(Control::CodePageBox, 0);
}


void MainWindowModel::ShowHelp() {
  Handle(false, [&] {
    std::string text =
        "提示\n"
        "1\\该程序从硬盘上扫描所有MDF文件碎片并保存成文件\n"
        "2\\即使MDF文件被部分覆盖,未覆盖部分的表数据依然可以恢复\n"
        "3\\扫描得到的碎片文件可以随时重新打开,组合成MDF文件或直接浏览表数据\n"
        "4\\Ctrl+Shift+H 显示或隐藏高级碎片工具";
    // The product text, when there is one, follows the tips after a blank line.
    if (!product_.empty()) text += "\n\n" + product_;
    op_.tell(text, "提示");
  });
}


std::string MainWindowModel::OpenFileDescription() const {
  // The headless case comes first: it applies when a headless head is chosen, the page file is
  // open, and the source either reads the set's pages or has no main file.
  const PageSource& source = ws_.page_source;
  // A set without its file header has no head file: the head list's name of it, from
  // its choice in step 3 until a written data file is opened.
  if (const HeadlessHead* head = ChosenHeadless(ws_.set);
      head != nullptr && (source.set_pages || !source.main_file.is_open()) && ws_.set.page_file.is_open())
    return HeadlessCaption(*head) + " (" + std::filesystem::path(head->path).filename().string() +
           ")  +  碎片文件(page file): " + ws_.set.page_file.path();
  // With no main file open and no headless head, the description is empty.
  if (!source.main_file.is_open()) return {};
  // Records of exactly one page mean the main file is a complete data file; any other record size
  // marks it as a head file.
  if (source.record_size == static_cast<int>(kPageSize)) return "数据文件(data file): " + source.main_file.path();
  std::string line = "头文件(head file): " + source.main_file.path();
  // The page file is added only when the source has extra files and the set's page file is open.
  if (!source.extra_files.empty() && ws_.set.page_file.is_open()) line += "  +  碎片文件(page file): " + ws_.set.page_file.path();
  return line;
}

}  // namespace mdfs::ui
