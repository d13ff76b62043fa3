// The exit statuses of every verb, and the summary line of an incomplete result.
//
//   0  complete: everything the verb set out to do was done and nothing is missing
//   1  error: the verb could not do its work (a file cannot be opened or written,
//      no room on the output's file system, ...); the reason is on stderr
//   2  the command line was rejected (unknown option, value out of range)
//   3  finished, but incomplete: the result lacks something (pages short of the
//      recorded size, zero pages the file marks in use, records dropped, pages
//      of a table unreadable, an empty catalogue, a guessed version); the last
//      stderr line says what, starting with "不完整:" ("incomplete:" in English)
//
// `check` is a test and answers like one: 0 every page passes, 1 a page fails,
// 2 the file cannot be read.
#pragma once

#include <iostream>

#include "cli/localized.h"
#include "core/shortfall.h"

namespace mdfs::cli {

inline constexpr int kExitComplete = 0;
inline constexpr int kExitError = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitIncomplete = 3;

// The status of a verb that ran to its end: the summary on stderr and 3 when
// something is missing, else 0.
inline int FinishedStatus(const Shortfall& shortfall) {
  if (shortfall.empty()) return kExitComplete;
  std::cerr << Localized(shortfall.Summary()) << std::endl;
  return kExitIncomplete;
}

// A value outside its range: the message on stderr and status 2.
inline int RejectArgument(const std::string& message) {
  std::cerr << message << std::endl;
  return kExitUsage;
}

}  // namespace mdfs::cli
