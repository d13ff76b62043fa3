// A copy of a data file whose catalogue is gone: the data and index pages of every
// system base table zeroed, the user tables' pages left as they were.
#pragma once

#include <string>

namespace mdfs::test {

// Writes the copy of `from` to `to`; false when `from` is no data file of ten pages
// or more or `to` cannot be written.
bool WriteZeroedCatalogueCopy(const std::string& from, const std::string& to);

}  // namespace mdfs::test
