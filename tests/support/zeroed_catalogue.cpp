/*
 * Reads the whole data file into memory, zeroes whole 8192-byte pages whose header marks them as
 * type 1 or 2 with an object id from 1 to 99, and writes every byte to the target. A non-empty
 * objects list limits this to those ids. From boot-page version 590 on, only pages whose index
 * field is below 256 are zeroed.
 */
#include "support/zeroed_catalogue.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>

#include "support/corpus.h"

namespace mdfs::test {

bool WriteZeroedCatalogueCopy(const std::string& from, const std::string& to, const std::vector<std::int32_t>& objects) {
  std::vector<std::uint8_t> bytes = ReadWholeFile(from);
  // Files under ten pages are refused before the boot page, page 9, is read.
  if (bytes.size() < 10u * 8192) return false;
  // The boot page's version: 2005 and later give user tables allocation units of
  // index part 256 and up, whatever their object part.
  const int version = bytes[9 * 8192 + 100] | (bytes[9 * 8192 + 101] << 8);
  // A trailing partial page fails this test and is written out unchanged.
  for (std::size_t p = 0; p + 8192 <= bytes.size(); p += 8192) {
    std::int32_t object = 0;
    // The object id is copied in host byte order.
    std::memcpy(&object, &bytes[p + 24], 4);
    const int index = bytes[p + 6] | (bytes[p + 7] << 8);
    const std::uint8_t type = bytes[p + 1];
    const bool chosen = objects.empty() || std::find(objects.begin(), objects.end(), object) != objects.end();
    if ((type == 1 || type == 2) && object > 0 && object < 100 && (version < 590 || index < 256) && chosen)
      std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(p), 8192, 0);
  }
  std::ofstream out(to, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Gives false when the target could not be opened or the write failed.
  return static_cast<bool>(out);
}

}  // namespace mdfs::test
