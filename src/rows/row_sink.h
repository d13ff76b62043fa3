// Where finished rows go: the row grid of the window, or a stream for export.
//
// The row grid is a header row, one row per data row numbered from 1
// in column 0, and one empty last row, so its row count is the data rows plus 2.
// GridRowSink keeps that model for the window (a batch of some 5000 rows); the
// streaming sink writes each row out at once so that a table of any size passes
// through in constant memory. The batch threshold of the table readers counts
// DataRows() of whichever sink is in use.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "catalog/catalog_tables.h"
#include "core/bytes.h"
#include "rows/lob_reader.h"

namespace mdfs {

// Where one column's value lay in the record just decoded: the stored bytes for
// callers that need the value itself rather than its text (export). bytes points
// into the page buffer and is valid only while the row is being delivered.
struct StoredValue {
  enum class State : std::uint8_t {
    Null,     // the null bitmap marks it NULL
    Bytes,    // bytes holds the value (empty for an empty variable-length value)
    Damaged,  // its bytes would lie outside the record or page: the text shows "<NULL>"
    Absent,   // the record has no such column or the type is not decoded
  };
  State state = State::Absent;
  bool off_row = false;  // the bytes are a pointer to a value stored off the row
  ByteSpan bytes;
};

// Where a row came from in its page, for reads that bring back deleted rows too
// (rows/deleted_records.h): live (a slot points at a live record), ghost (a ghost
// record, in its slot or left behind by ghost cleanup), free space (in the free area
// past the page's free-data offset), partial (a later write cut its tail: only the
// values before the cut are whole), old image (a record an update moved away from) or
// deallocated (a record in its slot on a page a drop or truncation gave back).
enum class RowState : std::uint8_t { Live, Ghost, FreeSpace, Partial, OldImage, Deallocated };
// "live", "ghost", "free space", "partial", "old image", "deallocated".
const char* RowStateName(RowState state);

struct RowOrigin {
  RowState state = RowState::Live;
  std::int32_t page = 0;    // global page number
  int slot = -1;            // -1: no slot points at the record
  std::size_t offset = 0;   // of the record in its page
};

class RowSink {
 public:
  virtual ~RowSink() = default;
  // Empties the grid, headers included, then writes the schema's column names as the
  // header row; the row number restarts at 1.
  virtual void PrepareRowGrid(const TableSchema& schema) = 0;
  // Empties the data rows (the header row stays); the row number restarts at 1.
  virtual void ClearRows() = 0;
  // One finished row: value i is column i + 1 of the grid; column 0 the row number.
  virtual void AddGridRow(std::span<const std::string> values) = 0;
  // The row of AddGridRow with the origin columns of OriginColumnsRowSink in front
  // (their texts written by the sink itself), so that the origin sink neither makes
  // texts of the origin nor copies every row: true when the sink took it so, false
  // (the default) when the caller must join the texts and call AddGridRow.
  virtual bool AddGridRowAt(const RowOrigin& origin, std::span<const std::string> values) {
    (void)origin;
    (void)values;
    return false;
  }
  // The same row with, per column, where its bytes lay (stored) and its off-row
  // pointer (an empty pointer where the value is in the row), for sinks that take
  // values themselves: the export reads exact values from the stored bytes and whole
  // values through LobReader. The row decoder calls this one; sinks that only show
  // texts keep the default.
  virtual void AddDecodedRow(std::span<const std::string> values, std::span<const StoredValue> stored,
                             std::span<const LobRef> lobs) {
    (void)stored;
    (void)lobs;
    AddGridRow(values);
  }
  // The same row with where it lay and whether it is live; delivered instead of
  // AddDecodedRow only by reads that ask for deleted rows (RowReadMode other than
  // Live). Sinks that do not show the origin keep the default.
  virtual void AddDecodedRowAt(const RowOrigin& origin, std::span<const std::string> values,
                               std::span<const StoredValue> stored, std::span<const LobRef> lobs) {
    (void)origin;
    AddDecodedRow(values, stored, lobs);
  }
  // Data rows held since the grid was last prepared or cleared.
  virtual std::int64_t DataRows() const = 0;
  // True when the sink wants no more rows (an export with a row limit).
  virtual bool Full() const { return false; }
  // False for sinks that read only the stored bytes of AddDecodedRow: the decoder
  // then writes texts only for values stored off the row.
  virtual bool WantsTexts() const { return true; }
};

// The window's row grid as a model: rows of texts kept in one flat array.
class GridRowSink : public RowSink {
 public:
  void PrepareRowGrid(const TableSchema& schema) override;
  void ClearRows() override;
  void AddGridRow(std::span<const std::string> values) override;
  void AddDecodedRow(std::span<const std::string> values, std::span<const StoredValue> stored,
                     std::span<const LobRef> lobs) override;
  std::int64_t DataRows() const override { return rows_; }

