// Messages that say what and why: a failed open or create of a file or device
// names the path and the system's reason after the message's own text, e.g.
// "error,无法创建文件: /mnt/out/allmdf: Permission denied". The operations report
// only that something failed; the window knows which path the operator chose and
// asks the system again for the reason.
#pragma once

#include <string>
#include <string_view>

namespace mdfs::ui {

struct ChosenPaths {
  std::string opened;  // the path chosen last in an open dialog, or the device chosen
  std::string saved;   // the path chosen last in a save dialog
};

// text with ": <path>: <reason>" appended when it is one of the open or create
// failures and a path is known; text unchanged otherwise.
std::string WithFailureDetail(std::string_view text, const ChosenPaths& paths);

}  // namespace mdfs::ui
