// The diagnostic log: monthly text files the operator never sees in the window.
//
// Each entry is one line: "yyyy-mm-dd hh:mm:ss", a carriage return (no line feed),
// "信息:", the message, then CR LF. The entries of March 2009 go to Log200903.txt.
// The folder is $MDFSALVAGE_LOG_DIR, else ${XDG_STATE_HOME:-$HOME/.local/state}/mdfsalvage/log;
// it is created with its parents on first use.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace mdfs {

std::string LogDirectory();

// Returns 0 when the entry was written, 1 when anything failed (never reported to
// the operator: the caller's work goes on). time is local calendar time.
int WriteLog(std::string_view message, const std::tm& time);
// The same with the current local time.
int WriteLog(std::string_view message);

}  // namespace mdfs
