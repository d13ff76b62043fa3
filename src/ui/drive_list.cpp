/*
 * Hands the drive box the scan's device list from /sys/class/block.
 */
#include "ui/drive_list.h"

#include "scan/volume_info.h"

namespace mdfs::ui {

std::vector<std::string> ListDrives() { return mdfs::ListDrives(); }

}  // namespace mdfs::ui
