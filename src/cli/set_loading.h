// Opening a fragment set and choosing a head file for the command-line verbs, the
// way steps 2 and 3 of the window do it without the dialog.
#pragma once

#include <CLI/CLI.hpp>

#include <filesystem>
#include <iostream>
#include <string>

#include "cli/localized.h"
#include "assemble/fragment_set.h"
#include "assemble/page_source.h"
#include "cli/console_operator.h"
#include "core/output_file.h"
#include "core/result.h"

namespace mdfs::cli {

struct SetSession {
  FragmentSet set;
  PageSource source;
  std::string proposed_name;
  bool catalog_loading = false;
};

// Where a fragment set lies: its folder, the page file's name in it and the file
// id whose fragment table is read. Every verb that opens a set takes these three.
struct SetLocation {
  std::string dir;
  std::string page_file = "allmdf";
  int file_id = 1;
  std::string head;  // head file for the verbs that choose one: a path or a name in dir
};

// Adds DIR, --page-file and --file-id to a verb, and --head (required) when with_head.
inline void AddSetOptions(CLI::App* sub, SetLocation& where, bool with_head) {
  sub->add_option("DIR", where.dir, mdfs::cli::Localized("碎片集所在的文件夹"))->required();
  if (with_head) {
    sub->add_option("--head", where.head, mdfs::cli::Localized("头文件(hmdf<扇区>),路径或DIR中的文件名"))->required();
  }
  sub->add_option("--page-file", where.page_file, mdfs::cli::Localized("碎片文件名(默认allmdf)"));
  sub->add_option("--file-id", where.file_id, mdfs::cli::Localized("所要数据文件的文件ID,1至32767(默认1)"))
      ->check(CLI::Range(1, 32767));
}

// DIR/page_file opened as the page file with the fragment table of file_id, as step
// 2 does after a scan. False after the set's own message when it cannot be opened.
inline bool OpenSetDirectory(SetSession& s, const SetLocation& where, ConsoleOperator& op) {
  std::string spfile = (std::filesystem::path(where.dir) / where.page_file).string();
  return OpenFragmentSet(s.set, spfile, std::to_string(where.file_id), op).opened;
}

// The head file as given, or as a name inside the set directory.
inline std::string ResolveHeadFile(const std::string& dir, const std::string& head) {
  if (std::filesystem::exists(head)) return head;
  return (std::filesystem::path(dir) / head).string();
}

// Opens the set and chooses its head file, as steps 2 and 3 do. False after the
// message of the step that failed.
inline bool OpenSetWithHead(SetSession& s, const SetLocation& where, ConsoleOperator& op) {
  if (!OpenSetDirectory(s, where, op)) return false;
  return ChooseHeadFile(s.set, s.source, ResolveHeadFile(where.dir, where.head), s.proposed_name, s.catalog_loading, op)
      .completed;
}

// The data file a verb writes: --out, and --force to replace an existing file.
struct OutputTarget {
  std::string path;
  bool force = false;
};

inline void AddOutputOptions(CLI::App* sub, OutputTarget& out) {
  sub->add_option("--out", out.path, mdfs::cli::Localized("要写出的数据文件"))->required();
  sub->add_flag("--force", out.force, mdfs::cli::Localized("替换已有的输出文件"));
}

// Before anything is read: the output is refused (the reason on stderr, false)
// when it is a file the run reads (the source given), a file of the set's folder,
// a folder, or an existing file without --force.
inline bool OutputAllowed(const OutputTarget& out, const SetLocation& where, const std::vector<std::string>& sources) {
  RunInputs inputs;
  inputs.files = sources;
  inputs.folders.push_back(where.dir);
  const std::string why = CheckOutputTarget(out.path, inputs, out.force);
  if (why.empty()) return true;
  std::cerr << Localized(ErrorText({"无法创建文件: " + why})) << std::endl;
  return false;
}

}  // namespace mdfs::cli