  // The off-row pointer behind grid cell (column, row), or null when the cell's
  // value lies in its row.
  const LobRef* Lob(int column, int row) const;
  // True when grid cell (column, row) holds no value: the record marks it NULL, or
  // its bytes lay outside the record. The cell's text is then the placeholder
  // "<NULL>", which a stored text "<NULL>" must not be mistaken for.
  bool IsNull(int column, int row) const;

  int ColCount() const { return columns_ + 1; }
  // Data rows plus the header row and the empty last row.
  int RowCount() const { return static_cast<int>(rows_) + 2; }
  // Grid cell (column, row) as the window shows it: row 0 the header, column 0 the number.
  std::string Cell(int column, int row) const;
  // A change counter for views.
  std::uint64_t revision() const { return revision_; }

 private:
  int columns_ = 0;
  std::vector<std::string> headers_;
  std::vector<std::string> cells_;  // rows_ x columns_ values
  std::vector<bool> nulls_;         // per cell of cells_: no value (IsNull)
  std::unordered_map<std::size_t, LobRef> lobs_;  // by cell index, only cells with one
  std::int64_t rows_ = 0;
  std::uint64_t revision_ = 0;
};

// Rows with their origin in front: the columns _state, _page, _slot and _offset
// (kOriginColumns), then the table's columns, handed on to another sink as one row of
// texts. _slot is empty where no slot points at the record.
class OriginColumnsRowSink : public RowSink {
 public:
  explicit OriginColumnsRowSink(RowSink& inner) : inner_(inner) {}
  void PrepareRowGrid(const TableSchema& schema) override;
  void ClearRows() override { inner_.ClearRows(); }
  void AddGridRow(std::span<const std::string> values) override;
  void AddDecodedRowAt(const RowOrigin& origin, std::span<const std::string> values,
                       std::span<const StoredValue> stored, std::span<const LobRef> lobs) override;
  std::int64_t DataRows() const override { return inner_.DataRows(); }
  bool Full() const override { return inner_.Full(); }

 private:
  RowSink& inner_;
  std::vector<std::string> joined_;  // origin and row, for a sink that takes rows only whole
};
inline constexpr const char* kOriginColumns[] = {"_state", "_page", "_slot", "_offset"};

// A sink that discards rows but counts them.
class CountingRowSink : public RowSink {
 public:
  void PrepareRowGrid(const TableSchema&) override { rows_ = 0; }
  void ClearRows() override { rows_ = 0; }
  void AddGridRow(std::span<const std::string>) override { ++rows_; }
  std::int64_t DataRows() const override { return rows_; }

 private:
  std::int64_t rows_ = 0;
};

// Rows written straight to a stdio stream: CSV (RFC 4180: fields quoted when they
// hold a comma, quote, CR or LF, quotes doubled, CRLF line ends) or tab-separated
// (tab, CR, LF and backslash written as \t, \r, \n and \\; LF line ends). A header
// line of column names is written by PrepareRowGrid; the row number is not written.
// limit >= 0 stops writing after that many rows in all.
class DelimitedRowSink : public RowSink {
 public:
  enum class Format { Csv, Tsv };
  DelimitedRowSink(std::FILE* out, Format format, std::int64_t limit = -1);
  ~DelimitedRowSink() override;

  void PrepareRowGrid(const TableSchema& schema) override;
  void ClearRows() override { batch_rows_ = 0; }
  void AddGridRow(std::span<const std::string> values) override;
  bool AddGridRowAt(const RowOrigin& origin, std::span<const std::string> values) override;
  std::int64_t DataRows() const override { return batch_rows_; }
  bool Full() const override { return limit_ >= 0 && total_rows_ >= limit_; }

  std::int64_t TotalRows() const { return total_rows_; }
  // Writes out what is buffered; false when the stream reported an error.
  bool Flush();

 private:
  void Field(const std::string& text);
  // The texts as the row's columns from column `first` on.
  void Fields(std::span<const std::string> values, std::size_t first);
  void EndLine();

  std::FILE* out_;
  Format format_;
  std::int64_t limit_;
  std::int64_t batch_rows_ = 0;
  std::int64_t total_rows_ = 0;
  bool header_written_ = false;
  bool failed_ = false;
  std::string buffer_;
  // Per column of the schema: its texts need no quoting or escaping (see row_sink.cpp).
  std::vector<bool> plain_columns_;
};

}  // namespace mdfs
