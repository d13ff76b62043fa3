// The value viewer: the whole value behind a grid cell shown as "lobdata", as
// text or as a hex dump, a picture when the bytes hold one, and "save to file".
#pragma once

#include <QDialog>

#include "ui/off_row_view.h"

namespace mdfs::ui::qt {

class OffRowViewer : public QDialog {
  Q_OBJECT
 public:
  OffRowViewer(OffRowView view, const QString& title, QWidget* parent = nullptr);

 private:
  void SaveToFile();
  OffRowView view_;
};

}  // namespace mdfs::ui::qt
