// A QCOW file cut short: a table or a data cluster that the image's tables place
// (partly) beyond the end of the file. A truncated or incompletely copied image is
// common among recovered files; its clusters are checked before the library reads
// them, because libqcow copies a whole cluster out of a partly present one and
// overruns its buffer.
#pragma once

#include <string>

namespace mdfs {

// Walks the L1 and L2 tables of the QCOW (version 1) or QCOW2/3 file at path and
// returns a message naming the file and the first table or uncompressed cluster that
// reaches past the file's end or lies off a cluster boundary; "" when every one lies
// inside the file where it should, or when the header is not one this check
// understands (the library then judges it).
std::string QcowExtentPastEnd(const std::string& path);

}  // namespace mdfs
