// Shared by the browsing verbs (tables, rows): opening a data file or a fragment set
// and loading its catalogue, with every message on stderr so that stdout carries
// only the listing or the rows.
#pragma once

#include <CLI/CLI.hpp>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "cli/localized.h"
#include "assemble/follow_on_step.h"
#include "assemble/fragment_set.h"
#include "assemble/page_source.h"
#include "cli/console_operator.h"
#include "cli/exit_status.h"
#include "rows/browse_state.h"
#include "rows/catalog_loader.h"
#include "rows/column_code_pages.h"
#include "scan/fragment_set_files.h"

namespace mdfs::cli {

class BrowseOperator : public ConsoleOperator {
 public:
  void tell(std::string_view text, std::string_view = {}) override {
    FinishProgress();
    std::cerr << Text(text) << std::endl;
  }
  void memo_line(MemoId, std::string_view line) override {
    FinishProgress();
    std::cerr << Text(line) << std::endl;
  }
};

// --codepage: a code page name, never empty.
inline void AddCodePageOption(CLI::App* sub, std::string& code_page) {
  sub->add_option("--codepage", code_page, mdfs::cli::Localized("每个char/varchar/text列的代码页(默认:各列的排序规则,否则CP936)"))
      ->check([](const std::string& text) { return text.empty() ? std::string("the code page name is empty") : std::string(); });
}

// --column-type TABLE.COLUMN=TYPE (repeatable): the type of a column of a table
// whose layout was inferred from its records.
inline void AddColumnTypeOption(CLI::App* sub, std::vector<std::string>& specs) {
  sub->add_option("--column-type", specs, mdfs::cli::Localized("推断出结构的表的某列按此类型读:表.列=类型(可重复)"));
}

// Loads the catalogue of target: a data file, or a fragment set directory whose head
// file is head (a path, or a file name inside the directory), read through the
// head file and the set's page file. 0 on success; 1 after the reason went to
// stderr. What the load could not give back is added to shortfall.
inline int LoadForBrowsing(BrowseState& state, PageSource& source, BrowseOperator& op, const std::string& target,
                           const std::string& head, const std::string& code_page, Shortfall& shortfall) {
  namespace fs = std::filesystem;
  // No code page given: each column's collation chooses its own.
  if (!code_page.empty() && !OverrideCodePage(state, code_page)) {
    std::cerr << Localized("未知的代码页: " + code_page) << std::endl;
    return 1;
  }
  std::error_code ec;
  LoadCatalogResult r;
  if (fs::is_directory(target, ec)) {
    if (head.empty()) {
      std::cerr << Localized(target + "是碎片集目录: 请用--head指定其头文件") << std::endl;
      return 1;
    }
    // Steps 2 and 3 as the assembly takes them: the set with the fragment table of
    // the head's own file id, then the head file, refused when it is another set's.
    // A headless head (nohead<id>) names no file: it lies in the set's folder and
    // carries its file id in its name.
    std::string head_path = head;
    const bool headless = IsHeadlessHeadPath(head) && !fs::exists(head_path, ec);
    if (headless || (!fs::exists(head_path, ec) && fs::exists(fs::path(target) / head, ec)))
      head_path = (fs::path(target) / fs::path(head).filename()).string();
    FragmentSet set;
    std::string page_file = (fs::path(target) / std::string(kDefaultPageFileName)).string();
    const std::uint16_t file_id = headless ? static_cast<std::uint16_t>(FileIdOfHeadlessHeadPath(head))
                                           : FileIdOfPageZero(BinaryFile::OpenRead(head_path));
    if (!OpenFragmentSet(set, page_file, std::to_string(file_id == 0 ? 1 : file_id), op).opened) return 1;
    std::string proposed_name;
    bool loading = false;
    if (!ChooseHeadFile(set, source, head_path, proposed_name, loading, op).completed) return 1;
    r = BrowseFragmentSet(state, source, op, set);
  } else {
    if (!head.empty()) {
      std::cerr << Localized("--head只用于碎片集目录; " + target + "是数据文件") << std::endl;
      return 1;
    }
    r = BrowseDataFile(state, source, op, target);
  }
  op.FinishProgress();
  shortfall.Merge(r.shortfall);
  return r.loaded ? 0 : 1;
}

}  // namespace mdfs::cli
