#include "export/folder_output.h"

#include <filesystem>

#include "export/output_paths.h"
#include "export/schema_ddl.h"

namespace mdfs {

namespace fs = std::filesystem;

bool FolderOutput::Prepare(const std::string& folder, bool force, std::string& error) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (!fs::is_directory(folder)) {
    error = folder + ": cannot create the folder" + (ec ? " (" + ec.message() + ")" : std::string());
    return false;
  }
  folder_ = folder;
  force_ = force;
  return true;
}

bool FolderOutput::OpenTableFile(const std::string& table_name, const std::string& extension, TextOutput& out,
                                 std::string& error) {
  const std::string path = (fs::path(folder_) / (UniqueFileStem(table_name, taken_) + extension)).string();
  std::error_code ec;
  if (fs::exists(fs::symlink_status(path, ec)) && !force_) {
    error = path + " exists; choose another folder or add --force to replace it";
    return false;
  }
  return out.Open(path, error);
}

bool WriteSchemaFile(FolderOutput& folder, const SchemaObjects& objects, std::string& error) {
  if (objects.objects.empty()) return true;
  TextOutput out;
  if (!folder.OpenTableFile("schema", ".sql", out, error)) return false;
  out.buffer() += SchemaScript(objects);
  return out.Close(error);
}

}  // namespace mdfs
