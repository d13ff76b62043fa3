#include "ui/qt/window_layout.h"

#include <algorithm>
#include <array>
#include <string>

namespace mdfs::ui::qt {

namespace {

struct Anchor {
  std::string_view name;
  bool grow_w, grow_h, move_x, move_y;
};

// Controls not listed keep their place and size: the table name and its row count
// stay beside the browse button and the filter, over the grid's left part.
constexpr std::array kAnchors = {
    Anchor{"Memo1", false, true, false, false},
    Anchor{"StringGrid2", true, true, false, false},
    Anchor{"Gauge", false, false, false, true},
    Anchor{"Button4", false, false, true, true},
    Anchor{"ComboBox3", false, false, true, true},
    Anchor{"Label18", false, false, true, false},
    Anchor{"ComboBox4", false, false, true, false},
    Anchor{"Label8", false, false, false, true},
    Anchor{"Label7", true, false, false, true},
    Anchor{"Button1", false, false, false, true},
    Anchor{"Label11", false, false, false, true},
    Anchor{"Button5", true, false, false, false},
    Anchor{"Button14", false, false, true, false},
    Anchor{"edtfilename", true, false, false, false},
    Anchor{"edtspfile", true, false, false, false},
};

// The expert panel: tools on three rows, the chosen-fragment list and the tools'
// memo sharing the height below.
struct PanelPlace {
  std::string_view name;
  QRect at;
};
constexpr int kListTop = 112;
const std::array kPanel = {
    PanelPlace{"CheckBox3", {10, 22, 100, 21}},  PanelPlace{"edtbegin", {112, 22, 70, 21}},
    PanelPlace{"Button9", {186, 20, 80, 25}},    PanelPlace{"Button11", {270, 20, 110, 25}},
    PanelPlace{"CheckBox4", {10, 52, 100, 21}},  PanelPlace{"Button10", {112, 50, 120, 25}},
    PanelPlace{"Button8", {236, 50, 90, 25}},    PanelPlace{"Button12", {10, 80, 150, 25}},
    PanelPlace{"Button13", {164, 80, 120, 25}},
};

}  // namespace

QSize ExtraRoom(QSize canvas, bool expert_panel) {
  const int width = kStartWidth + (expert_panel ? kExpertPanelWidth : 0);
  return {std::max(0, canvas.width() - width), std::max(0, canvas.height() - kStartHeight)};
}

QRect PlaceControl(const Control& c, QSize extra) {
  QRect r(c.bounds.left, c.bounds.top, c.bounds.width, c.bounds.height);
  // Edits and the browse button share the extra width of the top rows: the file
  // paths get half, the button the rest right of them.
  const int half = extra.width() / 2;
  for (const Anchor& a : kAnchors) {
    if (a.name != c.name) continue;
    if (c.name == "edtfilename" || c.name == "edtspfile") {
      r.setWidth(r.width() + half);
    } else if (c.name == "Label18" || c.name == "ComboBox4") {
      r.translate(half, 0);  // under the browse button, right of the file path
    } else if (c.name == "Button5") {
      r.translate(half, 0);
      r.setWidth(r.width() + extra.width() - half);
    } else {
      if (a.grow_w) r.setWidth(r.width() + extra.width());
      if (a.grow_h) r.setHeight(r.height() + extra.height());
      if (a.move_x) r.translate(extra.width(), 0);
      if (a.move_y) r.translate(0, extra.height());
    }
  }
  return r;
}

QRect BrowseArea(QSize extra) {
  // From the tree's left edge to the row grid's right edge, tree top to grid bottom.
  return {312, 92, 977 - 312 + extra.width(), 475 + extra.height()};
}

bool InExpertPanel(std::string_view name) {
  if (name == "ListView4" || name == "Memo3") return true;
  return std::any_of(kPanel.begin(), kPanel.end(), [&](const PanelPlace& p) { return p.name == name; });
}

QRect PlaceInExpertPanel(std::string_view name, QSize panel) {
  for (const PanelPlace& p : kPanel) {
    if (p.name == name) return p.at;
  }
  const int width = panel.width() - 20;
  const int below = std::max(120, panel.height() - kListTop - 10);
  const int list = below * 3 / 5;
  if (name == "ListView4") return {10, kListTop, width, list};
  return {10, kListTop + list + 6, width, below - list - 6};  // Memo3
}

QRect OpenFileLine(QSize extra) { return {8, 672 + extra.height(), 1130 + extra.width(), 18}; }

}  // namespace mdfs::ui::qt
