// The value viewer: the whole value behind a grid cell shown as "lobdata", as
// text or as a hex dump, a picture when the bytes hold one, and "save to file".
#pragma once

#include <QDialog>

#include <string_view>

#include "ui/language.h"
#include "ui/off_row_view.h"

namespace mdfs::ui::qt {

class OffRowViewer : public QDialog {
  Q_OBJECT
 public:
  // Its captions and messages in language.
  OffRowViewer(OffRowView view, const QString& title, Language language, QWidget* parent = nullptr);

 private:
  void SaveToFile();
  QString Tr(std::string_view text) const;
  OffRowView view_;
  Language language_;
};

}  // namespace mdfs::ui::qt
