#include "cli/console_operator.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace mdfs::cli {

ConsoleOperator::ConsoleOperator()
    : progress_tty_(::isatty(STDERR_FILENO) == 1), input_tty_(::isatty(STDIN_FILENO) == 1) {}

void ConsoleOperator::FinishProgress() {
  if (progress_shown_) {
    std::fputs("\n", stderr);
    progress_shown_ = false;
  }
}

void ConsoleOperator::tell(std::string_view text, std::string_view) {
  FinishProgress();
  // Errors are reasons, not results: they go where the operator and scripts look for them.
  const bool error = text.rfind("error", 0) == 0;
  (error ? std::cerr : std::cout) << Text(text) << std::endl;
}

bool ConsoleOperator::ask(std::string_view text, std::string_view) {
  bool a = default_answer;
  if (!answers.empty()) {
    a = answers.front();
    answers.pop_front();
  }
  FinishProgress();
  std::cerr << Text(text) << (a ? " -> Yes" : " -> No") << std::endl;
  return a;
}

std::optional<std::string> ConsoleOperator::choose_open_path(std::string_view, std::string_view) {
  if (open_paths.empty()) return std::nullopt;
  std::string p = open_paths.front();
  open_paths.pop_front();
  return p;
}

std::optional<std::string> ConsoleOperator::choose_save_path(std::string_view, std::string_view) {
  if (save_paths.empty()) return std::nullopt;
  std::string p = save_paths.front();
  save_paths.pop_front();
  return p;
}

std::string ConsoleOperator::input_text(std::string_view caption, std::string_view prompt,
                                        std::string_view default_text) {
  FinishProgress();
  if (!inputs.empty()) {
    std::string s = inputs.front();
    inputs.pop_front();
    std::cerr << Text(caption) << ": " << s << std::endl;
    return s;
  }
  if (input_tty_) {
    std::cerr << Text(caption) << " [" << default_text << "]: " << std::flush;
    std::string line;
    if (std::getline(std::cin, line) && !line.empty()) return line;
  }
  return std::string(default_text);
}

void ConsoleOperator::memo_line(MemoId, std::string_view line) {
  FinishProgress();
  std::cout << Text(line) << std::endl;
}

void ConsoleOperator::memo_clear(MemoId) {}

void ConsoleOperator::show_number(FieldId field, std::int64_t value) {
  if (field == FieldId::SourceSectors) {
    total_sectors_ = value;
    first_sector_ = -1;
    return;
  }
  if (field != FieldId::ScanSector || !progress_tty_) return;
  const auto now = std::chrono::steady_clock::now();
  if (first_sector_ < 0) {
    first_sector_ = value;
    start_ = last_ = now;
    return;
  }
  if (now - last_ < std::chrono::milliseconds(200)) return;
  last_ = now;
  const double secs = std::chrono::duration<double>(now - start_).count();
  const double done = static_cast<double>(value - first_sector_);
  const double mbps = secs > 0 ? done * 512.0 / 1e6 / secs : 0;
  const double left = (total_sectors_ > value && done > 0) ? (total_sectors_ - value) * secs / done : 0;
  char rate[32];
  std::snprintf(rate, sizeof rate, "%.1f", mbps);
  const std::string line = "扇区" + std::to_string(value) + " / " + std::to_string(total_sectors_) + "  " + rate +
                           " MB/s  剩余" + std::to_string(static_cast<long long>(left + 0.5)) + "秒";
  std::fprintf(stderr, "\r%s   ", Text(line).c_str());
  progress_shown_ = true;
}

void ConsoleOperator::gauge(int percent) {
  if (!progress_tty_) return;
  const auto now = std::chrono::steady_clock::now();
  if (percent < 100 && now - last_ < std::chrono::milliseconds(200)) return;
  last_ = now;
  std::fprintf(stderr, "\r%3d%%   ", percent);
  progress_shown_ = true;
}

}  // namespace mdfs::cli
