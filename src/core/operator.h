// The operator: everything a long operation tells or shows a person, and the
// questions the window asks before it starts one.
//
// Operations never ask: each takes an options struct naming its inputs and outputs,
// which the window model fills from the operator's answers (the question methods
// below are called from src/ui only) and the command line from its flags. The window
// implements this with message boxes, dialogs, memos and a gauge; the command line
// with stdout/stderr; tests with scripted answers that record what was said.
// Operations below the window never talk to a toolkit directly.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mdfs {

// The two memos: one for scanning and assembly, one for the fragment tools.
enum class MemoId { ScanLog, ToolsLog };

// Read-only number fields the operations keep up to date.
enum class FieldId {
  SourceSectors,  // sectors of the source
  ScanSector,     // sector the scan is at
  RowsShown,      // rows shown in the row grid
};

// One file type offered by a save dialog: its caption and name patterns ("*.sqlite *.db").
struct FileType {
  std::string caption;
  std::string patterns;
};

// A path chosen in a save dialog and the index of the file type chosen with it
// (-1 when the dialog offers no choice of type: the path's extension says).
struct SavePathChoice {
  std::string path;
  int type = -1;
};

class Operator {
 public:
  virtual ~Operator() = default;

  // A message box with an OK button (caption empty: the program's default).
  virtual void tell(std::string_view text, std::string_view caption = {}) = 0;
  // The window's questions. An operator that cannot ask (the command line) declines:
  // No, and every dialog cancelled.
  // A message box with Yes and No; true for Yes.
  virtual bool ask(std::string_view, std::string_view) { return false; }
  // Open and save dialogs with their title and proposed file name; nullopt when cancelled.
  virtual std::optional<std::string> choose_open_path(std::string_view, std::string_view) { return std::nullopt; }
  virtual std::optional<std::string> choose_save_path(std::string_view, std::string_view) { return std::nullopt; }
  // A save dialog offering file types; by default the plain dialog, the type then
  // left to the path's extension.
  virtual std::optional<SavePathChoice> choose_save_path_typed(std::string_view title, std::string_view file_name,
                                                               const std::vector<FileType>& types) {
    std::optional<std::string> path = choose_save_path(title, file_name);
    if (!path) return std::nullopt;
    return SavePathChoice{*path, -1};
  }
  // A modal text input box; a cancelled box gives the default text.
  virtual std::string input_text(std::string_view, std::string_view, std::string_view default_text) {
    return std::string(default_text);
  }
  // One line appended to a memo, or the memo emptied.
  virtual void memo_line(MemoId memo, std::string_view line) = 0;
  virtual void memo_clear(MemoId memo) = 0;
  // A number field shown to the operator (sector counts, rows shown).
  virtual void show_number(FieldId field, std::int64_t value) = 0;
  // The percentage gauge, 0 to 100.
  virtual void gauge(int percent) = 0;
  // Lets the window process pending messages (repaint, clicks). Called once per unit
  // of work of a long operation; implementations may skip calls that come too soon.
  virtual void pump() = 0;
};

}  // namespace mdfs
