// The folder of a per-table export (CSV, JSON Lines): created when missing, one file
// per table with a name no other table of the export has.
#pragma once

#include <set>
#include <string>

#include "catalog/schema_objects.h"
#include "export/text_output.h"

namespace mdfs {

class FolderOutput {
 public:
  // False (with error) when the folder cannot be created.
  bool Prepare(const std::string& folder, bool force, std::string& error);
  // Opens the file of the table (name + extension); false with error when it exists
  // (without force) or cannot be created.
  bool OpenTableFile(const std::string& table_name, const std::string& extension, TextOutput& out,
                     std::string& error);

 private:
  std::string folder_;
  bool force_ = false;
  std::set<std::string> taken_;
};

// schema.sql in the folder: the T-SQL of the schema objects (schema_ddl.h); no file
// when there are none.
bool WriteSchemaFile(FolderOutput& folder, const SchemaObjects& objects, std::string& error);

}  // namespace mdfs
