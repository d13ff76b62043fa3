#include "ui/qt/grid_models.h"

#include <QColor>
#include <QFont>

#include <algorithm>

namespace mdfs::ui::qt {

namespace {
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
}  // namespace

void GridModel::SetSource(GridSource source) {
  source_ = std::move(source);
  revision_ = ~std::uint64_t{0};
  Refresh();
}

bool GridModel::Refresh() {
  const std::uint64_t rev = source_.revision ? source_.revision() : 0;
  if (rev == revision_) return false;
  beginResetModel();
  revision_ = rev;
  rows_ = source_.row_count ? std::max(0, source_.row_count() - 1) : 0;
  columns_ = source_.col_count ? std::max(0, source_.col_count()) : 0;
  endResetModel();
  return true;
}

int GridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }
int GridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columns_; }

QVariant GridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  // A value stored off-row looks like a link: double click or Enter opens it.
  if (role == Qt::ForegroundRole || role == Qt::FontRole) {
    if (!source_.is_link || !source_.is_link(index.column(), index.row() + 1)) return {};
    if (role == Qt::ForegroundRole) return QColor(Qt::blue);
    QFont font;
    font.setUnderline(true);
    return font;
  }
  if (!source_.cell || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) return {};
  return Q(source_.cell(index.column(), index.row() + 1));
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Vertical) return section + 1;
  return source_.cell ? Q(source_.cell(section, 0)) : QVariant();
}

}  // namespace mdfs::ui::qt
