// The folder of a per-table export (CSV, JSON Lines): created when missing, one file
// per table with a name no other table of the export has.
#pragma once

#include <set>
#include <string>

#include "catalog/schema_objects.h"
#include "core/result.h"
#include "export/text_output.h"

namespace mdfs {

class FolderOutput {
 public:
  // Fails when the folder cannot be created.
  Status Prepare(const std::string& folder, bool force);
  // Opens the file of the table (name + extension) into out; fails when it exists
  // (without force) or cannot be created.
  Status OpenTableFile(const std::string& table_name, const std::string& extension, TextOutput& out);

 private:
  std::string folder_;
  bool force_ = false;
  std::set<std::string> taken_;
};

// schema.sql in the folder: the T-SQL of the schema objects (schema_ddl.h); no file
// when there are none.
Status WriteSchemaFile(FolderOutput& folder, const SchemaObjects& objects);

}  // namespace mdfs
