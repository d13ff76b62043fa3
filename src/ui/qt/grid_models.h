// The table model behind the string grids and the report list. The views ask only
// for the cells they draw, so a grid of many thousands of rows costs no widget per
// cell; the model resets only when its source's revision changes.
#pragma once

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <cstdint>
#include <functional>
#include <string>

#include "ui/form_control.h"

namespace mdfs::ui::qt {

// Row 0 of the source is the horizontal header, rows 1.. are the data rows.
class GridModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit GridModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

  void SetSource(GridSource source);
  // How the header row's captions are shown (the window's language); unset: as the
  // source gives them (the row grid's column names are data).
  void SetHeaderText(std::function<QString(const std::string&)> header_text) { header_text_ = std::move(header_text); }
  // Resets the model when the source changed since the last refresh; true then.
  bool Refresh();

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  // True when the header row and the data rows hold no text at all.
  bool IsBlank() const;

  GridSource source_;
  std::function<QString(const std::string&)> header_text_;
  std::uint64_t revision_ = ~std::uint64_t{0};
  int rows_ = 0;
  int columns_ = 0;
};

// The row grid as the operator sees it: sorted by a clicked column (numbers by
// value, texts by text) and filtered to the rows where any cell holds the filter
// text. Rows keep their place in the source, so a cell maps back to the form's row.
class RowFilterModel : public QSortFilterProxyModel {
  Q_OBJECT
 public:
  explicit RowFilterModel(QObject* parent = nullptr);
  void SetFilterText(const QString& text);

 protected:
  bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

 private:
  QString filter_;
};

// The data role that tells a cell without a value (NULL) from one whose text
// happens to read "<NULL>": true or false.
inline constexpr int kIsNullRole = Qt::UserRole + 1;

}  // namespace mdfs::ui::qt
