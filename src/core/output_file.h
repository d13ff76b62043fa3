// Outputs that never make a loss worse.
//
// Every file the program writes for the operator (a data file, its evidence
// report, an export) is written under a name that says it is not finished,
// beside the final name in the same folder, and renamed over the final name
// only once it is complete and on the disk:
//
//     out.mdf.incomplete   while it is written, and after a failure or a kill
//     out.mdf              only once complete
//
// so a run that is interrupted, killed or stopped by a full disk leaves no file
// under the final name that was not complete. And before anything is written,
// the target is checked: never a file the run reads (compared by device and
// inode, whatever name or link reaches it), never a file already in the folder of
// a fragment set it reads (every file there is the set's), never an existing
// file unless the operator said to replace it.
#pragma once

#include "core/result.h"

#include <string>
#include <vector>

namespace mdfs {

// The name an output is written under until it is complete.
inline std::string IncompletePath(const std::string& final_path) { return final_path + ".incomplete"; }

// Flushes the written file at `incomplete` to the disk and renames it over
// final_path. False with the system's reason in error when either fails.
Status CommitOutput(const std::string& incomplete, const std::string& final_path);

// True when both paths name one existing file (the same device and inode).
bool SameFile(const std::string& a, const std::string& b);

// True when path (existing or not) lies in folder or below it, links resolved.
bool IsInsideFolder(const std::string& path, const std::string& folder);

// What a run reads: files that must not be written, and folders whose existing
// files must not be replaced (a fragment set's: new files may go beside them).
struct RunInputs {
  std::vector<std::string> files;
  std::vector<std::string> folders;
};

// An empty text when an output may be written at path; otherwise why not, naming
// the path. An existing file is replaced only with force; a folder never is.
std::string CheckOutputTarget(const std::string& path, const RunInputs& inputs, bool force);

}  // namespace mdfs
