// What every export format implements: tables begun, rows written in column-id
// order, tables ended, the output finished. Every step says whether it failed and
// why; the export names the table it was writing.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "catalog/schema_objects.h"
#include "core/result.h"
#include "export/export_table.h"

namespace mdfs {

class TableWriter {
 public:
  virtual ~TableWriter() = default;
  virtual Status BeginTable(const ExportTable& table) = 0;
  // values[i] belongs to table.columns[i].
  virtual Status WriteRow(std::span<const ExportValue> values) = 0;
  // Ends the table begun last, keeping the rows written (also after a failure
  // while reading it: what was read is kept).
  virtual Status EndTable() = 0;
  // Completes the output and gives it its name; a failure here (a full disk at the
  // last write or at closing) means the output was not written.
  virtual Status Finish() = 0;
  // The database's schema objects, told before the first table (a format that
  // declares some of them with its tables takes them here) and written after the
  // last one (before Finish): keys and indexes once the rows are in.
  virtual void PlanSchema(const SchemaObjects& objects) { (void)objects; }
  virtual Status WriteSchema(const SchemaObjects& objects) {
    (void)objects;
    return Status::Ok();
  }
  // Schema objects the output could not take (an index the rows break), one line each.
  const std::vector<std::string>& schema_lacking() const { return schema_lacking_; }

 protected:
  std::vector<std::string> schema_lacking_;
};

}  // namespace mdfs
