/*
 * Keeps the folder of a per-table export and opens one file per table inside it. Prepare must run
 * first, because OpenTableFile builds each path from the folder and force flag that Prepare
 * stored.
 */
#include "export/folder_output.h"

#include <filesystem>

#include "export/output_paths.h"
#include "export/schema_ddl.h"

namespace mdfs {

namespace fs = std::filesystem;

Status FolderOutput::Prepare(const std::string& folder, bool force) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (!fs::is_directory(folder))
    return Error{folder + ": cannot create the folder" + (ec ? " (" + ec.message() + ")" : std::string())};
  folder_ = folder;
  force_ = force;
  return Status::Ok();
}

Status FolderOutput::OpenTableFile(const std::string& table_name, const std::string& extension, TextOutput& out) {
  // The stem goes into the shared set before the existence check, so schema.sql and a table named
  // schema (in any case) always get different names.
  const std::string path = (fs::path(folder_) / (UniqueFileStem(table_name, taken_) + extension)).string();
  std::error_code ec;
  if (fs::exists(fs::symlink_status(path, ec)) && !force_)
    return Error{path + "已存在,请换一个文件夹,或加--force替换它"};
  return out.Open(path);
}

Status WriteSchemaFile(FolderOutput& folder, const SchemaObjects& objects) {
  if (objects.objects.empty()) return Status::Ok();
  TextOutput out;
  if (Status opened = folder.OpenTableFile("schema", ".sql", out); !opened) return opened;
  out.buffer() += SchemaScript(objects);
  return out.Close();
}

}  // namespace mdfs
