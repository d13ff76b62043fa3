// Writes a differencing VHD (Microsoft's Virtual Hard Disk format: footer, dynamic
// header with parent locators, block allocation table, per-block sector bitmaps)
// over a parent VHD, for tests: qemu-img cannot make one, and no other tool here can.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mdfs::test {

// Writes child_path: a differencing disk of the parent VHD at parent_path (named in
// the child by its file name alone, as a relative Windows locator ".\name" and the
// parent's Unicode name) that holds every sector where `disk` differs from `under`
// (the parent's contents), so that the child reads as `disk`. Both spans are the
// whole disk, the same size, a whole number of sectors. False when a file cannot be
// read or written or the sizes do not fit.
bool WriteDifferencingVhd(const std::string& child_path, const std::string& parent_path,
                          const std::vector<std::uint8_t>& disk, const std::vector<std::uint8_t>& under);

}  // namespace mdfs::test
