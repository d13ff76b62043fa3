// One control of the main window as plain data: what it is, where it sits, what it
// shows and whether the operator can use it. The Qt view draws these; the handlers
// of the form model read and change them; tests inspect them without a display.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace mdfs::ui {

enum class ControlKind {
  Label,
  Button,
  Edit,
  ComboBox,     // editable unless `editable` is false (a pure drop-down list)
  CheckBox,
  RadioButton,  // exclusive with the other radio buttons of the same parent
  GroupBox,
  Memo,
  TreeView,
  StringGrid,
  ListView,
  Gauge,
  TextView,     // read-only text the operator can select and copy, shown as it is (data)
};

struct Bounds {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

// The controls of the main window, named for what they show or do for the operator.
// Their captions, places and the designer's names are in the caption table
// (form_layout.cpp).
enum class Control {
  Window,  // the window itself: the parent of the controls outside a group box
  VersionGroup,
  Version2000,
  Version2005,
  Version2008,
  VersionFound,
  Step1Title,
  SourceTitle,
  SourceBox,
  FileSystemKind,
  SourceKind,
  LossCauseTitle,
  LossDeleted,
  LossFormatted,
  FreeClustersOnly,
  NdfFile,
  FileId,
  ScanButton,
  Step2Title,
  OpenSetButton,
  Step3Title,
  HeadFileList,
  Step4Title,
  FillGaps,
  AssembleButton,
  DeepRepair,
  SourceSectorsTitle,
  SourceSectors,
  ScanSectorTitle,
  ScanSector,
  ScanLog,
  Progress,
  PageFilePath,
  BrowseButton,
  ExportButton,
  DataFileName,
  CodePageTitle,
  CodePageBox,
  ShowRowsButton,
  TableName,
  RowsShownTitle,
  RowsShown,
  RowsTitle,
  TableTree,
  RowGrid,
  FragmentGrid,
  NextRowsButton,
  PartitionBox,
  FollowOnFrom,
  FollowOnButton,
  ContinuationCheck,
  ManualChoice,
  AllPagesButton,
  AnalyseButton,
  SecondSearchButton,
  CheckPagesButton,
  CombineButton,
  ToolsLog,
  ChosenFragmentList,
  HelpButton,
  SaveElsewhereNote,
  RecoveryNote,
  NoServerNote,
  DeletedRowsToggle,  // the row grid shows deleted rows too, with where each lay
  DefinitionView,     // a view's, procedure's, function's or trigger's T-SQL, in place of the row grid
  InferredNote,       // over the row grid while an inferred table is shown: what its layout rests on
};

struct ControlState {
  Control id = Control::Window;
  std::string name;    // the designer's name, kept for the widget's object property
  ControlKind kind = ControlKind::Label;
  std::string text;    // caption of labels, buttons, boxes; text of edits and combo boxes
  Bounds bounds;       // relative to the parent (the form or a group box)
  Control parent = Control::Window;  // the group box holding it, or the window itself
  bool visible = true;
  bool enabled = true;
  bool checked = false;
  bool read_only = false;
  bool editable = true;  // combo boxes: the operator may type a text
  bool red = false;      // red caption
  bool bold = false;     // bold caption
  std::vector<std::string> items;  // combo box items
  int item_index = -1;             // combo box: selected item, -1 none
  std::vector<std::string> item_tips;  // combo box: a tooltip per item (empty: none)
  // Combo box: true for an item that is the window's own caption (shown in the
  // window's language) in a box whose items are otherwise data (paths).
  std::vector<bool> item_is_caption;
  std::vector<std::string> lines;  // memo lines
  std::uint64_t memo_epoch = 0;    // memos: counts how often the memo was emptied
  int position = 0;                // gauge: percent 0..100
  std::vector<int> column_widths;  // grids and report lists; empty: default widths
  std::vector<std::string> columns;  // report list column captions
};

// One node of the table tree: the root "sysobjects", one child per user table, then
// the groups (dropped tables, inferred tables, views, procedures, functions,
// triggers) with theirs.
struct TreeNode {
  std::string caption;
  std::vector<TreeNode> children;
  // The caption is the window's own text (a group's), shown in the window's
  // language; otherwise it is data (a table's or object's name), shown as it is.
  bool window_text = false;
};

// How a row grid cell is tinted: the _state cell of a deleted row, by its state.
enum class CellTint { None, Deleted, Partial, Deallocated };

// What a grid or report list shows, read cell by cell: row 0 is the header row.
// The view asks only for the cells it draws and refreshes when revision changes.
struct GridSource {
  std::function<int()> row_count;  // the header row included
  std::function<int()> col_count;
  std::function<std::string(int column, int row)> cell;
  std::function<std::uint64_t()> revision;
  // True for a cell that opens a viewer (a value stored off-row); may be empty.
  std::function<bool(int column, int row)> is_link;
  // True for a cell that holds no value (NULL), whatever its text; may be empty.
  std::function<bool(int column, int row)> is_null;
  // The cell's tint; may be empty (no cell tinted).
  std::function<CellTint(int column, int row)> tint;
};

}  // namespace mdfs::ui
