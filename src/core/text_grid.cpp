/*
 * Stores a grid of strings as ragged rows: a row holds cells only up to the highest column
 * written, and a missing cell reads as empty. Every mutator bumps revision_, even when nothing
 * changed, so views can poll for a refresh. Out-of-range reads return shared empty statics, and
 * out-of-range writes are ignored.
 */
#include "core/text_grid.h"

#include "core/convert.h"

namespace mdfs {

namespace {
// Namespace statics let Cell and Row return a reference for out-of-range reads that stays valid
// after the call.
const std::string kEmpty;
const std::vector<std::string> kEmptyRow;
}  // namespace

void TextGrid::SetRowCount(int rows) {
  if (rows < 0) rows = 0;
  rows_.resize(static_cast<std::size_t>(rows));
  ++revision_;
}

void TextGrid::SetColCount(int columns) {
  columns_ = columns < 0 ? 0 : columns;
  for (auto& r : rows_) {
    // Only longer rows are cut; shorter rows are left alone since missing cells read as empty.
    if (r.size() > static_cast<std::size_t>(columns_)) r.resize(static_cast<std::size_t>(columns_));
  }
  ++revision_;
}

const std::string& TextGrid::Cell(int column, int row) const {
  if (row < 0 || row >= RowCount() || column < 0 || column >= columns_) return kEmpty;
  const auto& r = rows_[static_cast<std::size_t>(row)];
  return static_cast<std::size_t>(column) < r.size() ? r[static_cast<std::size_t>(column)] : kEmpty;
}

void TextGrid::SetCell(int column, int row, std::string text) {
  if (row < 0 || row >= RowCount() || column < 0 || column >= columns_) return;
  auto& r = rows_[static_cast<std::size_t>(row)];
  // Setting column 3 of an empty row makes 4 cells, the first three empty.
  if (r.size() <= static_cast<std::size_t>(column)) r.resize(static_cast<std::size_t>(column) + 1);
  r[static_cast<std::size_t>(column)] = std::move(text);
  ++revision_;
}

std::int32_t TextGrid::CellInt(int column, int row) const { return StrToInt(Cell(column, row)); }
std::int64_t TextGrid::CellInt64(int column, int row) const { return StrToInt64(Cell(column, row)); }

void TextGrid::ClearCells() {
  for (auto& r : rows_) r.clear();
  ++revision_;
}

void TextGrid::ClearRows(int first, int last) {
  // first is clamped to 0 and last to the row count; if first > last nothing is cleared, but
  // revision_ still changes.
  for (int i = first < 0 ? 0 : first; i <= last && i < RowCount(); ++i) rows_[static_cast<std::size_t>(i)].clear();
  ++revision_;
}

const std::vector<std::string>& TextGrid::Row(int row) const {
  if (row < 0 || row >= RowCount()) return kEmptyRow;
  return rows_[static_cast<std::size_t>(row)];
}

}  // namespace mdfs
