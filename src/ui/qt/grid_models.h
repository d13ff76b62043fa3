// Table models over the form model's grids and lists. The views ask only for the
// cells they draw, so a grid of many thousands of rows costs no widget per cell.
#pragma once

#include <QAbstractTableModel>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/text_grid.h"

namespace mdfs::ui::qt {

// A string grid: row 0 of the TextGrid is the header, rows 1.. are the data rows.
class TextGridModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit TextGridModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

  // The grid shown; the model resets when it differs or its revision changed.
  void Show(const TextGrid* grid);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  const TextGrid* grid_ = nullptr;
  std::uint64_t revision_ = ~std::uint64_t{0};
  int rows_ = 0;
  int columns_ = 0;
};

// A report list: fixed column captions, rows of texts taken from a source function.
class ReportListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  struct Source {
    std::function<int()> count;
    std::function<std::string(int row, int column)> text;
    std::function<std::uint64_t()> revision;
  };

  ReportListModel(std::vector<std::string> columns, QObject* parent = nullptr);
  void SetSource(Source source);
  void Refresh();

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  std::vector<std::string> columns_;
  Source source_;
  std::uint64_t revision_ = ~std::uint64_t{0};
  int rows_ = 0;
};

}  // namespace mdfs::ui::qt
