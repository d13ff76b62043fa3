// What one IAM page says a table or index owns: up to eight single pages of mixed
// extents and a bitmap of the uniform extents of its interval.
//
//   slot 0 record (IAM header)         slot 1 record (extent bitmap)
//   offset  size  field                offset  size  field
//   40      4     first page of the    2       2     record length (signed; a
//                 interval the bitmap                 negative length names nothing)
//                 describes            4       ...   one bit per extent of 8 pages,
//   46      6x8   single pages: page                  bit b of byte j = extent
//                 id (4) and file id (2)              starting at first + j*64 + b*8
//
// Damaged pages are normal input: a slot whose record does not begin inside the
// page's data area (header end .. 8096) ends the walk there, and the bitmap is
// read only up to the end of the page. Page ids not above 0 name nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "core/bytes.h"

namespace mdfs {

struct IamAllocation {
  std::vector<std::int64_t> single_pages;   // in slot order
  std::vector<std::int64_t> extent_starts;  // first page of each marked extent, in bitmap order
};

inline constexpr std::int64_t kPagesPerExtent = 8;

// The allocation an IAM page (kPageSize bytes, torn bits already restored) names.
IamAllocation ReadIamAllocation(ByteSpan page);

}  // namespace mdfs
