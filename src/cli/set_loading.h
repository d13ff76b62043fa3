// Opening a fragment set and choosing a head file for the command-line verbs, the
// way steps 2 and 3 of the window do it without the dialog.
#pragma once

#include <filesystem>
#include <string>

#include "assemble/fragment_set.h"
#include "assemble/page_source.h"
#include "cli/console_operator.h"

namespace mdfs::cli {

struct SetSession {
  FragmentSet set;
  PageSource source;
  std::string edtfilename;
  bool catalog_loading = false;
};

// DIR/page_file (default "allmdf") opened as the page file with the fragment table
// of file_id. False after the set's own message when it cannot be opened.
inline bool OpenSetDirectory(SetSession& s, const std::string& dir, const std::string& page_file, int file_id,
                             ConsoleOperator& op) {
  s.set.auto_open_after_scan = true;
  std::string spfile = (std::filesystem::path(dir) / page_file).string();
  return OpenFragmentSet(s.set, spfile, std::to_string(file_id), op).opened;
}

// The head file as given, or as a name inside the set directory.
inline std::string ResolveHeadFile(const std::string& dir, const std::string& head) {
  if (std::filesystem::exists(head)) return head;
  return (std::filesystem::path(dir) / head).string();
}

inline bool SelectHeadFile(SetSession& s, const std::string& dir, const std::string& head, ConsoleOperator& op) {
  return ComboBox2Select(s.set, s.source, ResolveHeadFile(dir, head), s.edtfilename, s.catalog_loading, op).completed;
}

}  // namespace mdfs::cli
