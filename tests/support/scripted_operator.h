// An operator for tests: answers come from queues, everything said is recorded.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "core/operator.h"

namespace mdfs::test {

class ScriptedOperator : public Operator {
 public:
  // Scripted answers, taken in order; when a queue is empty: ask -> No, dialogs ->
  // cancelled, input box -> its default text.
  std::deque<bool> answers;
  std::deque<std::optional<std::string>> open_paths;
  std::deque<std::optional<std::string>> save_paths;
  std::deque<std::string> inputs;

  // What was said.
  std::vector<std::string> told;      // message box texts
  std::vector<std::string> asked;     // Yes/No question texts
  std::vector<std::string> dialogs;   // "open:<title>|<name>" / "save:<title>|<name>"
  std::vector<std::string> memo1;
  std::vector<std::string> memo3;
  std::vector<int> gauges;
  std::int64_t fields[3] = {0, 0, 0};
  int pumps = 0;

  void tell(std::string_view text, std::string_view caption = {}) override;
  bool ask(std::string_view text, std::string_view caption) override;
  std::optional<std::string> choose_open_path(std::string_view title, std::string_view file_name) override;
  std::optional<std::string> choose_save_path(std::string_view title, std::string_view file_name) override;
  std::string input_text(std::string_view caption, std::string_view prompt, std::string_view default_text) override;
  void memo_line(MemoId memo, std::string_view line) override;
  void memo_clear(MemoId memo) override;
  void show_number(FieldId field, std::int64_t value) override;
  void gauge(int percent) override;
  void pump() override;
};

}  // namespace mdfs::test
