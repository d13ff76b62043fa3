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
  // A grid without captions or values (the fragment grid before a set opens, the
  // row grid before a table is read) shows nothing rather than an empty header row.
  if (rows_ <= 1 && IsBlank()) rows_ = columns_ = 0;
  endResetModel();
  return true;
}

bool GridModel::IsBlank() const {
  if (!source_.cell) return true;
  for (int row = 0; row <= rows_; ++row)
    for (int col = 0; col < columns_; ++col)
      if (!source_.cell(col, row).empty()) return false;
  return true;
}

int GridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }
int GridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columns_; }

namespace {
// A decimal number as a value shows it (sign, digits, one point, exponent).
bool LooksNumeric(const QString& text) {
  if (text.isEmpty() || text.size() > 64) return false;
  bool ok = false;
  text.toDouble(&ok);
  return ok;
}
}  // namespace

QVariant GridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || !source_.cell) return {};
  const bool link = source_.is_link && source_.is_link(index.column(), index.row() + 1);
  // NULL is a fact the source keeps per cell; the text "<NULL>" may be a real value.
  const bool null = source_.is_null && source_.is_null(index.column(), index.row() + 1);
  switch (role) {
    case Qt::DisplayRole:
      return Q(source_.cell(index.column(), index.row() + 1));
    case Qt::ToolTipRole: {
      // The whole value, line breaks included, for cells too narrow to show it.
      const QString text = Q(source_.cell(index.column(), index.row() + 1));
      if (text.isEmpty()) return {};
      return text.size() > 4000 ? text.left(4000) + QStringLiteral("…") : text;
    }
    case Qt::TextAlignmentRole: {
      const QString text = Q(source_.cell(index.column(), index.row() + 1));
      if (LooksNumeric(text)) return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
      return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    }
    case Qt::ForegroundRole:
      // A value stored off-row looks like a link: double click or Enter opens it.
      if (link) return QColor(Qt::blue);
      if (null) return QColor(Qt::gray);
      return {};
    case Qt::FontRole: {
      QFont font;
      if (link) {
        font.setUnderline(true);
        return font;
      }
      if (null) {
        font.setItalic(true);
        return font;
      }
      return {};
    }
    case Qt::BackgroundRole: {
      // The _state cell of a deleted row: a light colour per kind of deletion.
      if (!source_.tint) return {};
      switch (source_.tint(index.column(), index.row() + 1)) {
        case CellTint::Deleted: return QColor(0xFF, 0xE0, 0xB2);      // light orange
        case CellTint::Partial: return QColor(0xFF, 0xCD, 0xD2);      // light red
        case CellTint::Deallocated: return QColor(0xE0, 0xE0, 0xE0);  // light grey
        case CellTint::None: return {};
      }
      return {};
    }
    case kIsNullRole:
      return null;
    default:
      return {};
  }
}

RowFilterModel::RowFilterModel(QObject* parent) : QSortFilterProxyModel(parent) {
  setSortRole(Qt::DisplayRole);
  setDynamicSortFilter(false);
}

void RowFilterModel::SetFilterText(const QString& text) {
  filter_ = text;
  invalidateFilter();
}

bool RowFilterModel::filterAcceptsRow(int source_row, const QModelIndex& source_parent) const {
  const QAbstractItemModel* m = sourceModel();
  // The grid's trailing empty row holds no value: it would sort to the top.
  if (source_row == m->rowCount(source_parent) - 1) {
    bool empty = true;
    for (int col = 0; col < m->columnCount(source_parent) && empty; ++col)
      empty = m->data(m->index(source_row, col, source_parent), Qt::DisplayRole).toString().isEmpty();
    if (empty) return false;
  }
  if (filter_.isEmpty()) return true;
  for (int col = 0; col < m->columnCount(source_parent); ++col) {
    if (m->data(m->index(source_row, col, source_parent), Qt::DisplayRole).toString().contains(filter_, Qt::CaseInsensitive))
      return true;
  }
  return false;
}

bool RowFilterModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  const QString a = left.data(Qt::DisplayRole).toString();
  const QString b = right.data(Qt::DisplayRole).toString();
  bool ok_a = false, ok_b = false;
  const double x = a.toDouble(&ok_a), y = b.toDouble(&ok_b);
  if (ok_a && ok_b) return x < y;
  if (ok_a != ok_b) return ok_a;  // numbers before texts
  return QString::localeAwareCompare(a, b) < 0;
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Vertical) return section + 1;
  if (!source_.cell) return {};
  return header_text_ ? header_text_(source_.cell(section, 0)) : Q(source_.cell(section, 0));
}

}  // namespace mdfs::ui::qt
