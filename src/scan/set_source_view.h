// The part of a source a fragment set was scanned from. A set stores sector numbers
// relative to its sector base (the start of the partition scanned, or of a scan
// window); work that reads the source again for a set (deep repair) narrows the
// source to the same part, so that the set's sector numbers address the same bytes.
#pragma once

#include <cstdint>
#include <string>

#include "core/result.h"
#include "scan/sector_source.h"

namespace mdfs {

// Narrows the open source to the part a set with sector base `base` was scanned
// from. partition > 0 names the partition of a whole disk the operator says the set
// came from (a set scanned from the partition on its own, a device like /dev/sdb1
// or an extracted image, has base 0; one scanned with --partition has the partition's
// start). Without it, the base finds the part: a partition starting there (or a scan
// window of it), else a scan window of the whole source. Fails, naming the source
// and the reason, when the base lies outside the source or outside the named
// partition, or matches no partition or window.
Status SelectSetSourceView(SectorSource& source, std::int64_t base, int partition);

}  // namespace mdfs
