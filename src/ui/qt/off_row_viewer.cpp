/*
 * Builds a modal view of one off-row value from an OffRowView, which it keeps for its lifetime: a
 * status line, a scrollable picture when the bytes decode as an image, a read-only text pane, and
 * a button that writes the value's bytes to a chosen file. Save failures are reported in a warning
 * box.
 */
#include "ui/qt/off_row_viewer.h"

#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace mdfs::ui::qt {

QString OffRowViewer::Tr(std::string_view text) const { return QString::fromStdString(Translate(text, language_)); }

OffRowViewer::OffRowViewer(OffRowView view, const QString& title, Language language, QWidget* parent)
    : QDialog(parent), view_(std::move(view)), language_(language) {
  setWindowTitle(title);
  setObjectName("OffRowViewer");
  resize(760, 560);
  auto* layout = new QVBoxLayout(this);
  auto* status = new QLabel(Tr(view_.status + (view_.cut ? "\n只显示了一部分,保存到文件可得到全部" : "")), this);
  status->setObjectName("OffRowStatus");
  layout->addWidget(status);
  // A picture_offset of npos, or one past the end, means no picture; otherwise every byte from the
  // offset to the end goes to QImage, which detects the format from the data.
  if (view_.picture_offset != std::string::npos && view_.picture_offset < view_.bytes.size()) {
    QImage image;
    const auto* start = reinterpret_cast<const uchar*>(view_.bytes.data() + view_.picture_offset);
    // When the bytes do not decode, no picture area is added and only the text pane shows.
    if (image.loadFromData(start, static_cast<int>(view_.bytes.size() - view_.picture_offset))) {
      auto* picture = new QLabel(this);
      picture->setObjectName("OffRowPicture");
      picture->setPixmap(QPixmap::fromImage(image));
      auto* scroll = new QScrollArea(this);
      scroll->setWidget(picture);
      layout->addWidget(scroll, 1);
    }
  }
  auto* text = new QPlainTextEdit(this);
  text->setObjectName("OffRowText");
  text->setReadOnly(true);
  if (view_.binary) text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  text->setPlainText(QString::fromUtf8(view_.text.data(), static_cast<qsizetype>(view_.text.size())));
  // Stretch 2 against the picture's 1 gives the text twice the picture's share of spare height.
  layout->addWidget(text, 2);
  auto* save = new QPushButton(Tr("save to file(保存到文件)"), this);
  save->setObjectName("OffRowSave");
  connect(save, &QPushButton::clicked, this, &OffRowViewer::SaveToFile);
  layout->addWidget(save);
}

void OffRowViewer::SaveToFile() {
  const QString path = QFileDialog::getSaveFileName(this, Tr("save to file(保存到文件)"));
  // An empty path means the dialog was cancelled, and nothing is written.
  if (path.isEmpty()) return;
  QFile f(path);
  // Truncate keeps an existing longer file from keeping its old trailing bytes.
  const bool opened = f.open(QIODevice::WriteOnly | QIODevice::Truncate);
  // A write that stores fewer bytes than the value holds is reported like a failed open.
  if (!opened || f.write(reinterpret_cast<const char*>(view_.bytes.data()), static_cast<qint64>(view_.bytes.size())) !=
                     static_cast<qint64>(view_.bytes.size())) {
    // The file and the system's reason, so the operator knows what to change.
    const std::string what = opened ? "无法写入文件: " : "无法创建文件: ";
    QMessageBox::warning(this, windowTitle(), Tr(what + f.fileName().toStdString() + ": " + f.errorString().toStdString()));
  }
}

}  // namespace mdfs::ui::qt
