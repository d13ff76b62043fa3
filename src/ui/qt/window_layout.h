// How the window's controls follow its size. The form model gives every control
// its place in the start arrangement (1148 x 709); a larger window gives the extra
// room to the table tree and grids, the scan memo and the notes line, and moves
// what lies below or right of them along. A window smaller than the start size
// scrolls instead of squeezing the controls. The fragment tools live in a panel of
// their own at the right, beside the tree and grids instead of on top of them.
#pragma once

#include <QRect>
#include <QSize>
#include <functional>
#include <map>
#include <string_view>

#include "ui/form_control.h"

namespace mdfs::ui::qt {

inline constexpr int kStartWidth = 1148;
inline constexpr int kStartHeight = 709;
// The fragment tools' panel, right of the start arrangement while it is shown.
inline constexpr int kExpertPanelWidth = 440;

// The extra room beyond the start arrangement: canvas size minus the start size
// (and the panel when shown), never negative.
QSize ExtraRoom(QSize canvas, bool expert_panel);

// Where a control of the form (not in the expert panel) lies for the given extra room.
QRect PlaceControl(const ControlState& c, QSize extra);

// The rectangle the tree and the row grid share (with a splitter between them).
QRect BrowseArea(QSize extra);

// True for the controls that the expert panel holds; their place inside it.
bool InExpertPanel(Control control);
// Where the panel's controls lie in a panel of the given size; caption_width gives
// the width a control's caption needs.
std::map<Control, QRect> PlaceExpertPanel(QSize panel, const std::function<int(Control)>& caption_width);

// The line under the notes that shows which file is open.
QRect OpenFileLine(QSize extra);

}  // namespace mdfs::ui::qt
