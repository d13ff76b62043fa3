// The deep repair that assemble, combine and repair run on a written data file
// when --source names the disk or image the set was scanned from.
#pragma once

#include <CLI/CLI.hpp>

#include <iostream>
#include <string>

#include "assemble/deep_repair.h"
#include "assemble/fragment_set.h"
#include "cli/localized.h"
#include "cli/console_operator.h"
#include "core/shortfall.h"
#include "core/result.h"

namespace mdfs::cli {

// The source a deep repair reads: what `scan` accepts (an image, a container, a
// device), and the partition of a whole disk the set was scanned from.
struct RepairSource {
  std::string path;   // empty: no deep repair
  int partition = 0;  // 0: the set's sector base decides
};

inline void AddRepairSourceOptions(CLI::App* sub, RepairSource& source, bool required) {
  auto* opt = sub->add_option("--source", source.path,
                              Localized("深度修复:从此磁盘、镜像或容器(扫描过的那个)补全损坏和缺失的页面"));
  if (required) opt->required();
  sub->add_option("--partition", source.partition,
                  Localized("与--source同用:碎片集扫描自该整个磁盘的第N个分区(碎片集以--partition扫描时自动得知)"))
      ->check(CLI::PositiveNumber)
      ->needs(opt);
}

// False after the reason on stderr when the repair could not run at all.
inline bool RunDeepRepairStep(const std::string& data_path, const RepairSource& source, const FragmentSet& set,
                              ConsoleOperator& op, Shortfall& shortfall) {
  DeepRepairInput in;
  in.data_path = data_path;
  in.source_path = source.path;
  in.source_partition = source.partition;
  in.set_directory = set.set_directory;
  in.cluster_sectors = set.cluster_sectors;
  in.file_id = set.wanted_file_id;
  const DeepRepairResult r = DeepRepairDataFile(in, MemoId::ScanLog, op);
  op.FinishProgress();
  // Not run at all, or a page or the evidence report not written: the file and its
  // report no longer say the same, which is a failure, never a warning.
  if (!r.ran || !r.error.empty()) {
    std::cerr << Localized(ErrorText({"深度修复: " + r.error})) << '\n';
    return false;
  }
  std::cerr << Localized("深度修复: " + std::to_string(r.repaired) + "/" + std::to_string(r.targets) + "页, " +
                         std::to_string(r.ambiguous) + "页有多个候选")
            << '\n';
  r.UpdateShortfall(shortfall);
  return true;
}

}  // namespace mdfs::cli
