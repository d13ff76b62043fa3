// The compiled-in message catalogue: po/en.po turned into a table at build time
// by tools/po2cpp (the .cpp is generated into the build directory).
#pragma once

#include <cstddef>
#include <string_view>

namespace mdfs::catalogue {

struct Entry {
  std::string_view chinese;  // msgid, placeholders as in po/en.po
  std::string_view english;  // msgstr
};

extern const Entry kEntries[];
extern const std::size_t kEntryCount;

}  // namespace mdfs::catalogue
