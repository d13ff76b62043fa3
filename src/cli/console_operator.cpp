/*
 * Writes operator messages to stdout or stderr and draws a self-overwriting progress line on
 * stderr when stderr is a terminal. Progress lines start with a carriage return and end without a
 * newline, so progress_shown_ records an open line and FinishProgress closes it before any other
 * output. show_number expects SourceSectors before ScanSector values: the first resets the
 * baseline, the next scan value starts the clock, and later ones give rate and remaining time.
 */
#include "cli/console_operator.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace mdfs::cli {

// The terminal check happens once, at construction.
ConsoleOperator::ConsoleOperator()
    : progress_tty_(::isatty(STDERR_FILENO) == 1) {}

void ConsoleOperator::FinishProgress() {
  if (progress_shown_) {
    std::fputs("\n", stderr);
    progress_shown_ = false;
  }
}

// The caption is ignored.
void ConsoleOperator::tell(std::string_view text, std::string_view) {
  FinishProgress();
  // Errors are reasons, not results: they go where the operator and scripts look for them.
  const bool error = text.rfind("error", 0) == 0;
  (error ? std::cerr : std::cout) << Text(text) << std::endl;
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
  // Redraws at most once per 200 ms; last_ is shared with gauge, so each can delay the other.
  if (now - last_ < std::chrono::milliseconds(200)) return;
  last_ = now;
  const double secs = std::chrono::duration<double>(now - start_).count();
  const double done = static_cast<double>(value - first_sector_);
  // E.g. 1,000,000 sectors in 10 s is 512 MB, so 51.2 MB/s; with 4,000,000 sectors still to scan,
  // the estimate is 4,000,000 × 10 / 1,000,000 = 40 s.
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
  // A value of 100 bypasses the throttle so the final percentage is always drawn.
  if (percent < 100 && now - last_ < std::chrono::milliseconds(200)) return;
  last_ = now;
  std::fprintf(stderr, "\r%3d%%   ", percent);
  progress_shown_ = true;
}

}  // namespace mdfs::cli
