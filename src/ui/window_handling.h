// How the window model runs a handler: the busy refusal while an operation that it
// would disturb is running, the operation's mark while it runs, the messages that
// end a handler early (stopped, a text that is not a number, any other failure),
// and control updates that must happen however a handler ends.
#pragma once

#include <exception>
#include <string>
#include <utility>

#include "core/convert.h"
#include "core/result.h"
#include "ui/main_window_model.h"

namespace mdfs::ui {

// Marks an operation as running for as long as the scope lives; a nested part (the
// catalogue load that ends an assembly) marks itself and hands back the outer mark.
class ActivityScope {
 public:
  ActivityScope(MainWindowModel& form, Activity a) : form_(form), saved_(form.activity_) {
    if (saved_ == Activity::None) {
      form_.stop_requested_ = false;  // a stop asked for earlier is void
      form_.activity_started_ = std::chrono::steady_clock::now();
      form_.first_sector_shown_ = -1;
      form_.c(Control::Progress).text.clear();
    }
    form_.activity_ = a;
  }
  ~ActivityScope() { form_.activity_ = saved_; }
  ActivityScope(const ActivityScope&) = delete;
  ActivityScope& operator=(const ActivityScope&) = delete;

 private:
  MainWindowModel& form_;
  Activity saved_;
};

// Runs a control update when a handler body ends, also when an error ends it early.
template <typename F>
class AtExit {
 public:
  explicit AtExit(F f) : f_(std::move(f)) {}
  ~AtExit() { f_(); }
  AtExit(const AtExit&) = delete;
  AtExit& operator=(const AtExit&) = delete;

 private:
  F f_;
};

template <typename Body>
void MainWindowModel::Handle(bool refuse_when_busy, Body&& body) {
  if (refuse_when_busy && activity_ != Activity::None) {
    op_.tell(kBusyMessage);
    return;
  }
  try {
    body();
  } catch (const OperationStopped&) {
    op_.memo_line(MemoId::ScanLog, kStoppedMessage);
  } catch (const ConvertError& e) {
    op_.tell(e.what());
  } catch (const std::exception& e) {
    // Anything else that goes wrong (memory, the file system) ends the action with
    // its message instead of taking the window down with it.
    op_.tell(ErrorText({e.what()}));
  }
  ++handled_;  // lists and grids the handler may have changed are drawn again
}

}  // namespace mdfs::ui
