#include "ui/qt/grid_models.h"

namespace mdfs::ui::qt {

namespace {
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
}  // namespace

void TextGridModel::Show(const TextGrid* grid) {
  const std::uint64_t rev = grid ? grid->revision() : 0;
  if (grid == grid_ && rev == revision_) return;
  beginResetModel();
  grid_ = grid;
  revision_ = rev;
  rows_ = grid ? std::max(0, grid->RowCount() - 1) : 0;
  columns_ = grid ? grid->ColCount() : 0;
  endResetModel();
}

int TextGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }
int TextGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columns_; }

QVariant TextGridModel::data(const QModelIndex& index, int role) const {
  if (!grid_ || !index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) return {};
  return Q(grid_->Cell(index.column(), index.row() + 1));
}

QVariant TextGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Vertical) return section + 1;
  return grid_ ? Q(grid_->Cell(section, 0)) : QVariant();
}

ReportListModel::ReportListModel(std::vector<std::string> columns, QObject* parent)
    : QAbstractTableModel(parent), columns_(std::move(columns)) {}

void ReportListModel::SetSource(Source source) {
  source_ = std::move(source);
  revision_ = ~std::uint64_t{0};
  Refresh();
}

void ReportListModel::Refresh() {
  const std::uint64_t rev = source_.revision ? source_.revision() : 0;
  if (rev == revision_) return;
  beginResetModel();
  revision_ = rev;
  rows_ = source_.count ? source_.count() : 0;
  endResetModel();
}

int ReportListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }
int ReportListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant ReportListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || role != Qt::DisplayRole || !source_.text) return {};
  return Q(source_.text(index.row(), index.column()));
}

QVariant ReportListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
  if (section < 0 || section >= static_cast<int>(columns_.size())) return {};
  return Q(columns_[static_cast<std::size_t>(section)]);
}

}  // namespace mdfs::ui::qt
