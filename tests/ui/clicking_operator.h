// A scripted operator that acts while a long operation lets the window process
// messages: on_pump runs once, at the first pump, as a click would arrive then.
#pragma once

#include <functional>
#include <utility>

#include "support/scripted_operator.h"

namespace mdfs::ui {

class ClickingOperator : public test::ScriptedOperator {
 public:
  std::function<void()> on_pump;
  void pump() override {
    ScriptedOperator::pump();
    if (on_pump) std::exchange(on_pump, nullptr)();
  }
};

}  // namespace mdfs::ui
