// mdfsalvage set DIR: what a fragment set holds — its head files with the data file
// each names and its recorded size, and the fragment table. A set with a sector base
// (a partition's or a scan window's first sector) names it; the sets of a windowed
// scan (DIR, DIR.2, ...) are listed together.
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "assemble/fragment_set.h"
#include "cli/exit_status.h"
#include "cli/headless_head_text.h"
#include "cli/set_loading.h"
#include "core/binary_file.h"
#include "cli/localized.h"
#include "cli/verbs.h"
#include "scan/fragment_set_files.h"
#include "scan/scan_windows.h"

namespace mdfs::cli {
namespace {

int ListOneSet(const SetLocation& a) {
  ConsoleOperator op;
  SetSession s;
  if (!OpenSetDirectory(s, a, op)) return kExitError;
  if (!BinaryFile::OpenRead(s.set.FragmentTablePath()).is_open()) {
    std::cerr << Localized("error: 碎片表" + s.set.FragmentTablePath() + "无法打开") << '\n';
    return kExitError;
  }
  std::int64_t base = 0;
  if (!ReadSectorBaseFile(SectorBasePath(a.dir + "/"), base)) {
    std::cerr << Localized("error: " + SectorBasePath(a.dir + "/") + "已损坏(不是一个扇区号)") << '\n';
    return kExitError;
  }
  if (base != 0) std::cout << "sector base: " << base << " (sector numbers below count from it)\n";
  std::cout << "sectors per cluster: " << s.set.cluster_sectors << "\n";
  std::cout << "head files: " << s.set.head_file_names.size() << "\n";
  for (const std::string& head : s.set.head_file_names) {
    if (const HeadlessHead* headless = FindHeadlessHeadNamed(s.set, head); headless != nullptr && head == headless->path) {
      for (const std::string& line : HeadlessHeadLines(s.set, *headless)) std::cout << "  " << Localized(line) << "\n";
      continue;
    }
    const HeadFileFacts f = DescribeHeadFile(head);
    std::cout << "  " << head << "  pages " << f.head_pages << "  data file "
              << (f.data_file_name.empty() ? "?" : f.data_file_name) << "  recorded size " << f.recorded_pages
              << " pages (" << static_cast<long long>(f.recorded_pages) * 8 << "KB)\n";
  }
  const FragmentTable& table = s.set.fragments;
  std::cout << "fragments: " << s.set.fragment_count << "\n";
  char line[160];
  for (int r = 0; r <= table.LastRow(); ++r) {
    // The first row holds the column captions, in the operator's language; a record
    // that was not whole shows empty.
    std::string cells[5];
    if (r == 0) {
      if (table.loaded())
        for (int c = 0; c < 5; ++c) cells[c] = Localized(kFragmentTableCaptions[c]);
    } else if (table.Holds(r)) {
      for (int c = 0; c < 5; ++c) cells[c] = std::to_string(table.ColumnNumber(r, c));
    }
    std::snprintf(line, sizeof line, "%8s %12s %10s %12s %12s", cells[0].c_str(), cells[1].c_str(), cells[2].c_str(),
                  cells[3].c_str(), cells[4].c_str());
    std::cout << line << "\n";
  }
  return kExitComplete;
}

int RunSet(const SetLocation& a) {
  const std::vector<std::string> windows = ExistingWindowSets(a.dir);
  if (windows.size() <= 1) return ListOneSet(a);
  int status = 0;
  for (std::size_t k = 0; k < windows.size(); ++k) {
    // Its number in the scan: windows that held no data have no set.
    const std::string name = std::filesystem::path(windows[k]).filename().string();
    const auto dot = name.rfind('.');
    const std::string number = k == 0 || dot == std::string::npos ? "1" : name.substr(dot + 1);
    std::cout << "window " << number << " (" << k + 1 << "/" << windows.size() << "): " << windows[k] << "\n";
    SetLocation w = a;
    w.dir = windows[k];
    if (ListOneSet(w) != 0) status = kExitError;
  }
  return status;
}

VerbRegistrar reg("set", [](CLI::App& app, int& exit_code) {
  auto args = std::make_shared<SetLocation>();
  auto* sub = app.add_subcommand("set", mdfs::cli::Localized("列出碎片集的头文件和碎片"));
  AddSetOptions(sub, *args, false);
  sub->callback([args, &exit_code] { exit_code = RunSet(*args); });
});

}  // namespace
}  // namespace mdfs::cli
