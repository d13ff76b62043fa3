// What every export format implements: tables begun, rows written in column-id
// order, tables ended, the output finished. A writer that fails says why in error()
// and the export names the table it was writing.
#pragma once

#include <span>
#include <string>

#include "export/export_table.h"

namespace mdfs {

class TableWriter {
 public:
  virtual ~TableWriter() = default;
  virtual bool BeginTable(const ExportTable& table) = 0;
  // values[i] belongs to table.columns[i].
  virtual bool WriteRow(std::span<const ExportValue> values) = 0;
  // Ends the table begun last, keeping the rows written (also after a failure
  // while reading it: what was read is kept).
  virtual bool EndTable() = 0;
  virtual bool Finish() = 0;
  const std::string& error() const { return error_; }

 protected:
  std::string error_;
};

}  // namespace mdfs
