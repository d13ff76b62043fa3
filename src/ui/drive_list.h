// The drive box's list of sources: the block devices that hold data, as device paths.
#pragma once

#include <string>
#include <vector>

namespace mdfs::ui {

std::vector<std::string> ListDrives();

}  // namespace mdfs::ui
