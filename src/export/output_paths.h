// Where an export may write, and the file names of its tables.
//
// An export never replaces an existing output unless the operator forces it, never
// writes onto a file it reads (the data file, a fragment set's head or page file,
// under whatever name they are reached), and never writes into the folder of a
// fragment set it reads. Table names become file names with every byte a file
// system would refuse or misread escaped as %XX: "/" and "\" (a table called "../x"
// stays inside the output folder), control characters, the characters Windows
// refuses, "%" itself and a leading "."; long names are cut and keep a hash of the
// whole name, so two tables never share a file.
#pragma once

#include <set>
#include <string>

#include "assemble/page_source.h"
#include "core/result.h"

namespace mdfs {

// The file name stem of a table: escaped as above, at most some 200 bytes.
std::string SafeFileStem(const std::string& table_name);

// A stem not yet in taken (compared without regard to ASCII case, as some file
// systems do), with "~2", "~3", ... appended when needed; the chosen one is added.
std::string UniqueFileStem(const std::string& table_name, std::set<std::string>& taken);

// True when path names a file the page source reads from.
bool IsSourceFile(const std::string& path, const PageSource& source);

// Whether the export may write at path (a file, or a folder when folder_output), and
// why not. With force an existing output may be replaced (a file) or written into (a folder).
Status CheckExportOutput(const std::string& path, bool folder_output, bool force, const PageSource& source);

}  // namespace mdfs
