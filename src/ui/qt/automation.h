// Unattended runs of the window for tests and screenshots: open a data file for
// browsing, select a table, show its rows and save a picture of the window, with
// every question answered from the command line instead of a dialog.
#pragma once

#include <deque>
#include <optional>
#include <string>

#include "core/operator.h"

namespace mdfs::ui::qt {

class MainWindow;

struct AutomationOptions {
  std::string open_set;       // open this page file's fragment set (the open-set button) and choose its first head file
  std::string open_datafile;  // browse this data file (the browse button, answered "No", then the file)
  std::string select_table;   // then select this table in the tree and show its rows; a name found
                              // only under a group (dropped or inferred table, view, ...) selects
                              // that item, whose caption may add a mark in parentheses
  std::string assemble_to;    // after open_set: assemble the chosen head into this data file (step 4,
                              // which loads its tables) instead of browsing the set
  bool show_deleted = false;  // tick the deleted-rows box before the table is shown
  std::string screenshot;     // then save a PNG of the window here and quit
  bool expert_tools = false;  // show the fragment tools first
  bool any() const { return !open_set.empty() || !assemble_to.empty() || !open_datafile.empty() || !select_table.empty() || !screenshot.empty() || expert_tools || show_deleted; }
};

// Answers from queues; messages go to stderr so an unattended run never blocks.
class QueuedAnswers : public Operator {
 public:
  std::deque<bool> answers;
  std::deque<std::string> open_paths;
  std::deque<std::string> save_paths;

  void tell(std::string_view text, std::string_view caption = {}) override;
  bool ask(std::string_view text, std::string_view caption) override;
  std::optional<std::string> choose_open_path(std::string_view title, std::string_view file_name) override;
  std::optional<std::string> choose_save_path(std::string_view title, std::string_view file_name) override;
  std::string input_text(std::string_view caption, std::string_view prompt, std::string_view default_text) override;
  void memo_line(MemoId, std::string_view) override {}
  void memo_clear(MemoId) override {}
  void show_number(FieldId, std::int64_t) override {}
  void gauge(int) override {}
  void pump() override {}
};

// Runs the steps the options ask for on a shown window; returns the exit code
// (0 when every step did what it should).
int RunAutomation(MainWindow& window, const AutomationOptions& options);

}  // namespace mdfs::ui::qt
