#include "ui/drive_list.h"

namespace mdfs::ui {

std::vector<std::string> ListDrives() { return {}; }

}  // namespace mdfs::ui
