// A copy of a data file whose catalogue is gone, wholly or piece by piece: the data
// and index pages of the system base tables zeroed (all of them, or the ones chosen
// by object id), the user tables' pages left as they were.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mdfs::test {

// Writes the copy of `from` to `to`, zeroing the pages of the system tables whose
// object ids are in `objects` (catalog/system_objects.h; ids of the file's release),
// or of every system base table when it is empty; false when `from` is no data file
// of ten pages or more or `to` cannot be written.
bool WriteZeroedCatalogueCopy(const std::string& from, const std::string& to,
                              const std::vector<std::int32_t>& objects = {});

}  // namespace mdfs::test
