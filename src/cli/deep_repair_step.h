// The deep repair that assemble, combine and repair run on a written data file
// when --source names the disk or image the set was scanned from.
#pragma once

#include <CLI/CLI.hpp>

#include <iostream>
#include <string>

#include "assemble/deep_repair.h"
#include "assemble/fragment_set.h"
#include "cli/console_operator.h"
#include "core/shortfall.h"

namespace mdfs::cli {

// The source a deep repair reads: what `scan` accepts (an image, a container, a
// device), and the partition of a whole disk the set was scanned from.
struct RepairSource {
  std::string path;   // empty: no deep repair
  int partition = 0;  // 0: the set's sector base decides
};

inline void AddRepairSourceOptions(CLI::App* sub, RepairSource& source, bool required) {
  auto* opt = sub->add_option("--source", source.path,
                              "Deep repair: complete damaged and missing pages from this disk, image or container "
                              "(the one scanned)");
  if (required) opt->required();
  sub->add_option("--partition", source.partition,
                  "With --source: the set was scanned from partition N of that whole disk (found by itself when "
                  "the set was scanned with --partition)")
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
  if (!r.ran) {
    std::cerr << "error,深度修复: " << r.error << '\n';
    return false;
  }
  if (!r.error.empty()) std::cerr << "warning,深度修复: " << r.error << '\n';
  std::cerr << "deep repair: " << r.repaired << " of " << r.targets << " pages, " << r.ambiguous << " ambiguous\n";
  r.UpdateShortfall(shortfall);
  return true;
}

}  // namespace mdfs::cli
