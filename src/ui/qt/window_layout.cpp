#include "ui/qt/window_layout.h"

#include <algorithm>
#include <array>
#include <string>
#include <map>
#include <functional>

namespace mdfs::ui::qt {

namespace {

struct Anchor {
  Control control;
  bool grow_w, grow_h, move_x, move_y;
};

// Controls not listed keep their place and size: the table name and its row count
// stay beside the browse button and the filter, over the grid's left part.
constexpr std::array kAnchors = {
    Anchor{Control::ScanLog, false, true, false, false},
    Anchor{Control::FragmentGrid, true, true, false, false},
    Anchor{Control::Progress, false, false, false, true},
    Anchor{Control::NextRowsButton, false, false, true, true},
    Anchor{Control::PartitionBox, false, false, true, true},
    Anchor{Control::CodePageTitle, false, false, true, false},
    Anchor{Control::CodePageBox, false, false, true, false},
    Anchor{Control::DeletedRowsToggle, false, false, true, false},
    Anchor{Control::SaveElsewhereNote, false, false, false, true},
    Anchor{Control::RecoveryNote, true, false, false, true},
    Anchor{Control::HelpButton, false, false, false, true},
    Anchor{Control::NoServerNote, false, false, false, true},
    Anchor{Control::BrowseButton, true, false, false, false},
    Anchor{Control::ExportButton, false, false, true, false},
    Anchor{Control::DataFileName, true, false, false, false},
    Anchor{Control::PageFilePath, true, false, false, false},
};

// The expert panel: tools on three rows, the chosen-fragment list and the tools'
// memo sharing the height below.
struct PanelPlace {
  Control control;
  QRect at;
};
constexpr int kListTop = 112;
const std::array kPanel = {
    PanelPlace{Control::ContinuationCheck, {10, 22, 100, 21}},  PanelPlace{Control::FollowOnFrom, {112, 22, 70, 21}},
    PanelPlace{Control::FollowOnButton, {186, 20, 80, 25}},    PanelPlace{Control::AnalyseButton, {270, 20, 110, 25}},
    PanelPlace{Control::ManualChoice, {10, 52, 100, 21}},  PanelPlace{Control::AllPagesButton, {112, 50, 120, 25}},
    PanelPlace{Control::CombineButton, {236, 50, 90, 25}},    PanelPlace{Control::SecondSearchButton, {10, 80, 150, 25}},
    PanelPlace{Control::CheckPagesButton, {164, 80, 120, 25}},
};

}  // namespace

QSize ExtraRoom(QSize canvas, bool expert_panel) {
  const int width = kStartWidth + (expert_panel ? kExpertPanelWidth : 0);
  return {std::max(0, canvas.width() - width), std::max(0, canvas.height() - kStartHeight)};
}

QRect PlaceControl(const ControlState& c, QSize extra) {
  QRect r(c.bounds.left, c.bounds.top, c.bounds.width, c.bounds.height);
  // Edits and the browse button share the extra width of the top rows: the file
  // paths get half, the button the rest right of them.
  const int half = extra.width() / 2;
  for (const Anchor& a : kAnchors) {
    if (a.control != c.id) continue;
    if (c.id == Control::DataFileName || c.id == Control::PageFilePath) {
      r.setWidth(r.width() + half);
    } else if (c.id == Control::CodePageTitle || c.id == Control::CodePageBox || c.id == Control::DeletedRowsToggle) {
      r.translate(half, 0);  // under the browse button, right of the file path
    } else if (c.id == Control::BrowseButton) {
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

bool InExpertPanel(Control name) {
  if (name == Control::ChosenFragmentList || name == Control::ToolsLog) return true;
  return std::any_of(kPanel.begin(), kPanel.end(), [&](const PanelPlace& p) { return p.control == name; });
}

std::map<Control, QRect> PlaceExpertPanel(QSize panel, const std::function<int(Control)>& caption_width) {
  // The tools flow along their rows, each as wide as its caption needs (at least
  // its designed width); a tool that does not fit the panel's width starts a new
  // row, and the list and memo take what is left below.
  std::map<Control, QRect> places;
  constexpr int kLeft = 10, kGap = 4, kRowStep = 30;
  const int right = panel.width() - 8;
  int row_y = 20, x = kLeft, designed_row = -1;
  for (const PanelPlace& p : kPanel) {
    if (p.at.y() != designed_row) {
      if (designed_row >= 0) row_y += kRowStep;
      designed_row = p.at.y();
      x = kLeft;
    }
    const int width = std::max(p.at.width(), caption_width(p.control));
    if (x > kLeft && x + width > right) {
      row_y += kRowStep;
      x = kLeft;
    }
    places[p.control] = QRect(x, row_y + (p.at.height() < 25 ? 2 : 0), std::min(width, right - x), p.at.height());
    x += width + kGap;
  }
  const int list_top = std::max(kListTop, row_y + kRowStep + 4);
  const int width = panel.width() - 20;
  const int below = std::max(120, panel.height() - list_top - 10);
  const int list = below * 3 / 5;
  places[Control::ChosenFragmentList] = QRect(10, list_top, width, list);
  places[Control::ToolsLog] = QRect(10, list_top + list + 6, width, below - list - 6);
  return places;
}

QRect OpenFileLine(QSize extra) { return {8, 672 + extra.height(), 1130 + extra.width(), 18}; }

}  // namespace mdfs::ui::qt
