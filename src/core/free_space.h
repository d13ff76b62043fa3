// Room on the file system an output file is about to be written to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace mdfs {

// Bytes an unprivileged writer can still put on the file system that holds path
// (the folder of a file that does not exist yet), plus the size of path itself
// when it exists (it is truncated before writing). nullopt when the file system
// cannot be asked.
std::optional<std::int64_t> RoomForOutput(const std::string& path);

}  // namespace mdfs
