/*
 * Plays the operator for tests: each prompt is logged to a public vector and answered from the
 * front of a public deque. An empty queue gives No, a cancelled dialog or the default text.
 * Display calls only store what they were given.
 */
#include "support/scripted_operator.h"

namespace mdfs::test {

void ScriptedOperator::tell(std::string_view text, std::string_view) { told.emplace_back(text); }

// The question is logged before the queue is checked, so asked also counts questions answered No
// by default.
bool ScriptedOperator::ask(std::string_view text, std::string_view) {
  asked.emplace_back(text);
  if (answers.empty()) return false;
  bool a = answers.front();
  answers.pop_front();
  return a;
}

// A queued nullopt is also a cancel, so a script can cancel one dialog and answer the next.
std::optional<std::string> ScriptedOperator::choose_open_path(std::string_view title, std::string_view name) {
  dialogs.push_back("open:" + std::string(title) + "|" + std::string(name));
  if (open_paths.empty()) return std::nullopt;
  auto p = open_paths.front();
  open_paths.pop_front();
  return p;
}

std::optional<std::string> ScriptedOperator::choose_save_path(std::string_view title, std::string_view name) {
  dialogs.push_back("save:" + std::string(title) + "|" + std::string(name));
  if (save_paths.empty()) return std::nullopt;
  auto p = save_paths.front();
  save_paths.pop_front();
  return p;
}

std::string ScriptedOperator::input_text(std::string_view, std::string_view, std::string_view default_text) {
  if (inputs.empty()) return std::string(default_text);
  std::string s = inputs.front();
  inputs.pop_front();
  return s;
}

// Every memo other than ScanLog goes to memo3.
void ScriptedOperator::memo_line(MemoId memo, std::string_view line) {
  (memo == MemoId::ScanLog ? memo1 : memo3).emplace_back(line);
}
void ScriptedOperator::memo_clear(MemoId memo) { (memo == MemoId::ScanLog ? memo1 : memo3).clear(); }
// The FieldId value indexes the three-entry fields array directly.
void ScriptedOperator::show_number(FieldId field, std::int64_t value) { fields[static_cast<int>(field)] = value; }
void ScriptedOperator::gauge(int percent) { gauges.push_back(percent); }
void ScriptedOperator::pump() { ++pumps; }

}  // namespace mdfs::test
