// The operator of the command line: memo lines and messages on stdout, progress on
// stderr when it is a terminal. It asks nothing: the command's flags fill the options
// of each operation. Texts are shown in the locale's language (English unless the
// locale is Chinese).
#pragma once

#include <chrono>
#include <string>

#include "core/operator.h"
#include "core/translation.h"

namespace mdfs::cli {

class ConsoleOperator : public Operator {
 public:
  ConsoleOperator();

  void tell(std::string_view text, std::string_view caption = {}) override;
  void memo_line(MemoId memo, std::string_view line) override;
  void memo_clear(MemoId memo) override;
  void show_number(FieldId field, std::int64_t value) override;
  void gauge(int percent) override;
  void pump() override {}

  // Ends a progress line on the terminal before other output.
  void FinishProgress();

  // text in the operator's language.
  std::string Text(std::string_view text) const { return Translate(text, language_); }

 private:
  Language language_ = LanguageOfLocale();
  bool progress_tty_ = false;
  bool progress_shown_ = false;
  std::int64_t total_sectors_ = 0;
  std::int64_t first_sector_ = -1;
  std::chrono::steady_clock::time_point start_{};
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace mdfs::cli
