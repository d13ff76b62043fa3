// The deep repair that assemble, combine and repair run on a written data file
// when --source names the disk or image the set was scanned from.
#pragma once

#include <iostream>
#include <string>

#include "assemble/deep_repair.h"
#include "assemble/fragment_set.h"
#include "cli/localized.h"
#include "cli/console_operator.h"
#include "core/shortfall.h"

namespace mdfs::cli {

// False after the reason on stderr when the repair could not run at all.
inline bool RunDeepRepairStep(const std::string& data_path, const std::string& source_path, const FragmentSet& set,
                              ConsoleOperator& op, Shortfall& shortfall) {
  DeepRepairInput in;
  in.data_path = data_path;
  in.source_path = source_path;
  in.set_directory = set.set_directory;
  in.cluster_sectors = set.cluster_sectors;
  in.file_id = set.wanted_file_id;
  const DeepRepairResult r = DeepRepairDataFile(in, MemoId::ScanLog, op);
  op.FinishProgress();
  if (!r.ran) {
    std::cerr << Localized("error,深度修复: " + r.error) << '\n';
    return false;
  }
  if (!r.error.empty()) std::cerr << Localized("warning,深度修复: " + r.error) << '\n';
  std::cerr << Localized("深度修复: " + std::to_string(r.repaired) + "/" + std::to_string(r.targets) + "页, " +
                         std::to_string(r.ambiguous) + "页有多个候选")
            << '\n';
  r.UpdateShortfall(shortfall);
  return true;
}

}  // namespace mdfs::cli
